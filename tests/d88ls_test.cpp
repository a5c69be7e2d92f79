// Runs the real d88ls on images built in code and checks its listing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

// The data length follows from the size code n, as 128 << n: n = 0 gives 128 bytes, 1 gives 256
// and 2 gives 512. The data are zeros, so two sectors of the same size hold identical data.
SectorRecord sector(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n) {
    return sectorRecord(c, h, r, n, Bytes(static_cast<std::size_t>(128 << n), 0));
}

class D88lsTest : public ::testing::Test {
protected:
    // The program runs with the temporary directory as its working directory, so a test may name
    // an image by its bare file name as well as by the path that write() returns.
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    TempDir dir;
};

// Two disks back to back in one image. Track numbers count both heads, so track 2 of the second
// disk is cylinder 1, head 0. That disk leaves tracks 0 and 1 out, which shows that the listing
// keeps the track's own number and counts only the tracks present.
const Bytes kTwoDisks = concat({
    DiskBuilder()
        .name("FIRST")
        .mediaType(0x00)
        .track(0, regularTrack(0, 0, 1, 16))
        .track(1, regularTrack(0, 1, 1, 16))
        .bytes(),
    DiskBuilder().name("SECOND").mediaType(0x20).track(2, regularTrack(1, 0, 1, 8, 3)).bytes(),
});

// The exact listing of each disk in kTwoDisks. The blank line between two disks is not part of
// either block, so a test of the whole image adds it, and a test of one disk shows that it is
// absent.
const std::string kFirstBlock =
    "disk 0: \"FIRST\", media type 0x00 (2D), 2 tracks\n"
    "  track 0 (C0 H0): 16 sectors: C0 H0 R1-16 N1 (256)\n"
    "  track 1 (C0 H1): 16 sectors: C0 H1 R1-16 N1 (256)\n";
const std::string kSecondBlock =
    "disk 1: \"SECOND\", media type 0x20 (2HD), 1 track\n"
    "  track 2 (C1 H0): 8 sectors: C1 H0 R1-8 N3 (1024)\n";

TEST_F(D88lsTest, ListsEveryDiskOrTheOneAskedFor) {
    const std::string path = dir.write("two.d88", kTwoDisks);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The option is tried both before and after the image, in its short and its long form.
    const Case cases[] = {
        {{path}, kFirstBlock + "\n" + kSecondBlock},
        {{"-d", "1", path}, kSecondBlock},
        {{path, "--disk", "0"}, kFirstBlock},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, 0) << c.args[0] << result.command;
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, "");
    }
}

// The first two disks hold file systems and the third, the first of kTwoDisks, holds none. The
// newline that ends each expected line matters: it shows that nothing follows the file system's
// name, or the track count where there is no name.
TEST_F(D88lsTest, NamesTheFileSystemOfEachDisk) {
    HuBasicDisk hu;
    FBasicDisk fBasic;
    dir.write("two.d88", concat({d88Of(hu.flat), d88Of(fBasic.flat), kTwoDisks}));
    const RunResult listed = run({"two.d88"});
    EXPECT_EQ(0, listed.status) << listed.err;
    EXPECT_NE(listed.out.find("disk 0: \"\", media type 0x00 (2D), 80 tracks, hu-basic\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("disk 1: \"\", media type 0x00 (2D), 80 tracks, f-basic\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("disk 2: \"FIRST\", media type 0x00 (2D), 2 tracks\n"),
              std::string::npos)
        << listed.out;
    const RunResult json = run({"--json", "two.d88"});
    std::vector<std::string> families;
    // A plain text search is enough here. Starting again at at + 1 steps past the match just
    // found, so the loop ends after the last one.
    for (std::size_t at = json.out.find("\"filesystem\":"); at != std::string::npos;
         at = json.out.find("\"filesystem\":", at + 1)) {
        // The key with its quotes and colon is 13 characters long, so the value starts at at + 13
        // and runs to the next comma or closing brace.
        families.push_back(json.out.substr(at + 13, json.out.find_first_of(",}", at) - at - 13));
    }
    // Up to the first comma: the object's name, or null.
    EXPECT_EQ((std::vector<std::string>{"{\"name\":\"hu-basic\"", "{\"name\":\"f-basic\"", "null",
                                        "null"}),
              families);
}

