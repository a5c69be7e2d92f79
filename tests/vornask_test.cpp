// Runs the real vornask in a fresh directory and checks its output streams,
// exit status and every file it leaves, byte for byte.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "test_support.h"

namespace {

// The program reads and writes by names relative to workDir. inChild is the hook for changes that
// must touch only the child, such as closing a descriptor or lowering a limit. It has the same
// process ID as the program that follows it, which the test with a stale temporary file relies on.
RunResult runVornask(const std::string& workDir, const std::vector<std::string>& args,
                     const std::function<void()>& inChild = {}) {
    return runProgram(VORNASK_PATH, workDir, args, inChild);
}

void redirect(int descriptor, const char* path, int flags) {
    const int opened = ::open(path, flags);
    if (opened < 0 || dup2(opened, descriptor) < 0) {
        // Status 125 lies outside the 0, 1 and 2 that the tests expect, so a failed setup shows up
        // as a failed status check. _exit also leaves alone the stdio buffers and exit handlers
        // copied from the test process.
        _exit(125);
    }
    ::close(opened);
}

// The order matters: index i here is also index i in completeFiles() and in every list given to
// expectFiles().
const char* const kNames[] = {"PROG", "MUS00", "MUS01", "MUS02", "MUS03"};
// A run prints all five lines even when rows fail, so the tests of incomplete runs compare with
// this same text.
const std::string kProgress =
    "cutting ... PROG\ncutting ... MUS00\ncutting ... MUS01\ncutting ... MUS02\ncutting ... "
    "MUS03\n";

// Changes only the count that each record states and adds no records. Nine records given a count
// of 16 make a track that promises seven sectors it lacks.
std::vector<SectorRecord> withCount(std::vector<SectorRecord> records, std::int32_t count) {
    for (SectorRecord& record : records) {
        record.sectorCount = count;
    }
    return records;
}

// Joins sectors first to last, both included, at 256 bytes each: R1 to R9 give 9 * 256 = 2304
// bytes.
Bytes sectors(std::int32_t c, std::int32_t h, std::int32_t first, std::int32_t last) {
    Bytes all;
    for (std::int32_t r = first; r <= last; ++r) {
        const Bytes one = sectorData(c, h, r, 256);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// What each file holds when its run is complete.
std::vector<Bytes> completeFiles() {
    // A track's number is 2 * C + H, so PROG comes from tracks 35 to 38: 4 * 16 * 256 = 16384
    // bytes. The music files all come from track 45 and hold 2304, 512, 256 and 256 bytes. Sectors
    // 14 to 16 of that track go into no file.
    return {concat({sectors(17, 1, 1, 16), sectors(18, 0, 1, 16), sectors(18, 1, 1, 16),
                    sectors(19, 0, 1, 16)}),
            sectors(22, 1, 1, 9), sectors(22, 1, 10, 11), sectors(22, 1, 12, 12),
            sectors(22, 1, 13, 13)};
}

// wanted needs five entries, since it is indexed without a check. The checks are EXPECTs, so one
// bad file doesn't hide the state of the others.
void expectFiles(const std::string& dir, const std::vector<Bytes>& wanted, const char* label) {
    for (std::size_t i = 0; i < 5; ++i) {
        // Tells a missing file from an empty one. Some cases want a file that exists and holds no
        // bytes, which the comparison alone could not tell from a missing one.
        bool ok = false;
        const Bytes got = readFile(dir + "/" + kNames[i], &ok);
        EXPECT_TRUE(ok) << label << ": " << kNames[i] << " missing";
        EXPECT_TRUE(bytesEqual(wanted[i], got)) << label << ": " << kNames[i];
    }
}

class VornaskTest : public ::testing::Test {
protected:
    // Every image made here has the same name, so a test that needs two at once must write the
    // second under another name.
    std::string image(const Bytes& bytes) { return inputs.write("image.d88", bytes); }
    RunResult run(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
        return runVornask(work.path(), args, inChild);
    }
    // Old files under every name, so that a test sees which ones were replaced.
    void writeOldFiles() {
        for (const char* name : kNames) {
            work.write(name, kOld);
        }
    }

    // At 100 bytes it matches neither an empty output nor a complete one, the smallest of which
    // has 256 bytes.
    const Bytes kOld = Bytes(100, 'O');

    // Images stay out of the work directory, so entries(work.path()) shows just what the test put
    // there and what the program left.
    TempDir inputs;
    TempDir work;
};

TEST_F(VornaskTest, FullImageGivesFiveExactFiles) {
    DiskBuilder disk = regular2dDisk();
    // Sectors bigger than 256 bytes give only their first 256, and a track's
    // records need not be in sector order.
    std::vector<SectorRecord> cylinder18 = regularTrack(18, 0, 1, 16);
    for (SectorRecord& record : cylinder18) {
        // Bytes 256 to 299 become 0xAB. Copying whole sectors would put them into PROG and shift
        // all that follows.
        record.data.resize(300, 0xAB);
    }
    std::vector<SectorRecord> cylinder22 = regularTrack(22, 1, 1, 16);
    // Record i holds sector i + 1, so this swaps R1 with R16 and the next line swaps R10 with R13.
    // Cutting by position instead of by sector number would put R16 at the start of MUS00 and R13
    // at the start of MUS01.
    std::swap(cylinder22[0], cylinder22[15]);
    std::swap(cylinder22[9], cylinder22[12]);
    disk.track(36, cylinder18).track(45, cylinder22);
    const RunResult result = run({image(disk.bytes())});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "full image");
    // Comparing the whole set of names also catches a temporary file left behind.
    EXPECT_EQ(entries(work.path()), std::set<std::string>(std::begin(kNames), std::end(kNames)));
}

TEST_F(VornaskTest, ClosedStandardInputIsNoConcern) {
    // The system hands out the lowest free descriptor, so with 0 closed the image itself may be
    // opened as descriptor 0, which must count as a valid one.
    const RunResult result = run({image(regular2dDisk().bytes())}, [] { ::close(0); });
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "standard input closed");
}

TEST_F(VornaskTest, WrongArgumentCountShowsUsage) {
    const std::string path = image(regular2dDisk().bytes());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{path, path}}) {
        // The two-argument case names a readable image twice, so only the count can be the reason
        // for refusing, and it must be checked before any output is created.
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 1) << args.size() << result.command;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: vornask [d88file]\n");
        EXPECT_TRUE(entries(work.path()).empty());
    }
}

