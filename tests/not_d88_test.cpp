// Files that are no D88 image: the library's test of a disk header, over
// every kind of disk the project reads and over files of other kinds.
#include <d88/check.h>
#include <d88/writer.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

// The first two tests give isPlausibleDiskHeader named byte sequences, those that must pass and
// those that must fail, with some pairs just either side of a limit. The other two run the built
// programs in a temporary directory and compare exit status, messages and the files left there.
// The helpers between build the bytes in memory, and each case carries a name that shows up in the
// failure message.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::size_t start = 0;  // where the header lies in bytes
};

// The bytes at hand and the length of the file are both counted from start, so a later disk is
// judged as if the file began with it.
bool plausibleAt(const HeaderCase& c, const char** why) {
    const Bytes& bytes = c.bytes;
    return d88::isPlausibleDiskHeader(bytes.data() + c.start, bytes.size() - c.start,
                                      static_cast<std::int64_t>(bytes.size() - c.start), why);
}

Bytes textBytes(std::size_t size) {
    Bytes text;
    // The third line holds bytes above 0x7F, so the text cases are more than plain ASCII.
    for (const char* line : {"# Notes on the disks\n", "Disk 1: the game, side A.\n",
                             "Disk 2: side B; \xE6\x97\xA5\xE6\x9C\xAC (Japan)\n"}) {
        text.insert(text.end(), line, line + std::strlen(line));
    }
    while (text.size() < size) {
        text.insert(text.end(), text.begin(), text.begin() + 60);
    }
    return text;
}

// Overwrites the first bytes and keeps the length, so bytes must be at least as long as magic. It
// works on its own copy.
Bytes withMagic(Bytes bytes, const Bytes& magic) {
    std::copy(magic.begin(), magic.end(), bytes.begin());
    return bytes;
}

// 154 tracks are 77 cylinders of two heads: track 153 is C76 H1. Each has 8 sectors of size code
// 3, which is 1024 bytes.
Bytes twoHdDisk() {
    DiskBuilder disk;
    disk.mediaType(0x20);
    for (std::int32_t track = 0; track < 154; ++track) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, 8, 3));
    }
    return disk.bytes();
}

// Builds a disk through the library's writer instead of DiskBuilder, so the header test is also
// tried on what the library itself writes. The writer asks for each sector through the first
// callback and hands out the image in pieces through the second.
Bytes writtenDisk(const d88::Geometry& geometry, std::uint8_t media) {
    d88::DiskToWrite disk;
    disk.geometry = geometry;
    disk.mediaType = media;
    Bytes bytes;
    d88::writeDisk(
        disk,
        [&geometry](std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest) {
            // The data is exactly one sector long, the room the writer gives at dest.
            const Bytes data = sectorData(c, h, r, geometry.sectorSize());
            std::copy(data.begin(), data.end(), dest);
            return true;
        },
        [&bytes](const std::uint8_t* piece, std::size_t length) {
            bytes.insert(bytes.end(), piece, piece + length);
            return true;
        });
    return bytes;
}

// Used here to shorten; a size past the end would add zeros instead.
Bytes cutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A header whose first count entries point into its own fixed fields.
Bytes entriesIntoHeader(std::int32_t count) {
    DiskBuilder disk;
    // One real track, so the header has a good entry beside the stray ones.
    disk.track(0, regularTrack(0, 0, 1, 2));
    for (std::int32_t track = 1; track <= count; ++track) {
        // Offset 0x10 lies inside the 688-byte header, where no track can start.
        disk.trackOffset(track, 0x10);
    }
    return disk.bytes();
}

// A header of size 0 whose entries all point inside the file, the way the
// headers of other binary formats name their parts.
Bytes offsetsIntoItself() {
    Bytes bytes(4096, 0);
    for (std::int32_t track = 0; track < 40; ++track) {
        // The table starts at 0x20 with four bytes for each entry. The offsets run from 0x300,
        // just past a disk header, to 0x300 + 0x40 * 39 = 0xCC0, still inside the 4096 bytes.
        putLe32(bytes, static_cast<std::size_t>(0x20 + 4 * track),
                static_cast<std::uint32_t>(0x300 + 0x40 * track));
    }
    return bytes;
}