// A run such as R1-2 goes on only while R rises by one and C, H and N stay the same. The repeated
// R2, the gap before R5, the larger R7, the foreign C9 H1 and the step down from R9 to R8 each
// start a new one. R8 occurs twice but is no duplicate, because the two IDs differ in C and H.
TEST_F(D88lsTest, CompactListingShowsDuplicatesGapsAndOddIds) {
    const std::vector<SectorRecord> records = {
        sector(3, 0, 1, 1), sector(3, 0, 2, 1), sector(3, 0, 2, 1),   sector(3, 0, 3, 1),
        sector(3, 0, 5, 1), sector(3, 0, 6, 1), sector(3, 0, 7, 2),   sector(9, 1, 8, 1),
        sector(3, 0, 9, 1), sector(3, 0, 8, 1), sector(3, 0, 255, 0),
    };
    const Bytes disk = DiskBuilder().name("ODD").track(6, records).bytes();
    const RunResult result = run({dir.write("odd.d88", disk)});
    EXPECT_EQ(result.status, 0) << result.command;
    // The offsets follow from the record sizes. Record 2 lies behind two records of 16 + 256
    // bytes: 688 + 2 * 272 = 1232, or 0x4D0. Record 7 lies behind six of those and one of 16 +
    // 512: 688 + 1632 + 528 = 2848, or 0xB20. Track 6 stands for C3 H0, which is why C9 H1 is
    // warned of.
    EXPECT_EQ(result.out,
              "disk 0: \"ODD\", media type 0x00 (2D), 1 track\n"
              "  warning: id-not-track track 6 record 7 (C9 H1 R8 N1) at 0xB20: the ID's C or H "
              "is not the track's (C3 H0)\n"
              "  warning: duplicate-id track 6 record 2 (C3 H0 R2 N1) at 0x4D0: C3 H0 R2 N1 "
              "appears 2 times (records 1, 2); their data are identical\n"
              "  track 6 (C3 H0): 11 sectors: C3 H0 R1-2 N1 (256), C3 H0 R2-3 N1 (256), "
              "C3 H0 R5-6 N1 (256), C3 H0 R7 N2 (512), C9 H1 R8 N1 (256), C3 H0 R9 N1 (256), "
              "C3 H0 R8 N1 (256), C3 H0 R255 N0 (128)\n");
}

TEST_F(D88lsTest, NamesAreQuotedWithOddBytesEscaped) {
    struct Case {
        std::string field;
        std::uint8_t media;
        std::string shown;
    };
    // The first name fills all 17 bytes of the field and leaves no room for the NUL. In the
    // second, bytes are judged one at a time: 0x83 and 0x7F are shown in hex, 0x74 is a plain t,
    // and the quote and the backslash get a backslash before them. The last has a media type
    // outside the known five, which is a warning and not an error.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQ", 0x10,
         "\"ABCDEFGHIJKLMNOP\", media type 0x10 (2DD), 0 tracks\n"
         "  warning: name-unterminated at 0x0: the 17-byte name field holds no NUL: the name is "
         "cut to its first 16 bytes\n"},
        {"\x83\x74\"A\\\x7F", 0x30, "\"\\x83t\\\"A\\\\\\x7F\", media type 0x30 (1D), 0 tracks\n"},
        {"MY DISK", 0x40, "\"MY DISK\", media type 0x40 (1DD), 0 tracks\n"},
        {"", 0x41,
         "\"\", media type 0x41 (unknown), 0 tracks\n"
         "  warning: unknown-media at 0x0: media type 0x41 is none of 2D, 2DD, 2HD, 1D and 1DD\n"},
    };
    for (const Case& c : cases) {
        const Bytes disk = DiskBuilder().name(c.field).mediaType(c.media).bytes();
        const RunResult result = run({dir.write("name.d88", disk)});
        EXPECT_EQ(result.status, 0) << result.command;
        // The whole output is compared, so a warning in a case that expects none fails too.
        EXPECT_EQ(result.out, "disk 0: " + c.shown);
    }
}