TEST_F(VornaskTest, ImageThatCannotBeOpenedIsReportedInShiftJis) {
    // Written as byte values, the expected text doesn't depend on the encoding of this source file
    // or on the locale.
    const unsigned char message[] = {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B, 0x82, 0xF0,
                                     0x83, 0x49, 0x81, 0x5B, 0x83, 0x76, 0x83, 0x93, 0x82, 0xC5,
                                     0x82, 0xAB, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x2E, 0x0A};
    // The second path is a directory. Opening one for reading succeeds on Linux, so a check of
    // open's result alone would not refuse it.
    for (const std::string& path : {inputs.file("missing.d88"), inputs.path()}) {
        const RunResult result = run({path});
        EXPECT_EQ(result.status, 1) << path << result.command;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(std::begin(message), std::end(message)));
        EXPECT_TRUE(entries(work.path()).empty());
    }
}

TEST_F(VornaskTest, IncompleteRunsWriteWhatWasFoundAndSaySo) {
    struct Case {
        const char* name;
        Bytes image;
        // An empty entry stands for a file that exists with no bytes: in a fresh directory a row
        // that finds nothing still creates its file.
        std::vector<Bytes> files;
        std::string warnings;  // in the order of the rows
    };
    const std::vector<Bytes> full = completeFiles();
    // Rebuilds one track of a regular disk without the given sector and leaves the other tracks as
    // they were.
    auto without = [](std::int32_t track, std::int32_t missingSector) {
        std::vector<SectorRecord> records;
        for (const SectorRecord& record : regularTrack(track / 2, track % 2, 1, 16)) {
            if (record.r != missingSector) {
                records.push_back(record);
            }
        }
        return regular2dDisk().track(track, records).bytes();
    };
    std::vector<SectorRecord> shortSector = regularTrack(17, 1, 1, 16);
    // Index 4 is R5 of track 35, the fifth sector of PROG. PROG then ends after R1 to R4, 4 * 256
    // = 1024 bytes: the 100 bytes of the short sector are not used, nor is anything after it.
    shortSector[4].data.resize(100);
    // Track 45 holds R1 to R9 but promises 16, and is the last of its disk.
    // The next disk's header reads as R10 of C22 H1 at its start and as R11
    // in its track table: a walk that went on would take them for disk 0's.
    DiskBuilder runsOn;
    // Tracks 35 to 38 are all that PROG needs, so in this case only the music files from MUS01 on
    // come up short.
    for (std::int32_t track = 35; track <= 38; ++track) {
        runsOn.track(track, regularTrack(track / 2, track % 2, 1, 16));
    }
    runsOn.track(45, withCount(regularTrack(22, 1, 1, 9), 16));
    DiskBuilder next;
    // Laid out as a sector header: C22 H1 R10 N1, a count of 16 in little-endian order and, in the
    // last two bytes, a data size of 0x0100 = 256.
    const std::uint8_t recordTen[16] = {22, 1, 10, 1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01};
    // These bytes open the second disk, right where a tenth record of track 45 would start. Its
    // header and data would take 16 + 256 = 272 bytes. Track table entry 60 lies at 32 + 4 * 60 =
    // 272 too, so the false R11 set below sits exactly where the walk would look next.
    for (std::int32_t i = 0; i < 16; ++i) {
        next.headerByte(i, recordTen[i]);
    }
    // C22 H1 R11 N1, count 16, 256 bytes of data, as table entries 60 to 63.
    next.trackOffset(60, 0x010B0116u)
        .trackOffset(61, 16)
        .trackOffset(62, 0)
        .trackOffset(63, 0x01000000u);
    // A file ends at its first gap, and a gap in one row doesn't harm the others. Without track
    // 37, PROG keeps tracks 35 and 36, 2 * 4096 = 8192 bytes, although track 38 is there. Without
    // R11, MUS01 keeps R10 while MUS02 and MUS03 are complete. The 687-byte file is one byte short
    // of a disk header.
    const Case cases[] = {
        {"track 45 promising sectors its disk does not hold",
         concat({runsOn.bytes(), next.bytes()}),
         {full[0], full[1], {}, {}, {}},
         "vornask: MUS01: only 0 of 512 bytes found\n"
         "vornask: MUS02: only 0 of 256 bytes found\n"
         "vornask: MUS03: only 0 of 256 bytes found\n"},
        {"a file shorter than a disk header",
         Bytes(687, 0x55),
         {{}, {}, {}, {}, {}},
         "vornask: PROG: only 0 of 16384 bytes found\n"
         "vornask: MUS00: only 0 of 2304 bytes found\n"
         "vornask: MUS01: only 0 of 512 bytes found\n"
         "vornask: MUS02: only 0 of 256 bytes found\n"
         "vornask: MUS03: only 0 of 256 bytes found\n"},
        {"sector 11 of track 45 missing",
         without(45, 11),
         {full[0], full[1], sectors(22, 1, 10, 10), full[3], full[4]},
         "vornask: MUS01: only 256 of 512 bytes found\n"},
        {"track 37 absent",
         regular2dDisk().trackOffset(37, 0).bytes(),
         {Bytes(full[0].begin(), full[0].begin() + 8192), full[1], full[2], full[3], full[4]},
         "vornask: PROG: only 8192 of 16384 bytes found\n"},
        // Each music file holds nothing of PROG, although the buffer does.
        {"track 45 absent",
         regular2dDisk().trackOffset(45, 0).bytes(),
         {full[0], {}, {}, {}, {}},
         "vornask: MUS00: only 0 of 2304 bytes found\n"
         "vornask: MUS01: only 0 of 512 bytes found\n"
         "vornask: MUS02: only 0 of 256 bytes found\n"
         "vornask: MUS03: only 0 of 256 bytes found\n"},
        {"a short sector in PROG",
         regular2dDisk().track(35, shortSector).bytes(),
         {Bytes(full[0].begin(), full[0].begin() + 1024), full[1], full[2], full[3], full[4]},
         "vornask: PROG: only 1024 of 16384 bytes found\n"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that an empty file was made by this run and nothing is
        // kept from the case before.
        TempDir dir;
        const RunResult result = runVornask(dir.path(), {image(c.image)});
        // Status 2 means that the rows ran and something was lost; status 1 is for runs refused
        // before the first row.
        EXPECT_EQ(result.status, 2) << c.name << result.command;
        EXPECT_EQ(result.out, kProgress) << c.name;
        EXPECT_EQ(result.err, c.warnings) << c.name;
        expectFiles(dir.path(), c.files, c.name);
    }
}

TEST_F(VornaskTest, NothingFoundReplacesNothingAndTheImageIsNeverReplaced) {
    // A text file holds no disk: every existing file stays.
    writeOldFiles();
    // With old files in place, a row that finds nothing keeps the old one and says so. In an empty
    // directory the same row would leave an empty file.
    const RunResult text = run({image(Bytes(100, 't'))});
    EXPECT_EQ(text.status, 2) << text.command;
    EXPECT_EQ(text.err,
              "vornask: PROG: only 0 of 16384 bytes found; PROG kept\n"
              "vornask: MUS00: only 0 of 2304 bytes found; MUS00 kept\n"
              "vornask: MUS01: only 0 of 512 bytes found; MUS01 kept\n"
              "vornask: MUS02: only 0 of 256 bytes found; MUS02 kept\n"
              "vornask: MUS03: only 0 of 256 bytes found; MUS03 kept\n");
    expectFiles(work.path(), std::vector<Bytes>(5, kOld), "a text file");

    // The image copied to PROG, and a link named MUS01 to it: neither is
    // replaced, and the other rows are written.
    const Bytes disk = regular2dDisk().bytes();
    work.write("PROG", disk);
    // symlink fails if the name exists, so the old MUS01 has to go first.
    ASSERT_EQ(unlink(work.file("MUS01").c_str()), 0);
    ASSERT_EQ(symlink("PROG", work.file("MUS01").c_str()), 0);
    // The relative name is resolved in the work directory, so the image and the first output are
    // one file. MUS01 reaches that file under another name, so comparing path strings would not be
    // enough to spot it.
    const RunResult own = run({"PROG"});
    EXPECT_EQ(own.status, 2) << own.command;
    EXPECT_EQ(own.out, kProgress);
    EXPECT_EQ(own.err,
              "vornask: PROG: is the image being read; not replaced\n"
              "vornask: MUS01: is the image being read; not replaced\n");
    EXPECT_TRUE(bytesEqual(disk, readFile(work.file("PROG"))));
    const std::vector<Bytes> full = completeFiles();
    EXPECT_TRUE(bytesEqual(full[1], readFile(work.file("MUS00"))));
    EXPECT_TRUE(bytesEqual(full[4], readFile(work.file("MUS03"))));
}

TEST_F(VornaskTest, ExistingOutputFilesAreReplaced) {
    for (const char* name : kNames) {
        // Longer than the largest output, 16384 bytes, so writing over the old file without
        // cutting it would leave a tail of 0xCC.
        work.write(name, Bytes(20000, 0xCC));
    }
    const RunResult result = run({image(regular2dDisk().bytes())});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "replaced");
    EXPECT_EQ(entries(work.path()).size(), 5u);
}

