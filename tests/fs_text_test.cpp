// What --text makes of each family's files, in the library: which files are
// texts, the charset of texts against that of names, what becomes of CR and
// 0x1A; and a freshly formatted F-BASIC disk found as one.
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::CarriageReturns;
using d88::fs::Charset;
using d88::fs::FileEntry;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A line of an X1 program listing with kanji in it, and a name of
// katakana and JIS X 0201's yen sign (0x5C).
const std::string kKanjiLine = "10 PRINT \"\x8A\xBF\x8E\x9A\xB1\\\"";
const std::string kKatakanaName = "\xB6\x5C";

TEST(TextCharset, BasicTextsAreCp932WhileNamesStayJisX0201) {
    struct Case {
        const char* name;
        std::function<FlatDisk()> disk;
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"Hu-BASIC",
         [] {
             HuBasicDisk disk;
             disk.entry(0, 0x04, kKatakanaName, "Asc", 0, 2);
             disk.store({2}, bytesOf(kKanjiLine + "\r\x1A"));
             return disk.flat;
         },
         "\uFF76\u00A5.Asc", "10 PRINT \"\u6F22\u5B57\uFF71\\\"\n"},
        {"F-BASIC",
         [] {
             FBasicDisk disk;
             disk.entry(0, kKatakanaName, 0x00, true, 2);
             disk.store({2}, bytesOf(kKanjiLine + "\r\n\x1A"));
             return disk.flat;
         },
         "\uFF76\u00A5", "10 PRINT \"\u6F22\u5B57\uFF71\\\"\n"},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk());
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        ASSERT_EQ(1U, opened.volume.files.size()) << test.name;
        const FileEntry& file = opened.volume.files[0];
        EXPECT_EQ(test.path, file.path) << test.name;
        EXPECT_TRUE(d88::fs::isTakenAsText(opened.volume, file)) << test.name;
        EXPECT_EQ(test.text, opened.textOf(file)) << test.name;
    }
}

// FAT and CP/M keep no file types: every file of theirs is text to
// --text, whatever its name; the BASICs' binaries and directories never are.
TEST(TextRule, FamiliesWithoutTypesTakeEveryFileAsText) {
    const Bytes data = {'A', 0x0D, 0x0A, 0x1A, 'B'};
    struct Case {
        const char* name;
        std::function<FlatDisk()> disk;
        const char* path;
        bool text;
    };
    const Case cases[] = {
        {"FAT12 file",
         [&data] {
             Fat12Disk disk;
             disk.entry(Fat12Disk::kRootSector, 0, "GAME    BIN", 0x20, 2,
                        static_cast<std::uint32_t>(data.size()));
             disk.setFat(2, 0xFFF);
             std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(2)), data.data(), data.size());
             return disk.flat;
         },
         "GAME.BIN", true},
        {"FAT12 directory",
         [] {
             Fat12Disk disk;
             disk.entry(Fat12Disk::kRootSector, 0, "SUB        ", 0x10, 2, 0);
             disk.setFat(2, 0xFFF);
             return disk.flat;
         },
         "SUB", false},
        {"CP/M file",
         [&data] {
             CpmDisk disk;
             disk.entry(0, 0, "GAME    COM", 0, 1, {2});
             disk.store({2}, data);
             return disk.flat;
         },
         "GAME.COM", true},
        {"Hu-BASIC binary",
         [&data] {
             HuBasicDisk disk;
             disk.entry(0, 0x01, "Game", "Bin", static_cast<std::uint16_t>(data.size()), 2);
             disk.store({2}, data);
             return disk.flat;
         },
         "Game.Bin", false},
        {"N88-BASIC machine code",
         [&data] {
             N88BasicDisk disk;
             disk.entry(0, "GAME", "BIN", 0x01, 2);
             disk.store({2}, data);
             return disk.flat;
         },
         "GAME.BIN", false},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk());
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        const FileEntry* file = opened.file(test.path);
        ASSERT_NE(nullptr, file) << test.name;
        EXPECT_EQ(test.text, d88::fs::isTakenAsText(opened.volume, *file)) << test.name;
    }
}