TEST_F(D88lsTest, WarnsOfDisksCutOffAndOfShortTrackTables) {
    // The disk is 688 + 2 * (16 + 256) = 1232 bytes long, and its header goes on saying so after
    // the cut.
    const Bytes whole = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    // 932 bytes are left. The data of record 0 run from 704 to 960, 28 bytes past that end, and
    // record 1 would begin at 960, beyond it. So one sector is listed, beside the count of 2 that
    // the record gives.
    const Bytes cut(whole.begin(), whole.end() - 300);
    RunResult result = run({dir.write("cut.d88", cut)});
    // Findings, even errors, leave the exit status at 0 in a plain listing.
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out,
              "disk 0: \"\", media type 0x00 (2D), 1 track\n"
              "  error: disk-cut-off at 0x0: the disk's size, 1232 bytes, reaches 300 bytes past "
              "the end of the file: its later tracks are cut off\n"
              "  error: record-cut-off track 0 record 0 (C0 H0 R1 N1) at 0x2B0: the record's data "
              "reaches 28 bytes past the end of the file\n"
              "  track 0 (C0 H0): 1 sector: C0 H0 R1 N1 (256) count 2\n");

    // The same for a second disk, under its own line.
    const Bytes first = DiskBuilder().name("ONE").track(0, regularTrack(0, 0, 1, 1)).bytes();
    // The first disk takes 688 + 272 = 960 bytes, so the second one begins at 0x3C0. The offset in
    // the message is counted from the start of the file, not of the disk.
    result = run({dir.write("cut2.d88", concat({first, cut}))});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_NE(result.out.find("disk 1: \"\", media type 0x00 (2D), 1 track\n"
                              "  error: disk-cut-off at 0x3C0: the disk's size, 1232 bytes, "
                              "reaches 300 bytes past the end of the file"),
              std::string::npos)
        << result.out;

    // A 160-entry table: the first record's count, 16, stands where entry 161
    // would be, and would otherwise show as a track at offset 16.
    const Bytes shortTable = DiskBuilder()
                                 .tableEntries(160)
                                 .track(0, regularTrack(0, 0, 1, 16))
                                 .track(1, regularTrack(0, 1, 1, 16))
                                 .bytes();
    // With 160 entries of 4 bytes behind 32 bytes of other fields, the table ends at 672, or
    // 0x2A0. A full one of 164 entries ends at 688, so entries 160 to 163 fall on the 16-byte
    // header of track 0's first record.
    result = run({dir.write("table160.d88", shortTable)});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out,
              "disk 0: \"\", media type 0x00 (2D), 2 tracks\n"
              "  warning: short-track-table track 0 at 0x2A0: track 0 starts at 0x2A0, inside the "
              "688-byte header: table entries 160 to 163 are that track's own bytes, not tracks\n"
              "  track 0 (C0 H0): 16 sectors: C0 H0 R1-16 N1 (256)\n"
              "  track 1 (C0 H1): 16 sectors: C0 H1 R1-16 N1 (256)\n");
}

// An empty file is a valid image of no disks and gives status 0, but asking it for a disk is an
// error. The system's own messages come from strerror, so the test follows the wording of the C
// library it runs with.
TEST_F(D88lsTest, ErrorsAndEmptyImages) {
    const std::string two = dir.write("two.d88", kTwoDisks);
    const std::string empty = dir.write("empty.d88", {});
    const std::string missing = dir.file("missing.d88");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{empty}, 0, empty + " holds no disk\n", ""},
        {{missing}, 1, "", "d88ls: " + missing + ": " + std::strerror(ENOENT) + "\n"},
        {{dir.path()}, 1, "", "d88ls: " + dir.path() + ": " + std::strerror(EISDIR) + "\n"},
        {{"--disk", "2", two}, 1, "", "d88ls: " + two + ": no disk 2, the image holds 2\n"},
        {{"-d", "0", empty}, 1, "", "d88ls: " + empty + ": no disk 0, the image holds 0\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.back() << result.command;
        EXPECT_EQ(result.out, c.out) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
}