TEST_F(VornaskTest, OutputThatCannotBeWrittenIsReportedAndTheRestGoOn) {
    // A directory under an output's name can't be replaced by a file, which makes just this row
    // fail.
    ASSERT_EQ(mkdir(work.file("MUS01").c_str(), 0755), 0);
    const RunResult result = run({image(regular2dDisk().bytes())});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, std::string("vornask: MUS01: ") + std::strerror(EISDIR) + "\n");
    const std::vector<Bytes> full = completeFiles();
    // Index 2 is MUS01, here a directory, so expectFiles() can't be used.
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_TRUE(bytesEqual(full[i], readFile(work.file(kNames[i])))) << kNames[i];
    }
    // No temporary file is left behind.
    EXPECT_EQ(entries(work.path()), std::set<std::string>(std::begin(kNames), std::end(kNames)));
}

TEST_F(VornaskTest, ImagesThatCannotBeReadByPositionAreRefused) {
    const unsigned char message[] = {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B, 0x82, 0xF0,
                                     0x83, 0x49, 0x81, 0x5B, 0x83, 0x76, 0x83, 0x93, 0x82, 0xC5,
                                     0x82, 0xAB, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x2E, 0x0A};
    // A header with no tracks is enough, because these images are refused before any content
    // counts. It is also small enough for a pipe to hold without a reader.
    const Bytes header = DiskBuilder().bytes();
    const std::string fifo = inputs.file("fifo.d88");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> inChild;
    };
    // A pending alarm survives exec, so a program that hangs on the FIFO or reads /dev/zero
    // without end is killed by SIGALRM after ten seconds and fails the status check.
    const Case cases[] = {
        {"a pipe as standard input", "/dev/stdin",
         [&header] {
             int ends[2];
             // The header is written before the program starts. The read end is still open here,
             // so the write succeeds, and dup2 then makes that end the program's standard input.
             if (pipe(ends) != 0 || write(ends[1], header.data(), header.size()) < 0 ||
                 dup2(ends[0], 0) < 0) {
                 _exit(125);
             }
             ::close(ends[1]);
         }},
        // Held open for writing too, so that opening it for reading returns.
        {"a FIFO", fifo, [&fifo] { redirect(3, fifo.c_str(), O_RDWR); }},
        // With no writer, opening it would wait forever: it is refused first.
        {"a FIFO with no writer", fifo, [] { alarm(10); }},
        {"a character device", "/dev/zero", [] { alarm(10); }},
    };
    for (const Case& c : cases) {
        writeOldFiles();
        const RunResult result = run({c.path}, c.inChild);
        EXPECT_EQ(result.status, 1) << c.name << result.command;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, std::string(std::begin(message), std::end(message))) << c.name;
        expectFiles(work.path(), std::vector<Bytes>(5, kOld), c.name);
    }
}

