// Runs the real d88make on flat images made here and by independent tools
// (mtools, MAME's floptool), and reads what it writes back with d88raw,
// d88ls and those tools.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

namespace {

// The tests share one pattern: a flat image is written to dir, make() wraps it as a D88 image,
// tool() runs another program on the result, and contents() reads back what that program wrote.
// Each runs inside dir, so bare file names are enough and an unexpected file shows up in its
// listing.
class D88makeTest : public ::testing::Test {
protected:
    RunResult make(const std::vector<std::string>& args) {
        return runProgram(D88MAKE_PATH, dir.path(), args);
    }
    RunResult tool(const char* path, const std::vector<std::string>& args) {
        return runProgram(path, dir.path(), args);
    }
    Bytes contents(const std::string& name) { return readFile(dir.file(name)); }

    TempDir dir;
};

// Every layout a flat image's size names: d88make, then d88raw, gives the
// flat image back, and the check finds nothing.
TEST_F(D88makeTest, EveryLayoutRoundTrips) {
    struct Case {
        std::size_t size;
        const char* geometry;  // as d88raw infers and prints it
        const char* media;
    };
    // The size is the product of the geometry, with nothing added for headers: 77 cylinders * 2
    // heads * 26 sectors * 256 bytes = 1,025,024. No two layouts share a size, so the size alone
    // can choose the geometry and the media type.
    const Case cases[] = {
        {327680, "40 cylinders, 2 heads, 16 sectors of 256 bytes", "0x00 (2D)"},
        {655360, "80 cylinders, 2 heads, 16 sectors of 256 bytes", "0x10 (2DD)"},
        {737280, "80 cylinders, 2 heads, 9 sectors of 512 bytes", "0x10 (2DD)"},
        {1228800, "80 cylinders, 2 heads, 15 sectors of 512 bytes", "0x20 (2HD)"},
        {1261568, "77 cylinders, 2 heads, 8 sectors of 1024 bytes", "0x20 (2HD)"},
        {1474560, "80 cylinders, 2 heads, 18 sectors of 512 bytes", "0x20 (2HD)"},
        {1025024, "77 cylinders, 2 heads, 26 sectors of 256 bytes", "0x20 (2HD)"},
        {163840, "40 cylinders, 1 head, 16 sectors of 256 bytes", "0x30 (1D)"},
    };
    for (const Case& c : cases) {
        // Random data let the comparison notice sectors that were swapped or written twice, which
        // a uniform fill would hide.
        const Bytes flat = randomBytes(c.size, static_cast<unsigned>(c.size));
        dir.write("disk.img", flat);
        // The output comes first and the flat image second. Neither a geometry nor a media type is
        // given, so both have to come from the size.
        const RunResult made = make({"-n", "ROUND", "disk.d88", "disk.img"});
        ASSERT_EQ(made.status, 0) << c.size << made.command << made.err;
        EXPECT_EQ(made.out + made.err, "") << c.size;
        const RunResult back = tool(D88RAW_PATH, {"disk.d88", "back.img"});
        EXPECT_EQ(back.status, 0) << c.size << back.command;
        // d88raw gets no geometry either. It works it out from the sectors in the D88 image, so
        // this line also checks the layout that d88make wrote.
        EXPECT_EQ(back.err, std::string("d88raw: disk.d88: ") + c.geometry + "\n");
        EXPECT_TRUE(bytesEqual(flat, contents("back.img"))) << c.size;
        const RunResult check = tool(D88LS_PATH, {"--check", "disk.d88"});
        EXPECT_EQ(check.status, 0) << c.size << "\n" << check.out;
        const RunResult listing = tool(D88LS_PATH, {"disk.d88"});
        // Only the start of the line is compared, up to the media type. The track count and what
        // may follow it are left open.
        EXPECT_EQ(listing.out.rfind(std::string("disk 0: \"ROUND\", media type ") + c.media, 0), 0u)
            << listing.out;
    }
}

TEST_F(D88makeTest, BlankDisksAndTheirAttributes) {
    // With no flat image and no options, the disk is 40 cylinders, 2 heads and 16 sectors of 256
    // bytes, 327,680 bytes in all, filled with 0xE5.
    const RunResult blank = make({"blank.d88"});
    EXPECT_EQ(blank.status, 0) << blank.command;
    EXPECT_EQ(tool(D88RAW_PATH, {"blank.d88", "blank.img"}).status, 0);
    EXPECT_TRUE(bytesEqual(Bytes(327680, 0xE5), contents("blank.img")));

    // 2DD by its media's name, 80 cylinders of 9 sectors of 512 bytes.
    const RunResult odd = make(
        {"--media", "2DD", "-g", "80x2x9x512", "--fill=0", "--fm", "--write-protect", "odd.d88"});
    EXPECT_EQ(odd.status, 0) << odd.command << odd.err;
    const RunResult listing = tool(D88LS_PATH, {"odd.d88"});
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // exactly two lines are compared: the disk's, with its 80 * 2 = 160 tracks and the write
    // protection, and the first track's, with its FM mark.
    EXPECT_EQ(listing.out.substr(0, listing.out.find('\n', listing.out.find('\n') + 1)),
              "disk 0: \"\", media type 0x10 (2DD), 160 tracks, write-protected\n"
              "  track 0 (C0 H0): 9 sectors: C0 H0 R1-9 N2 (512) FM");
    EXPECT_EQ(tool(D88RAW_PATH, {"-g", "80x2x9x512", "odd.d88", "odd.img"}).status, 0);
    EXPECT_TRUE(bytesEqual(Bytes(737280, 0), contents("odd.img")));
}

// The options hold for every geometry, named by a FLAT's size or given,
// one head or two, up to 32 KiB sectors; the sectors come back whole.
TEST_F(D88makeTest, OptionsHoldForEveryGeometry) {
    struct Case {
        std::vector<std::string> options;
        const char* geometry;
        std::size_t flatSize;  // 0 for a blank disk
        std::string firstLine;
    };
    // Where no media type is given, one head makes the disk 1D, and the two-headed case here is
    // 2D. Where one is given, it wins over the type that the geometry or the flat image's size
    // would choose, as in the last case: 327,680 bytes keep their 80 tracks but become 2DD. The
    // first name has exactly 16 letters, the longest allowed.
    const Case cases[] = {
        {{"-n", "SIXTEEN-LETTERS!", "--media", "1DD"},
         "3x1x5x256",
         3840,
         "disk 0: \"SIXTEEN-LETTERS!\", media type 0x40 (1DD), 3 tracks"},
        {{"-g", "3x1x5x256"}, "3x1x5x256", 3840, "disk 0: \"\", media type 0x30 (1D), 3 tracks"},
        {{"--media", "2HD"}, "10x2x3x256", 0, "disk 0: \"\", media type 0x20 (2HD), 20 tracks"},
        {{}, "2x2x2x32768", 262144, "disk 0: \"\", media type 0x00 (2D), 4 tracks"},
        {{"--media", "1D"}, "40x1x16x256", 163840, "disk 0: \"\", media type 0x30 (1D), 40 tracks"},
        {{"--media", "2DD"}, "", 327680, "disk 0: \"\", media type 0x10 (2DD), 80 tracks"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string geometry = c.geometry;
        // An empty geometry means that the flat image's size has to name the layout, so no -g is
        // passed.
        if (!geometry.empty()) {
            args.insert(args.end(), {"-g", geometry});
        }
        args.push_back("disk.d88");
        // The flat size of each geometry must be its exact product, or d88make refuses it: 3 * 1 *
        // 5 * 256 = 3840 and 2 * 2 * 2 * 32768 = 262,144.
        const Bytes flat = c.flatSize == 0 ? Bytes() : randomBytes(c.flatSize, 5);
        if (c.flatSize != 0) {
            args.push_back(dir.write("disk.img", flat));
        }
        const RunResult made = make(args);
        ASSERT_EQ(made.status, 0) << made.command << made.err;
        const RunResult listing = tool(D88LS_PATH, {"disk.d88"});
        EXPECT_EQ(listing.out.substr(0, listing.out.find('\n')), c.firstLine) << made.command;
        if (c.flatSize != 0) {
            std::vector<std::string> back = {"disk.d88", "back.img"};
            // d88raw gets the same geometry as d88make did. Without one, it is left to infer the
            // layout.
            if (!geometry.empty()) {
                back.insert(back.begin(), {"-g", geometry});
            }
            const RunResult raw = tool(D88RAW_PATH, back);
            EXPECT_EQ(raw.status, 0) << raw.command << raw.err;
            EXPECT_TRUE(bytesEqual(flat, contents("back.img"))) << made.command;
        }
    }
}

// A signal that ends d88make mid-write takes its temporary file with it;
// SIGKILL, which can't be caught, shows that there was one to take.
TEST_F(D88makeTest, ASignalLeavesNoTemporaryFile) {
    // An empty path means that strace can't be used, and the test is skipped, not failed.
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to send the signal at a chosen write";
    }
    struct Case {
        const char* signal;
        std::size_t leftBehind;
    };
    // strace delivers the signal at the second write call, so the image has to be large enough to
    // need more than one. LeakSanitizer doesn't work under ptrace, so its leak check is turned off
    // for builds that have it.
    for (const Case& c : {Case{"SIGTERM", 0}, Case{"SIGINT", 0}, Case{"SIGKILL", 1}}) {
        // Each signal gets a directory of its own, so the file that SIGKILL leaves behind can't be
        // counted in another case.
        TempDir work;
        // d88make writes nothing but the image: at its second write the
        // temporary file holds a part of it.
        const RunResult killed = runProgram(
            strace.c_str(), work.path(),
            {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
             "trace=write", "-e", std::string("inject=write:signal=") + c.signal + ":when=2",
             D88MAKE_PATH, "-g", "40x2x16x256", "disk.d88"});
        EXPECT_NE(killed.status, 0) << killed.command;
        // The count alone tells the cases apart: a handled signal leaves the directory empty,
        // while SIGKILL leaves the one temporary file, whose name the test doesn't need to know.
        EXPECT_EQ(entries(work.path()).size(), c.leftBehind) << c.signal << killed.command;
        // The final name must be absent even after SIGKILL: a partly written image must not appear
        // under it.
        EXPECT_EQ(entries(work.path()).count("disk.d88"), 0u) << c.signal;
    }
}

// "-" is standard output, as for d88raw: the same bytes the file gets, and
// no file of that name.
TEST_F(D88makeTest, DashWritesStandardOutput) {
    dir.write("disk.img", randomBytes(163840, 3));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> inputs;
    };
    // One disk is wrapped from a flat image, whose 163,840 bytes name the layout, and one is
    // blank. The two ways of making an image are both tried with a dash.
    const Case cases[] = {
        {{"-n", "PIPED"}, {"disk.img"}},
        {{"-g", "3x1x5x256", "--fill=0x4E"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> toFile = c.options;
        toFile.push_back("file.d88");
        // The flat image has to come after the output's name, so the inputs are appended last,
        // here and for the dash below.
        toFile.insert(toFile.end(), c.inputs.begin(), c.inputs.end());
        const RunResult made = make(toFile);
        ASSERT_EQ(made.status, 0) << made.command << made.err;
        std::vector<std::string> toOutput = c.options;
        toOutput.push_back("-");
        toOutput.insert(toOutput.end(), c.inputs.begin(), c.inputs.end());
        const RunResult piped = make(toOutput);
        EXPECT_EQ(piped.status, 0) << piped.command << piped.err;
        EXPECT_EQ(piped.err, "") << piped.command;
        EXPECT_TRUE(bytesEqual(contents("file.d88"), Bytes(piped.out.begin(), piped.out.end())))
            << piped.command;
        // The exact set of names shows that no file called - and no temporary file was left in the
        // directory.
        EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.img", "file.d88"}))
            << piped.command;
    }
}

TEST_F(D88makeTest, RefusesWithoutTouchingOut) {
    const Bytes old = {'o', 'l', 'd'};
    // 1000 bytes match no layout, while the 327,680 bytes of 2d.img do. That second file is good
    // input for the cases that must fail for another reason, such as a wrong geometry or a surplus
    // argument.
    dir.write("odd.img", Bytes(1000, 1));
    dir.write("2d.img", Bytes(327680, 2));
    ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // The cases cover each stage at which d88make can refuse: the arguments, the opening of the
    // flat image, and its size. Where a geometry is given, the size must match it exactly, too
    // long being as wrong as too short. Naming the flat image as the output is refused as well,
    // since writing it would destroy the input.
    const Case cases[] = {
        {{"OUT", "odd.img"},
         "d88make: odd.img: 1000 bytes is the size of no layout d88make knows; give --geometry"},
        {{"-g", "80x2x16x256", "OUT", "2d.img"},
         "d88make: 2d.img: 327680 bytes, not the 655360 of 80 cylinders, 2 heads, 16 sectors of "
         "256 bytes; give --geometry"},
        // Longer than the geometry: refused, not cut to it.
        {{"-g", "40x1x16x256", "OUT", "2d.img"},
         "d88make: 2d.img: 327680 bytes, not the 163840 of 40 cylinders, 1 head, 16 sectors of "
         "256 bytes; give --geometry"},
        {{"-n", "SEVENTEEN-LETTERS", "OUT"},
         "d88make: a name of at most 16 bytes, not 'SEVENTEEN-LETTERS'"},
        {{"OUT", "missing.img"}, "d88make: missing.img: " + std::string(std::strerror(ENOENT))},
        {{"OUT", "directory"}, "d88make: directory: " + std::string(std::strerror(EISDIR))},
        {{"2d.img", "2d.img"}, "d88make: 2d.img: is the flat image; not written"},
        {{"--media", "3D", "OUT"}, "d88make: not a media type: '3D' (2D, 2DD, 2HD, 1D or 1DD)"},
        {{"-g", "0x2x16x256", "OUT"},
         "d88make: not a geometry: '0x2x16x256' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 "
         "sectors, a size of 128 to 32768 bytes)"},
        {{}, "d88make: no output file given"},
        {{"OUT", "2d.img", "extra"}, "d88make: too many arguments"},
    };
    for (const Case& c : cases) {
        // OUT is written anew for each case, so damage done by one can't be blamed on the next.
        dir.write("OUT", old);
        const RunResult result = make(c.args);
        EXPECT_EQ(result.status, 1) << result.command;
        // Only the first line is compared, because a hint about the usage may follow the reason.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine) << result.command;
        EXPECT_EQ(contents("OUT"), old) << result.command;
        EXPECT_TRUE(bytesEqual(Bytes(327680, 2), contents("2d.img")));
        // No name may be added, which rules out temporary files, and missing.img must not have
        // been created by the attempt to read it.
        EXPECT_EQ(entries(dir.path()),
                  (std::set<std::string>{"OUT", "odd.img", "2d.img", "directory"}))
            << result.command;
    }
    // A FIFO has no size to name a layout, and opening it would wait for a
    // writer: it is refused at once.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The alarm is set in the child and outlives exec, so a d88make that waits on the FIFO is
    // killed after 10 seconds and fails the status check.
    const RunResult fifo = runProgram(D88MAKE_PATH, dir.path(), {"OUT", "fifo"}, [] { alarm(10); });
    EXPECT_EQ(fifo.status, 1) << fifo.command;
    EXPECT_EQ(fifo.err, "d88make: fifo: not a regular file\n");
    EXPECT_EQ(contents("OUT"), old);
}

// MAME's floptool reads what d88make writes as the flat image it came from.
TEST_F(D88makeTest, FloptoolReadsTheSectorsBack) {
    // onPath gives an empty string for a program that is not installed, and the test is then
    // skipped.
    const std::string floptool = onPath("floptool");
    if (floptool.empty()) {
        GTEST_SKIP() << "floptool (mame-tools) is not installed";
    }
    // 327,680 bytes is the 2D layout, the format that floptool is asked to convert to.
    const Bytes flat = randomBytes(327680, 2);
    dir.write("disk.2d", flat);
    ASSERT_EQ(make({"disk.d88", "disk.2d"}).status, 0);
    const RunResult converted =
        tool(floptool.c_str(), {"flopconvert", "d88", "2d", "disk.d88", "theirs.2d"});
    ASSERT_EQ(converted.status, 0) << converted.command << converted.err;
    EXPECT_TRUE(bytesEqual(flat, contents("theirs.2d")));
}

// A FAT12 disk made by mtools on a flat file, wrapped by d88make and
// unwrapped by d88raw, is still the disk mtools lists.
TEST_F(D88makeTest, MtoolsDisksSurviveTheRoundTrip) {
    const std::string mformat = onPath("mformat");
    const std::string mcopy = onPath("mcopy");
    const std::string mdir = onPath("mdir");
    if (mformat.empty() || mcopy.empty() || mdir.empty()) {
        GTEST_SKIP() << "mtools is not installed";
    }
    // The sizes are in KiB: 720 gives 737,280 bytes and 1440 gives 1,474,560. Both are layouts
    // that d88make knows by size, with 9 and 18 sectors of 512 bytes, so no geometry is needed on
    // the way there or back.
    for (const char* format : {"720", "1440"}) {
        // The file is emptied first, so the second format doesn't start from the first one's
        // image.
        dir.write("fat.img", Bytes());
        dir.write("HELLO.TXT", Bytes{'h', 'i', '\n'});
        ASSERT_EQ(tool(mformat.c_str(), {"-C", "-f", format, "-i", "fat.img", "::"}).status, 0);
        ASSERT_EQ(tool(mcopy.c_str(), {"-i", "fat.img", "HELLO.TXT", "::HELLO.TXT"}).status, 0);
        const RunResult made = make({"fat.d88", "fat.img"});
        ASSERT_EQ(made.status, 0) << made.command << made.err;
        ASSERT_EQ(tool(D88RAW_PATH, {"fat.d88", "back.img"}).status, 0);
        EXPECT_TRUE(bytesEqual(contents("fat.img"), contents("back.img"))) << format;
        // The listing is taken from the unwrapped copy, not from the original, so mtools has to
        // find its file system in what came back.
        const RunResult listed = tool(mdir.c_str(), {"-b", "-i", "back.img", "::"});
        EXPECT_EQ(listed.status, 0) << listed.command << listed.err;
        EXPECT_NE(listed.out.find("HELLO.TXT"), std::string::npos) << listed.out;
    }
}

}  // namespace