TEST_F(D88lsTest, CommandLine) {
    const std::string two = dir.write("two.d88", kTwoDisks);
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this checks how the help begins and
    // leaves the rest of its text open.
    EXPECT_EQ(help.out.rfind("Usage: d88ls [OPTION]... IMAGE...\n", 0), 0u) << help.out;
    EXPECT_EQ(run({"-h"}).out, help.out);
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("d88ls ") + D88_VERSION + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the reason stderr gives
    };
    // An option that needs a number takes the next argument whatever it looks like: in the second
    // case the image's path is consumed as the number, and -1 is read as a value and not as an
    // option. The long option --h is a prefix of three names, so it can't be completed.
    const Case cases[] = {
        {{}, "d88ls: no image given"},
        {{"-d", two}, "d88ls: not a disk number: '" + two + "'"},
        {{two, "-d"}, "d88ls: option '-d' needs a disk number"},
        {{two, "--disk"}, "d88ls: option '--disk' needs a disk number"},
        {{"-d", "-1", two}, "d88ls: not a disk number: '-1'"},
        {{"--disk=1x", two}, "d88ls: not a disk number: '1x'"},
        {{"--bogus", two}, "d88ls: unknown option '--bogus'"},
        {{"-x", two}, "d88ls: unknown option '-x'"},
        {{"--disk=", two}, "d88ls: not a disk number: ''"},
        // As getopt_long says them.
        {{"--help=foo", two}, "d88ls: option '--help' doesn't allow an argument"},
        {{"--check=1", two}, "d88ls: option '--check' doesn't allow an argument"},
        {{"--version=1", two}, "d88ls: option '--version' doesn't allow an argument"},
        {{"--h", two},
         "d88ls: option '--h' is ambiguous; possibilities: '--html' '--html-dir' '--help'"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, 1) << c.message << result.command;
        EXPECT_EQ(result.out, "");
        // The reason, then where the help is: not the whole usage, which
        // would bury the reason.
        EXPECT_EQ(result.err, c.message + "\nTry 'd88ls --help' for more information.\n");
    }
    // Every way of giving the disk, and options after the image or after --.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d1", two},
                                                 {"--disk=1", two},
                                                 {"--disk", "1", two},
                                                 {two, "-d", "1"},
                                                 {"-d", "1", "--", two}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 0) << result.command;
        EXPECT_EQ(result.out, kSecondBlock) << result.command;
    }
}

TEST_F(D88lsTest, ImagesThatCannotBeReadAreErrors) {
    // A FIFO with no writer would block the open forever: it is refused
    // before. Each case is bounded by an alarm, so a hang fails.
    const std::string fifo = dir.file("fifo.d88");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // This runs in the child before the program starts. A pending alarm survives exec, and SIGALRM
    // then ends a program that hangs, so the status is not the expected 1.
    const auto bounded = [] { alarm(10); };
    const RunResult piped = runProgram(D88LS_PATH, dir.path(), {"--check", fifo}, bounded);
    EXPECT_EQ(piped.status, 1) << piped.command;
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "d88ls: " + fifo + ": not a regular file or block device\n");

    // /dev/stdin fed by a pipe names no file of its own.
    const RunResult fromPipe = runProgram(D88LS_PATH, dir.path(), {"/dev/stdin"}, [] {
        int ends[2];
        // The write end stays open in the program itself, so a read from this pipe would wait and
        // not meet an end of file. Status 125 sets a failed setup apart from the expected 1.
        if (pipe(ends) != 0 || dup2(ends[0], 0) < 0) {
            _exit(125);
        }
        alarm(10);
    });
    EXPECT_EQ(fromPipe.status, 1) << fromPipe.command;
    EXPECT_EQ(fromPipe.err, "d88ls: /dev/stdin (a pipe): images are read by position\n");

    // Reading the process's own memory from offset 0 fails with EIO.
    const RunResult failing = run({"/proc/self/mem"});
    EXPECT_EQ(failing.status, 1) << failing.command;
    EXPECT_EQ(failing.out, "");
    EXPECT_EQ(failing.err, std::string("d88ls: /proc/self/mem: ") + std::strerror(EIO) + "\n");
}

TEST_F(D88lsTest, FailedWritesToStandardOutputAreErrors) {
    const std::string two = dir.write("two.d88", kTwoDisks);
    const std::string empty = dir.write("empty.d88", {});
    const std::string full = std::string("d88ls: write error: ") + std::strerror(ENOSPC) + "\n";
    // A listing, the help, the version and the message for an empty image: even output short
    // enough to stay in a buffer until exit has to have its final flush checked.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{two}, {"--help"}, {"--version"}, {empty}}) {
        const RunResult result = runProgram(D88LS_PATH, dir.path(), args, [] {
            // Each write to /dev/full fails with ENOSPC. It takes the place of descriptor 1, so
            // there is no output to compare, only the status and standard error.
            const int descriptor = ::open("/dev/full", O_WRONLY);
            if (descriptor < 0 || dup2(descriptor, 1) < 0) {
                _exit(125);
            }
        });
        EXPECT_EQ(result.status, 1) << args[0] << result.command;
        EXPECT_EQ(result.err, full) << args[0];
    }
}

}  // namespace