TEST_F(VornaskTest, ReadErrorsKeepTheFilesTheyWouldHaveCut) {
    // Reading the process's own memory from offset 0 fails with EIO: the scan
    // meets the error, so the disk is unknown and no file is touched.
    writeOldFiles();
    // "self" is resolved by the program, so it opens its own memory. Opening succeeds and only
    // reading fails, hence status 2 with all progress lines rather than the refusal with status 1.
    const RunResult result = run({"/proc/self/mem"});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.out, kProgress);
    std::string wanted;
    for (const char* name : kNames) {
        wanted += std::string("vornask: ") + name +
                  ": can't read /proc/self/mem: " + std::strerror(EIO) + "\n";
    }
    EXPECT_EQ(result.err, wanted);
    expectFiles(work.path(), std::vector<Bytes>(5, kOld), "scan error");
    EXPECT_EQ(entries(work.path()).size(), 5u);
}

TEST_F(VornaskTest, InjectedReadErrorsFailTheirRunsOnly) {
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to inject read errors";
    }
    // The same resolved path goes to the program, to the injection and into the expected message,
    // so the three agree even if the temporary directory is reached through a link.
    const std::string path = std::filesystem::canonical(image(regular2dDisk().bytes())).string();
    const std::vector<Bytes> full = completeFiles();
    const std::string eio = std::string(": can't read ") + path + ": " + std::strerror(EIO) + "\n";
    struct Case {
        const char* name;
        int failingRead;  // counted among the reads of the image alone
        std::vector<Bytes> files;
        std::string err;
        std::string image = "";  // the full image when empty
    };
    // Reads of the image: the scan's two headers, the selection's, then one
    // window that holds all five runs. A run whose read failed leaves the
    // next run to read the window anew.
    // An image that ends after R10 of track 45: after PROG's error, MUS00
    // reads the window anew, and MUS01 meets the end of the file there,
    // which is no error.
    DiskBuilder endsEarly;
    // Tracks 35 to 44 are complete; track 45 is added last with R1 to R10 and a stated count of
    // 16, so the file ends where R11 should begin.
    for (std::int32_t track = 35; track <= 44; ++track) {
        endsEarly.track(track, regularTrack(track / 2, track % 2, 1, 16));
    }
    std::vector<SectorRecord> lastTrack = regularTrack(22, 1, 1, 10);
    for (SectorRecord& record : lastTrack) {
        record.sectorCount = 16;
    }
    const std::string endsPath =
        std::filesystem::canonical(inputs.write("ends.d88", endsEarly.track(45, lastTrack).bytes()))
            .string();
    const std::string endsEio =
        std::string(": can't read ") + endsPath + ": " + std::strerror(EIO) + "\n";
    // Failing read 3 loses the disk, so every row reports the error and keeps its file. Failing
    // read 4 hits only PROG's window. In the last case MUS01 still finds R10 and is replaced with
    // 256 bytes, while MUS02 and MUS03 find nothing and are kept.
    const Case cases[] = {
        {"the selection", 3, std::vector<Bytes>(5, kOld),
         "vornask: PROG" + eio + "vornask: MUS00" + eio + "vornask: MUS01" + eio +
             "vornask: MUS02" + eio + "vornask: MUS03" + eio},
        {"the run of PROG", 4, {kOld, full[1], full[2], full[3], full[4]}, "vornask: PROG" + eio},
        {"the run of PROG, then the end of the file",
         4,
         {kOld, full[1], sectors(22, 1, 10, 10), kOld, kOld},
         "vornask: PROG" + endsEio + "vornask: MUS01: only 256 of 512 bytes found\n" +
             "vornask: MUS02: only 0 of 256 bytes found; MUS02 kept\n" +
             "vornask: MUS03: only 0 of 256 bytes found; MUS03 kept\n",
         endsPath},
    };
    for (const Case& c : cases) {
        writeOldFiles();
        const std::string& imagePath = c.image.empty() ? path : c.image;
        // The program started is strace, which runs vornask and passes on its exit status, so the
        // checks below read as for a direct run.
        const RunResult result =
            runProgram(strace.c_str(), work.path(),
                       withReadError(imagePath, c.failingRead, {VORNASK_PATH, imagePath}));
        EXPECT_EQ(result.status, 2) << c.name << result.command;
        EXPECT_EQ(result.out, kProgress) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        expectFiles(work.path(), c.files, c.name);
        EXPECT_EQ(entries(work.path()).size(), 5u) << c.name;
    }
}