TEST(PlausibleDiskHeader, EveryKindOfDiskThatIsReadPasses) {
    std::vector<SectorRecord> oddSize = regularTrack(0, 0, 1, 4);
    // The fourth record gets 300 data bytes in place of 256, so the track after it starts 44 bytes
    // later than regular records would put it.
    oddSize[3].data.resize(300, 0x11);
    const Bytes small = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    Fat12Disk fat12(2);
    // Only the last case sets start: its header lies right after the whole first disk. The cut-off
    // cases keep more than the 688 header bytes, so the header itself is whole although its tracks
    // are not.
    const HeaderCase cases[] = {
        {"a 2D disk", regular2dDisk().bytes()},
        {"a 2HD disk", twoHdDisk()},
        {"a written 2DD disk", writtenDisk({80, 2, 9, 2}, d88::kMedia2DD)},
        {"a written 1D disk in FM", writtenDisk({40, 1, 16, 1}, d88::kMedia1D)},
        {"a FAT12 disk", d88Of(fat12.flat)},
        {"a Hu-BASIC disk", d88Of(HuBasicDisk().flat)},
        {"an F-BASIC disk", d88Of(FBasicDisk().flat)},
        {"an N88-BASIC disk", d88Of(N88BasicDisk().flat)},
        {"a cut-off disk", cutTo(regular2dDisk().bytes(), 5000)},
        {"a disk cut inside its header's size", cutTo(twoHdDisk(), 700)},
        {"an unformatted disk", DiskBuilder().bytes()},
        {"a table of 160 entries", DiskBuilder()
                                       .tableEntries(160)
                                       .track(0, regularTrack(0, 0, 1, 16))
                                       .track(1, regularTrack(0, 1, 1, 16))
                                       .bytes()},
        // 24 entries of track bytes: too many to pass as stray offsets.
        {"a table of 140 entries", DiskBuilder()
                                       .tableEntries(140)
                                       .track(0, regularTrack(0, 0, 1, 16))
                                       .track(1, regularTrack(0, 1, 1, 16))
                                       .bytes()},
        {"tracks out of order", DiskBuilder()
                                    .track(3, regularTrack(1, 1, 1, 4))
                                    .track(0, regularTrack(0, 0, 1, 4))
                                    .track(1, regularTrack(0, 1, 1, 4))
                                    .bytes()},
        {"a track after a record of 300 bytes",
         DiskBuilder().track(0, oddSize).track(1, regularTrack(0, 1, 1, 4)).bytes()},
        {"a shared track offset",
         DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).trackOffset(1, 688).bytes()},
        {"a size of 0", DiskBuilder().sizeField(0).bytes()},
        {"a size less than the header", DiskBuilder().sizeField(600).bytes()},
        {"a size of 2^31 and more",
         DiskBuilder().sizeField(0x80000010u).trackOffset(0, 0x80000000u).bytes()},
        {"a track outside the disk", DiskBuilder().trackOffset(5, 0x7FFFFFF0u).bytes()},
        {"eight entries into the header", entriesIntoHeader(8)},
        {"an unknown media byte", DiskBuilder().mediaType(0x41).bytes()},
        {"an odd write-protect byte", DiskBuilder().headerByte(0x1A, 0x01).bytes()},
        {"a name without NUL", DiskBuilder().name("ABCDEFGHIJKLMNOPQ").bytes()},
        {"the second disk of two", concat({regular2dDisk().bytes(), small}),
         regular2dDisk().bytes().size()},
    };
    for (const HeaderCase& c : cases) {
        const char* why = nullptr;
        EXPECT_TRUE(plausibleAt(c, &why)) << c.name << ": " << (why != nullptr ? why : "");
        // On success why must be set to an empty string; a null pointer would fail here.
        EXPECT_STREQ(why, "") << c.name;
    }
}

