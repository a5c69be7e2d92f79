// Listings of tokenised BASIC programs, as the machine's LIST prints them:
// the line walk, the keyword tables and the number forms of each dialect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d88::basic {

enum class Dialect { kHuBasic, kN88Basic, kNBasic, kMsxBasic };

// "hu-basic", "n88-basic", "n-basic", "msx-basic".
const char* dialectName(Dialect dialect);
// False for a name that is no dialect's.
bool dialectFromName(const std::string& name, Dialect* dialect);

struct ListingProblem {
    // What it is, for a caller to tell them apart: "after-end" (bytes after
    // the program's end mark, as a file sized in whole sectors holds),
    // "unknown-byte", "length-past-end", "link-past-end", "line-past-end",
    // "no-end-mark", "line-order" ...
    const char* code = "";
    std::int32_t lineNumber = -1;  // the program line it is found in; -1 for none
    std::string message;           // "line 120: its length runs past the file's end"
};

// The listing, a text line a program line, "NUMBER STATEMENTS" in UTF-8 with
// LF ends. A byte with no keyword is listed as {0xB2}; every fault found is
// appended to *problems (when given), and the listing stops where the file
// stops making sense. Time and output grow linearly with the bytes.
std::string listProgram(Dialect dialect, const std::vector<std::uint8_t>& bytes,
                        std::vector<ListingProblem>* problems);

}  // namespace d88::basic