TEST_F(VornaskTest, FailedWritesKeepTheOldFileAndNameTheReason) {
    const std::string path = image(regular2dDisk().bytes());
    const std::vector<Bytes> full = completeFiles();

    // PROG, 16,384 bytes, passes the 8 KiB limit; the music files don't.
    writeOldFiles();
    RunResult result = run({path}, [] {
        // The limit is set in the child, so the test process keeps its own. Passing it raises
        // SIGXFSZ, which by default ends a process; the test wants the write to fail with EFBIG
        // and the remaining rows to run.
        const rlimit limit{8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(125);
        }
    });
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.err, std::string("vornask: PROG: ") + std::strerror(EFBIG) + "\n");
    // PROG still holds its old 100 bytes although its new content was partly written, so that
    // content must not go straight into the old file.
    expectFiles(work.path(), {kOld, full[1], full[2], full[3], full[4]}, "file-size limit");
    EXPECT_EQ(entries(work.path()).size(), 5u);

    // A working directory removed under the program: nothing can be created.
    TempDir gone;
    const std::string goneDir = gone.path();
    // The child removes its own current directory. Linux allows this when it is empty, and
    // creating a file there then fails with ENOENT, which each row must report.
    result = runVornask(goneDir, {path}, [goneDir] { rmdir(goneDir.c_str()); });
    EXPECT_EQ(result.status, 2) << result.command;
    std::string wanted;
    for (const char* name : kNames) {
        wanted += std::string("vornask: ") + name +
                  ": can't create a file in the current directory: " + std::strerror(ENOENT) + "\n";
    }
    EXPECT_EQ(result.err, wanted);
}