TEST(PlausibleDiskHeader, FilesOfOtherKindsFail) {
    const Bytes text = textBytes(2000);
    const Bytes gzip = withMagic(randomBytes(3000, 7), {0x1F, 0x8B});
    const Bytes flat = blankFlatDisk(40, 2, 16, 1, 0xE5).bytes;
    Bytes tooLarge = DiskBuilder().bytes();
    // Offset 0x1C is the disk's size field. The value is 2^31 - 1, yet the passing cases above
    // include a size of 0x80000010, so a larger number is not simply worse.
    putLe32(tooLarge, 0x1C, 0x7FFFFFFFu);
    // Two cases sit right at a limit: nine entries into the header fail where eight pass above,
    // and 687 bytes are one short of a header.
    const HeaderCase cases[] = {
        {"text", text},
        {"gzip", gzip},
        {"random bytes", randomBytes(4096, 3)},
        {"a flat image of 0xE5", flat},
        {"a size past any disk", tooLarge},
        {"nine entries into the header", entriesIntoHeader(9)},
        {"a file of offsets into itself", offsetsIntoItself()},
        {"a header cut short", cutTo(regular2dDisk().bytes(), 687)},
    };
    for (const HeaderCase& c : cases) {
        const char* why = nullptr;
        EXPECT_FALSE(plausibleAt(c, &why)) << c.name;
        // Checked first because EXPECT_STRNE counts a null pointer as different from "" and would
        // pass.
        ASSERT_NE(why, nullptr) << c.name;
        EXPECT_STRNE(why, "") << c.name;
    }
}

// Every program that reads disks refuses a file of another kind in the same
// words, and tells what it looks like where that is cheap to tell.
TEST(NotD88Image, EveryProgramNamesItAndWritesNothing) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string look;
    };
    // look is what follows "not a D88 image" in the message; it is empty for the noise, which
    // resembles nothing known.
    std::vector<Case> cases = {
        {"text.txt", textBytes(3000), " (text)"},
        {"disk.gz", withMagic(randomBytes(3000, 7), {0x1F, 0x8B, 0x08}), " (a gzip file)"},
        {"disk.zip", withMagic(randomBytes(3000, 8), {'P', 'K', 0x03, 0x04}), " (a zip file)"},
        {"e5.2d", Bytes(327680, 0xE5),
         " (327,680 bytes: the size of a 40x2x16x256 flat image; d88make wraps it)"},
        {"noise.bin", randomBytes(5000, 9), ""},
    };
    // A boot sector as a formatter writes it, on a flat image of 720 KiB.
    const std::string mkfsFat = onPath("mkfs.fat");
    // A missing tool fails the test instead of skipping it.
    ASSERT_FALSE(mkfsFat.empty()) << "mkfs.fat is needed";
    // mkfs.fat counts in blocks of 1024 bytes: 720 of them make the 737,280 bytes named in the
    // message below.
    const RunResult made = runProgram(mkfsFat.c_str(), dir.path(), {"-C", "fat.img", "720"});
    ASSERT_EQ(made.status, 0) << made.command << made.err;
    cases.push_back({"fat.img", readFile(dir.file("fat.img")),
                     " (737,280 bytes: the size of an 80x2x9x512 flat image; d88make wraps it)"});
    // The arguments are before, the file's name, then after: d88raw gets "e5.2d out.img", d88fs
    // gets "get e5.2d".
    struct Run {
        const char* program;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Run runs[] = {
        {D88LS_PATH, {}, {}},           {D88LS_PATH, {"--check"}, {}}, {D88LS_PATH, {"--html"}, {}},
        {D88RAW_PATH, {}, {"out.img"}}, {D88SPLIT_PATH, {}, {}},       {D88FS_PATH, {"ls"}, {}},
        {D88FS_PATH, {"get"}, {}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, c.bytes);
        // Taken after the case's file is written, so a file that shows up later came from a
        // program under test.
        const std::set<std::string> before = entries(dir.path());
        const std::string reason = "not a D88 image" + c.look;
        for (const Run& run : runs) {
            std::vector<std::string> args = run.before;
            args.push_back(c.name);
            args.insert(args.end(), run.after.begin(), run.after.end());
            const RunResult result = runProgram(run.program, dir.path(), args);
            // The messages start with the program's bare name, so the directory is cut off. The
            // path must contain a slash, or there is nothing to add 1 to.
            const std::string program = std::strrchr(run.program, '/') + 1;
            EXPECT_EQ(result.status, 1) << result.command;
            EXPECT_EQ(result.err, program + ": " + c.name + ": " + reason + "\n") << result.command;
            // args[0] is the first option, or the file's name when there is none. --check repeats
            // the reason on standard output as a finding, --html output is not compared, and the
            // other runs must print nothing there.
            if (args[0] == "--check") {
                EXPECT_EQ(result.out, "error not-d88: " + reason + "\n") << result.command;
            } else if (args[0] != "--html") {
                EXPECT_EQ(result.out, "") << result.command;
            }
            EXPECT_EQ(entries(dir.path()), before) << result.command;
        }
        // The first round passes --json twice, the second joins it with --check; both must give
        // the same error object and no list of disks.
        for (const char* mode : {"--json", "--check"}) {
            const RunResult result = runProgram(D88LS_PATH, dir.path(), {mode, "--json", c.name});
            EXPECT_EQ(result.status, 1) << result.command;
            const nlohmann::json document = nlohmann::json::parse(result.out);
            EXPECT_EQ(document.at("file_size"), c.bytes.size()) << result.command;
            EXPECT_EQ(document.at("error"),
                      (nlohmann::json{{"code", "not-d88"}, {"message", reason}}))
                << result.command;
            EXPECT_FALSE(document.contains("disks")) << result.command;
        }
    }
}

