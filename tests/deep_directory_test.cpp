// Runs the real d88ls and d88fs on a disk of directories nested far deeper
// than a DOS path reaches: each must finish within a small address space and
// print in proportion to the image, not to the square of its depth.
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

// Listing all 700 levels takes hundreds of megabytes; the 32 that are read
// take a few.
constexpr rlim_t kAddressSpace = rlim_t{64} << 20;

void limitAddressSpace() {
    if (kSanitized) {
        return;
    }
    const rlimit limit{kAddressSpace, kAddressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(125);
    }
}

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(DeepDirectories, EveryProgramStaysInProportionToTheImage) {
    TempDir dir;
    const Bytes image = d88Of(nestedFat12Disk(700).flat);
    dir.write("deep.d88", image);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* shows;  // what says the disk was read
    };
    const Case cases[] = {
        {D88LS_PATH, {"deep.d88"}, 0, ", 160 tracks, fat12\n"},
        {D88LS_PATH, {"--html", "deep.d88"}, 0, "fat12, 1440K"},
        {D88FS_PATH, {"ls", "deep.d88"}, 0, "0 files, 0 bytes, 1447 clusters free\n"},
    };
    for (const Case& test : cases) {
        const RunResult result = runProgram(test.program, dir.path(), test.args, limitAddressSpace);
        EXPECT_EQ(test.status, result.status) << result.command << "\n" << result.err;
        EXPECT_LT(result.out.size(), image.size()) << result.command;
        EXPECT_NE(std::string::npos, result.out.find(test.shows)) << result.command;
    }
    // The 32 levels read, and the directory in the last of them.
    const std::size_t listed = 33;
    const RunResult listing = runProgram(D88FS_PATH, dir.path(), {"ls", "deep.d88"});
    EXPECT_EQ(listed, countOf(listing.out, "\ndir ") + (listing.out.rfind("dir ", 0) == 0 ? 1 : 0))
        << listing.command;
    EXPECT_EQ(1U, countOf(listing.err, ": more than 32 levels below the root")) << listing.err;
}

}  // namespace