// Each rule on the same bytes, as its tool gives them (mcopy -t, cpmcp -t;
// the end-to-end tests compare with the tools themselves): a lone CR, CR
// CR LF, bytes past 0x1A, and the bytes of each charset.
TEST(TextRule, EachRuleTreatsCarriageReturnsAsItsTool) {
    const Bytes lines = {'a', 0x0D, 'b', 'c', 0x0D, 0x0D, 0x0A, 'd', 0x0D, 0x1A, 'e'};
    const Bytes unended = {'x', 0x0D, 0x0A, 'y', 0x0D};
    const Bytes high = {0x83, 0x5C, 0x5C, 0x7E, 0xB1, 0x0D, 0x0A};
    struct Case {
        const char* name;
        const Bytes& bytes;
        Charset charset;
        CarriageReturns rule;
        std::string text;
    };
    const Case cases[] = {
        {"BASIC", lines, Charset::kJisX0201, CarriageReturns::kLineEnd, "a\nbc\n\nd\n"},
        {"FAT", lines, Charset::kShiftJis, CarriageReturns::kDropped, "abc\nd"},
        // Only CR LF changes: a lone CR stays, and so does the byte after it.
        {"CP/M", lines, Charset::kAscii, CarriageReturns::kLoneKept, "a\rbc\r\nd\r"},
        {"BASIC without 0x1A", unended, Charset::kJisX0201, CarriageReturns::kLineEnd, "x\ny\n"},
        {"FAT without 0x1A", unended, Charset::kShiftJis, CarriageReturns::kDropped, "x\ny"},
        {"CP/M without 0x1A", unended, Charset::kAscii, CarriageReturns::kLoneKept, "x\ny\r"},
        {"CP932", high, Charset::kShiftJis, CarriageReturns::kDropped, "\u30BD\\~\uFF71\n"},
        {"ASCII", high, Charset::kAscii, CarriageReturns::kLoneKept, "\\x83\\\\~\\xB1\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.text, d88::fs::textOfFile(test.bytes, test.charset, test.rule)) << test.name;
    }
}

// An F-BASIC disk as its formatter leaves it: the ID sector "S  " then
// zeros, the FAT's track 0xFF but for the FAT's first byte, 0xE5 until a
// file is written; the data area 0xE5. Found as F-BASIC without files;
// each miss of it is no file system.
TEST(FBasicDetection, AFreshlyFormattedDiskIsFBasicWithoutFiles) {
    const auto formatted = [](const std::function<void(FlatDisk&)>& change) {
        FlatDisk disk = blankFlatDisk(40, 2, 16, 1, 0xE5);
        std::memset(disk.sector(2), 0x00, 256);
        std::memcpy(disk.sector(2), "S  ", 3);
        std::memset(disk.sector(32), 0xFF, 32 * 256);
        disk.sector(32)[0] = 0xE5;
        change(disk);
        return disk;
    };
    struct Case {
        const char* name;
        FlatDisk disk;
        bool found;
    };
    const Case cases[] = {
        {"as formatted", formatted([](FlatDisk&) {}), true},
        {"first FAT byte 0xE4", formatted([](FlatDisk& disk) { disk.sector(32)[0] = 0xE4; }),
         false},
        {"FAT 0xE5 0xE5", formatted([](FlatDisk& disk) { disk.sector(32)[1] = 0xE5; }), false},
        {"FAT 0xE5 without the ID",
         formatted([](FlatDisk& disk) { std::memset(disk.sector(2), 0xE5, 3); }), false},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk);
        EXPECT_EQ(test.found, opened.opened) << test.name << ": " << opened.reason;
        const char* detected = d88::fs::detectFamily(opened.image);
        EXPECT_EQ(test.found ? "f-basic" : "(none)",
                  std::string(detected != nullptr ? detected : "(none)"))
            << test.name;
        if (test.found && opened.opened) {
            EXPECT_STREQ("f-basic", opened.volume.family);
            EXPECT_TRUE(opened.volume.files.empty()) << test.name;
            EXPECT_EQ(opened.volume.clusters, opened.volume.freeClusters) << test.name;
            EXPECT_TRUE(opened.volume.findings.empty()) << test.name;
        }
    }
    OpenedVolume forced(formatted([](FlatDisk&) {}), "f-basic");
    EXPECT_TRUE(forced.opened) << forced.reason;
}

}  // namespace