TEST_F(VornaskTest, AnotherRunsTemporaryFileIsLeftAlone) {
    // The name this run would try first, already taken: a run that died
    // with the same process ID left it.
    const RunResult result = run({image(regular2dDisk().bytes())}, [] {
        // exec keeps the process ID, so getpid() here gives the number that the program will use
        // in its own temporary name.
        const std::string stale = ".PROG." + std::to_string(getpid()) + "-0.tmp";
        const int descriptor = ::open(stale.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (descriptor < 0 || write(descriptor, "STALE", 5) != 5) {
            _exit(125);
        }
        ::close(descriptor);
    });
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "stale temporary file");
    const std::set<std::string> names = entries(work.path());
    // Five outputs and the stale file. The run must have moved on to another temporary name and
    // cleaned up after itself.
    ASSERT_EQ(names.size(), 6u);
    for (const std::string& name : names) {
        if (name[0] == '.') {
            EXPECT_EQ(asText(readFile(work.file(name))), "STALE") << name;
        }
    }
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    // Keeps the permission bits and drops the file type. A file that can't be examined gives 0,
    // which matches none of the modes expected below.
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST_F(VornaskTest, FilesTheUserMayNotWriteAreKept) {
    // The program runs as an ordinary user: the work directory is open to it
    // and the image readable.
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(inputs.path().c_str(), 0755), 0);
    const std::string path = image(regular2dDisk().bytes());
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Root passes permission checks, so under root the program runs as an unprivileged user and
    // the files are given to that user. Otherwise the current user serves.
    const uid_t user = runningAsRoot() ? kUnprivilegedId : getuid();
    const gid_t group = runningAsRoot() ? kUnprivilegedId : getgid();
    // The mode is set last: a file already set to 0444 could not be written by an ordinary user.
    auto own = [&](const char* name, mode_t mode) {
        work.write(name, kOld);
        ASSERT_EQ(chown(work.file(name).c_str(), user, group), 0);
        ASSERT_EQ(chmod(work.file(name).c_str(), mode), 0);
    };
    own("MUS00", 0600);
    // The directory is writable, so renaming a new file over this one would succeed. Keeping it
    // takes a check of the file's own permission.
    own("MUS01", 0444);
    // Another user's file, which the user may not write either; only root
    // can make one.
    const bool othersFile = runningAsRoot();
    if (othersFile) {
        work.write("MUS02", kOld);
        ASSERT_EQ(chmod(work.file("MUS02").c_str(), 0644), 0);
    }
    const RunResult result = run({path}, [] {
        // A new file gets 0666 & ~027 = 0640, while MUS00 must keep its 0600 whatever the umask.
        umask(027);
        dropPrivileges();
    });
    EXPECT_EQ(result.status, 2) << result.command;
    const std::string denied = std::string(": ") + std::strerror(EACCES) + "\n";
    EXPECT_EQ(result.err,
              "vornask: MUS01" + denied + (othersFile ? "vornask: MUS02" + denied : ""));
    const std::vector<Bytes> full = completeFiles();
    expectFiles(work.path(), {full[0], full[1], kOld, othersFile ? kOld : full[3], full[4]},
                "permissions");
    EXPECT_EQ(modeOf(work.file("PROG")), 0640u) << "new: 0666 less the umask";
    EXPECT_EQ(modeOf(work.file("MUS00")), 0600u) << "replaced: the old file's mode";
    EXPECT_EQ(modeOf(work.file("MUS01")), 0444u);
    EXPECT_EQ(entries(work.path()).size(), 5u);

    // A directory the user may not write, although PROG in it may be written:
    // the message says that it is the directory.
    TempDir locked;
    locked.write("PROG", kOld);
    ASSERT_EQ(chmod(locked.file("PROG").c_str(), 0666), 0);
    // Under root the directory belongs to root, so 0755 already shuts out the unprivileged user.
    // Otherwise the user owns it and must lose the write bit, hence 0555.
    ASSERT_EQ(chmod(locked.path().c_str(), runningAsRoot() ? 0755 : 0555), 0);
    const RunResult lockedResult = runVornask(locked.path(), {path}, dropPrivileges);
    // Write permission comes back before the checks, so that the directory can be emptied and
    // removed even if one fails.
    ASSERT_EQ(chmod(locked.path().c_str(), 0755), 0);
    EXPECT_EQ(lockedResult.status, 2) << lockedResult.command;
    // Only the first line is compared, as later rows add their own messages. With no newline at
    // all, npos + 1 wraps to 0 and the empty string fails the check.
    EXPECT_EQ(lockedResult.err.substr(0, lockedResult.err.find('\n') + 1),
              std::string("vornask: PROG: can't replace it: the directory is not writable (") +
                  std::strerror(EACCES) + ")\n");
    EXPECT_TRUE(bytesEqual(kOld, readFile(locked.file("PROG"))));
}

