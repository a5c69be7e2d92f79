// Every program but vornask answers a wrong command line with its reason and
// where the help is, not with the whole help, which would bury the reason.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(Usage, AWrongCommandLineGivesTheReasonAndWhereTheHelpIs) {
    struct Case {
        const char* program;
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {D88LS_PATH, "d88ls", {"--bogus", "x.d88"}, "unknown option '--bogus'"},
        {D88RAW_PATH, "d88raw", {"-q", "x.d88"}, "unknown option '-q'"},
        {D88SPLIT_PATH, "d88split", {}, "no image given"},
        {D88JOIN_PATH, "d88join", {"--bogus"}, "unknown option '--bogus'"},
        {D88MAKE_PATH, "d88make", {"--bogus"}, "unknown option '--bogus'"},
        {D88FS_PATH,
         "d88fs",
         {"frobnicate"},
         "unknown command 'frobnicate' (ls, get, cat or check)"},
        {D88FS_PATH, "d88fs", {"ls", "--bogus", "x.d88"}, "unknown option '--bogus'"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const RunResult result = runProgram(c.program, dir.path(), c.args);
        EXPECT_EQ(1, result.status) << result.command;
        EXPECT_EQ("", result.out) << result.command;
        EXPECT_EQ(std::string(c.name) + ": " + c.reason + "\nTry '" + c.name +
                      " --help' for more information.\n",
                  result.err)
            << result.command;
    }
}

}  // namespace
