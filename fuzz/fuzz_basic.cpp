// Lists the input as a tokenised program of every BASIC dialect and checks
// that the listing stays bounded, readable and honest about its problems.
#include <d88/basic/listing.h>

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// No byte lists as more than a keyword of one byte does (RANDOMIZE), nor a
// line's header and end as more than its number, a space and a line end.
constexpr std::size_t kTextPerByte = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::vector<std::uint8_t> bytes(input, input + size);
    for (const d88::basic::Dialect dialect :
         {d88::basic::Dialect::kHuBasic, d88::basic::Dialect::kN88Basic,
          d88::basic::Dialect::kNBasic, d88::basic::Dialect::kMsxBasic}) {
        std::vector<d88::basic::ListingProblem> problems;
        const std::string listing = d88::basic::listProgram(dialect, bytes, &problems);
        check(listing.size() <= kTextPerByte * size, "listing bounded by the input");
        check(problems.size() <= size + 1, "problems bounded by the input");
        check(listing.empty() || listing.back() == '\n', "listing of whole lines");
        bool lineStart = true;
        for (const char character : listing) {
            const auto byte = static_cast<unsigned char>(character);
            check(!lineStart || (byte >= '0' && byte <= '9'), "a line starts with its number");
            check(byte == '\n' || (byte >= 0x20 && byte != 0x7F), "no control bytes listed");
            lineStart = byte == '\n';
        }
        for (const d88::basic::ListingProblem& problem : problems) {
            check(!problem.message.empty(), "a problem says what it is");
        }
    }
    return 0;
}