TEST_F(VornaskTest, StandardOutputThatFailsIsReported) {
    const std::string path = image(regular2dDisk().bytes());
    struct Case {
        const char* name;
        std::function<void()> inChild;
        int error;
    };
    // The streams fail in different ways: /dev/full refuses the data, a closed descriptor is
    // invalid, and a pipe without a reader raises SIGPIPE, which must not end the run before it
    // can report EPIPE.
    const Case cases[] = {
        {"/dev/full", [] { redirect(1, "/dev/full", O_WRONLY); }, ENOSPC},
        {"closed", [] { ::close(1); }, EBADF},
        {"a pipe nobody reads",
         [] {
             int ends[2];
             // Descriptor 1 becomes the write end, and both originals are closed after it. A read
             // end left open in the child would count as a reader, and writing would succeed.
             if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) {
                 _exit(125);
             }
             ::close(ends[0]);
             ::close(ends[1]);
         },
         EPIPE},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case shows that this very run made the files.
        TempDir dir;
        const RunResult result = runVornask(dir.path(), {path}, c.inChild);
        EXPECT_EQ(result.status, 2) << c.name << result.command;
        EXPECT_EQ(result.err, std::string("vornask: write error: ") + std::strerror(c.error) + "\n")
            << c.name;
        // Every row runs whatever stdout does, and no file takes its place.
        expectFiles(dir.path(), completeFiles(), c.name);
        EXPECT_EQ(entries(dir.path()).size(), 5u) << c.name;
    }
}

TEST_F(VornaskTest, MessagesStayInOrderWithTheProgressLines) {
    const Bytes disk = regular2dDisk().trackOffset(45, 0).bytes();
    // Standard error joins standard output, so result.out records the order of arrival. Progress
    // lines still waiting in a buffer when a message is written would appear after it, so they
    // must be flushed first.
    const RunResult result = run({image(disk)}, [] { dup2(1, 2); });
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.out,
              "cutting ... PROG\n"
              "cutting ... MUS00\nvornask: MUS00: only 0 of 2304 bytes found\n"
              "cutting ... MUS01\nvornask: MUS01: only 0 of 512 bytes found\n"
              "cutting ... MUS02\nvornask: MUS02: only 0 of 256 bytes found\n"
              "cutting ... MUS03\nvornask: MUS03: only 0 of 256 bytes found\n");
}

}  // namespace
