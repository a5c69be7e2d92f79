// Runs every program that writes to standard output under a file-size limit
// well below what it prints: each must report "File too large" and fail,
// not be killed by SIGXFSZ without a word.
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

// Far below every output of the table, far above the message on stderr.
constexpr rlim_t kFileSizeLimit = 1024;

// Files enough that a long listing runs past the limit.
constexpr int kHuBasicFiles = 40;

// A Hu-BASIC disk of many files, the first of them several kilobytes.
Bytes manyFilesDisk() {
    HuBasicDisk disk;
    const Bytes big = randomBytes(4096, 7);
    disk.entry(0, 0x01, "Big", "Bin", static_cast<std::uint16_t>(big.size()), 2);
    disk.store({2}, big);
    for (int i = 1; i < kHuBasicFiles; ++i) {
        const std::uint16_t cluster = static_cast<std::uint16_t>(2 + i);
        disk.entry(i, 0x01, "File" + std::to_string(i), "Bin", 256, cluster);
        disk.store({cluster}, Bytes(256, static_cast<std::uint8_t>(i)));
    }
    return d88Of(disk.flat);
}

std::string lastLine(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
}

TEST(FileSizeLimit, EveryProgramReportsFileTooLargeOnStandardOutput) {
    TempDir dir;
    dir.write("sample.d88", regular2dDisk().bytes());
    dir.write("files.d88", manyFilesDisk());
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string lastError;
    };
    const Case cases[] = {
        {D88LS_PATH, {"sample.d88"}, "d88ls: write error: File too large"},
        {D88LS_PATH, {"--json", "sample.d88"}, "d88ls: write error: File too large"},
        {D88LS_PATH, {"--html", "sample.d88"}, "d88ls: write error: File too large"},
        {D88FS_PATH, {"ls", "-l", "files.d88"}, "d88fs: write error: File too large"},
        {D88FS_PATH, {"cat", "files.d88", "Big.Bin"}, "d88fs: write error: File too large"},
        {D88RAW_PATH, {"sample.d88", "-"}, "d88raw: -: File too large"},
        {D88MAKE_PATH, {"-"}, "d88make: -: File too large"},
    };
    for (const Case& c : cases) {
        const RunResult whole = runProgram(c.program, dir.path(), c.args);
        ASSERT_EQ(whole.status, 0) << whole.command << whole.err;
        ASSERT_GT(whole.out.size(), 2 * kFileSizeLimit) << whole.command;
        // As a shell's "ulimit -f" sets it, with the signal's default action
        // that a test runner may have changed.
        const RunResult limited = runProgram(c.program, dir.path(), c.args, [] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit = {kFileSizeLimit, kFileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(limited.status, 1) << limited.command;
        EXPECT_EQ(lastLine(limited.err), c.lastError) << limited.command;
        EXPECT_LE(limited.out.size(), kFileSizeLimit) << limited.command;
        EXPECT_EQ(limited.out, whole.out.substr(0, limited.out.size())) << limited.command;
    }
}

}  // namespace