// What follows the 64th disk, which no reader reaches: d88split counts the
// disks it holds, header by header, up to one that is no disk header.
TEST(NotD88Image, SplitCountsTheDisksAfterTheSixtyFourth) {
    const Bytes small = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    // 64 disks of 688 + 2 * 272 = 1232 bytes each.
    const Bytes sixtyFour = concat(std::vector<Bytes>(64, small));
    struct Case {
        const char* name;
        Bytes after;
        std::string reason;
    };
    // A disk cut to 700 bytes still counts, as its header is whole. Noise ends the count, so the
    // two disks behind it are left out of the 3. The 700 zeros are long enough for a header but
    // are not taken for one.
    const Case cases[] = {
        {"six disks", concat(std::vector<Bytes>(6, small)),
         ": 6 more disks after the 64th, which no D88 reader reads: not written"},
        {"one disk", small, ": 1 more disk after the 64th, which no D88 reader reads: not written"},
        {"a disk cut off", cutTo(small, 700),
         ": 1 more disk after the 64th, which no D88 reader reads: not written"},
        {"three disks, noise, two disks",
         concat({small, small, small, randomBytes(2000, 5), small, small}),
         ": 3 more disks after the 64th, which no D88 reader reads: not written"},
        {"zeros", Bytes(700, 0), " are in no file written"},
        {"text", textBytes(2000), " are in no file written"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so the count of entries below holds only its own files.
        TempDir dir;
        dir.write("many.d88", concat({sixtyFour, c.after}));
        const RunResult result = runProgram(D88SPLIT_PATH, dir.path(), {"many.d88"});
        // Status 2, not the 1 of a refused file: the first 64 disks are still written.
        EXPECT_EQ(result.status, 2) << c.name << result.command;
        // The byte count covers everything after the 64th disk, counted as a disk or not: 3 * 1232
        // + 2000 + 2 * 1232 = 8160 for the noise case.
        EXPECT_EQ(result.err, "d88split: many.d88: " + std::to_string(c.after.size()) +
                                  " bytes after the last disk read" + c.reason + "\n")
            << c.name;
        // The 64 disks written and many.d88 itself.
        EXPECT_EQ(entries(dir.path()).size(), 65u) << c.name;
    }
}

}  // namespace
