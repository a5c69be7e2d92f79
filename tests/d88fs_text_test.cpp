// Runs the real d88fs get --text and cat --text on FAT12 and CP/M disks made
// by mtools and cpmtools: each file must come out as mcopy -t and cpmcp -t
// give it, in UTF-8 (iconv's for FAT's CP932; bytes over 0x7F as \xHH on
// CP/M, whose texts are ASCII), but for the bytes cpmcp -t loses.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class D88fsTextTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("MTOOLS_SKIP_CHECK", "1", 1); }

    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return runProgram(path.c_str(), dir.path(), args);
    }

    // Each file, written into the disk by its tool, then read by get --text
    // and by cat --text and compared with wanted(name).
    void expectTexts(const std::function<Bytes(const std::string&)>& wanted) {
        ASSERT_EQ(0, mkdir(dir.file("out").c_str(), 0777));
        const RunResult written = fs({"get", "--text", "-o", "out", "disk.d88"});
        ASSERT_EQ(0, written.status) << written.command << "\n" << written.err;
        for (const Text& text : kTexts) {
            const Bytes theirs = wanted(text.name);
            EXPECT_TRUE(bytesEqual(theirs, readFile(dir.file(std::string("out/") + text.name))))
                << "get --text " << text.name << "\n"
                << written.command;
            const RunResult shown = fs({"cat", "--text", "disk.d88", text.name});
            EXPECT_EQ(0, shown.status) << shown.command << "\n" << shown.err;
            EXPECT_TRUE(bytesEqual(theirs, Bytes(shown.out.begin(), shown.out.end())))
                << shown.command;
        }
    }

    struct Text {
        const char* name;
        std::string bytes;
    };
    // Lone CRs, CR CR LF, bytes after the end mark, no end mark at all, a
    // CR at the very end, kanji and katakana, 0x5C and 0x7E, and a file whose
    // name says nothing of text.
    const Text kTexts[7] = {
        {"LINES.TXT", "one\r\ntwo\r\n\x1A"},
        {"LONECR.TXT", "a\rb\r\rc\r\r\nd\r\re\rf"},
        {"AFTER.TXT",
         "kept\r\n\x1A"
         "dropped\r\n\x1A"
         "also\r\n"},
        {"NOEND.TXT", "no end mark\r\nlast\r"},
        {"KANJI.TXT", "\x8A\xBF\x8E\x9A \xB1\xDD \\ ~\r\n\x1A"},
        {"CRATEND.TXT",
         "x\r\x1A"
         "y"},
        {"PROG.BIN", std::string("\x00\x01\x0D\x7F\x0D\x0A\x1A\xFF\x0D", 9)},
    };

    TempDir dir;
};

TEST_F(D88fsTextTest, FatTextsAreAsMcopyTGivesThem) {
    const std::string mformat = onPath("mformat");
    const std::string mcopy = onPath("mcopy");
    const std::string iconv = onPath("iconv");
    if (mformat.empty() || mcopy.empty() || iconv.empty()) {
        GTEST_SKIP() << "mtools or iconv is not installed";
    }
    ASSERT_EQ(0, tool(mformat, {"-C", "-f", "1440", "-i", "fat.img", "::"}).status);
    for (const Text& text : kTexts) {
        dir.write(text.name, Bytes(text.bytes.begin(), text.bytes.end()));
        const RunResult copied = tool(mcopy, {"-i", "fat.img", text.name, "::"});
        ASSERT_EQ(0, copied.status) << copied.command << "\n" << copied.err;
    }
    ASSERT_EQ(0, runProgram(D88MAKE_PATH, dir.path(), {"disk.d88", "fat.img"}).status);
    expectTexts([&](const std::string& name) {
        const std::string theirs = "theirs-" + name;
        const RunResult copied = tool(mcopy, {"-t", "-n", "-i", "fat.img", "::" + name, theirs});
        EXPECT_EQ(0, copied.status) << copied.command << "\n" << copied.err;
        const RunResult converted = tool(iconv, {"-f", "CP932", "-t", "UTF-8", theirs});
        EXPECT_EQ(0, converted.status) << converted.command << "\n" << converted.err;
        return Bytes(converted.out.begin(), converted.out.end());
    });
}

TEST_F(D88fsTextTest, CpmTextsAreAsCpmcpTGivesThem) {
    const std::string mkfs = onPath("mkfs.cpm");
    const std::string cpmcp = onPath("cpmcp");
    if (mkfs.empty() || cpmcp.empty()) {
        GTEST_SKIP() << "cpmtools is not installed";
    }
    writeCpmDiskDefinitions(dir);
    // mkfs.cpm writes the boot tracks and directory only: the rest is
    // there already, as a formatted disk's 0xE5.
    dir.write("cpm.img", Bytes(327680, 0xE5));
    ASSERT_EQ(0, tool(mkfs, {"-f", "x1turbo-2d", "cpm.img"}).status);
    for (const Text& text : kTexts) {
        dir.write(text.name, Bytes(text.bytes.begin(), text.bytes.end()));
        const RunResult copied =
            tool(cpmcp, {"-f", "x1turbo-2d", "cpm.img", text.name, std::string("0:") + text.name});
        ASSERT_EQ(0, copied.status) << copied.command << "\n" << copied.err;
    }
    ASSERT_EQ(0, runProgram(D88MAKE_PATH, dir.path(), {"disk.d88", "cpm.img"}).status);
    // cpmcp -t loses the byte after a CR that no LF follows, and a CR at
    // the end: d88fs keeps both, so those texts are given here.
    const std::map<std::string, std::string> loneCarriageReturns = {
        {"LONECR.TXT", "a\rb\r\rc\r\nd\r\re\rf"},
        {"NOEND.TXT", "no end mark\nlast\r"},
        {"CRATEND.TXT", "x\r"},
        {"PROG.BIN", std::string("\x00\x01\x0D\x7F\x0A", 5)},
    };
    expectTexts([&](const std::string& name) {
        const auto given = loneCarriageReturns.find(name);
        if (given != loneCarriageReturns.end()) {
            return Bytes(given->second.begin(), given->second.end());
        }
        const std::string theirs = "theirs-" + name;
        const RunResult copied =
            tool(cpmcp, {"-t", "-f", "x1turbo-2d", "cpm.img", "0:" + name, theirs});
        EXPECT_EQ(0, copied.status) << copied.command << "\n" << copied.err;
        Bytes escaped;
        for (const std::uint8_t byte : readFile(dir.file(theirs))) {
            if (byte < 0x80) {
                escaped.push_back(byte);
                continue;
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped.insert(escaped.end(), hex, hex + 4);
        }
        return escaped;
    });
}

}  // namespace
