// FAT12 writing over a disk in memory, checked against mtools and
// dosfstools on the flat image and against the project's own reader.
#include <d88/d88_image.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/families.h>
#include <d88/fs/fat12_write.h>
#include <d88/fs/file_system.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

namespace fat12 = d88::fs::fat12;
using d88::fs::DiskCopy;

// A row is made in one of two ways: by fat12::format when media is set, else by mformat with the
// arguments given, followed by the changes that the two flags ask for.
struct Layout {
    const char* name;
    d88::Geometry geometry;
    const char* media;                 // formatted by fat12::format, or
    std::vector<std::string> mformat;  // made by mformat on fat.img
    bool patchSectorCount = false;
    bool townsBoot = false;  // sector 0 starts "IPL4", as FM Towns disks do
};

// The geometry is cylinders, heads, sectors a track and size code, where 2 means 512 bytes and 3
// means 1,024. It must match the media or mformat's arguments: 77 × 2 × 8 gives the 1,232 sectors
// patched in below.
const Layout kLayouts[] = {
    {"2DD by format", {80, 2, 9, 2}, "2DD", {}},
    {"2HD by format", {80, 2, 18, 2}, "2HD", {}},
    {"2HD-1.2M by format", {80, 2, 15, 2}, "2HD-1.2M", {}},
    {"2HD-1024 by format", {77, 2, 8, 3}, "2HD-1024", {}},
    {"1.44M by mformat", {80, 2, 18, 2}, nullptr, {"-f", "1440"}},
    {"720K by mformat", {80, 2, 9, 2}, nullptr, {"-f", "720"}},
    // PC-98 and FM Towns data disks.
    {"1024-byte sectors by mformat",
     {77, 2, 8, 3},
     nullptr,
     {"-t", "77", "-h", "2", "-s", "8", "-S", "3"},
     true},
    {"FM Towns by mformat",
     {77, 2, 8, 3},
     nullptr,
     {"-t", "77", "-h", "2", "-s", "8", "-S", "3"},
     true,
     true},
};

// Handed to runProgram for each tool. The first setting turns off mtools' checks of the disk's
// geometry, and the UTF-8 locale lets Japanese names pass through its arguments and listings
// unharmed.
void mtoolsEnvironment() {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
}

// The tests share helpers and one temporary directory. A disk lives in a DiskCopy; to be checked
// it is written out as a flat image for the tools or as a D88 image for the reader.
class Fat12WriteTest : public ::testing::Test {
protected:
    RunResult tool(const std::string& name, const std::vector<std::string>& args) {
        const std::string path = onPath(name);
        // The program runs with the temporary directory as its working directory, so the arguments
        // can use bare names such as fat.img.
        return runProgram(path.c_str(), dir.path(), args, mtoolsEnvironment);
    }

    bool haveTools() {
        // All four are needed: mformat makes disks, and the other three check them.
        return !onPath("mformat").empty() && !onPath("mdir").empty() && !onPath("mcopy").empty() &&
               !onPath("fsck.fat").empty();
    }

    // A blank disk of the layout, made as its row says.
    ::testing::AssertionResult blankDisk(const Layout& layout, DiskCopy* disk) {
        // Returns an AssertionResult instead of asserting here, so that the caller's ASSERT_TRUE
        // can stop the test and still show the reason.
        if (layout.media != nullptr) {
            *disk = d88::fs::diskCopyOfFlat(layout.geometry, {});
            std::string refusal;
            if (!fat12::format(*disk, {layout.media, "TESTDISK"}, &refusal)) {
                return ::testing::AssertionFailure() << "format: " << refusal;
            }
            return ::testing::AssertionSuccess();
        }
        // mformat fills in an image file that has its full size already, so one of zeros is
        // written first.
        dir.write("fat.img", Bytes(static_cast<std::size_t>(layout.geometry.imageSize()), 0));
        std::vector<std::string> args = layout.mformat;
        args.insert(args.end(), {"-i", "fat.img", "::"});
        const RunResult made = tool("mformat", args);
        if (made.status != 0) {
            return ::testing::AssertionFailure() << made.command << made.err;
        }
        Bytes flat = readFile(dir.file("fat.img"));
        if (layout.patchSectorCount) {
            // mtools 4.0.32 counts these sectors in 512-byte units; a real
            // disk's BPB says 1232.
            flat[0x13] = 1232 & 0xFF;
            // 1,232 is 0x04D0. The count is a 16-bit little-endian field, so 0xD0 goes to byte
            // 0x13 and 0x04 to 0x14.
            flat[0x14] = 1232 >> 8;
        }
        if (layout.townsBoot) {
            // Takes the place of the first four bytes only. The BPB starts at 0x0B and stays
            // whole, so the disk still has a full description of its layout.
            std::copy_n("IPL4", 4, flat.begin());
        }
        *disk = d88::fs::diskCopyOfFlat(layout.geometry, flat);
        return ::testing::AssertionSuccess();
    }

    // What the project's reader lists on the disk, opened from a D88 image.
    std::vector<std::string> readerPaths(const DiskCopy& disk, d88::fs::Volume* volume,
                                         d88::D88Image* image) {
        // The disk's own geometry is used, as the tests come here with several layouts.
        FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                      disk.geometry.sectors, disk.geometry.sizeCode);
        flat.bytes = disk.bytes;
        // The same file is written over on each call, and the image is opened from it afresh.
        // Image and volume belong to the caller, which goes on to read the files through them.
        const std::string path = dir.write("disk.d88", d88Of(flat));
        EXPECT_TRUE(image->open(path.c_str()));
        EXPECT_TRUE(image->selectDisk(0));
        std::string reason;
        EXPECT_TRUE(d88::fs::openVolume(*image, "fat12", volume, &reason)) << reason;
        std::vector<std::string> paths;
        for (const d88::fs::FileEntry& file : volume->files) {
            paths.push_back(file.path);
        }
        // The paths are sorted for comparing; volume->files keeps the order in which the reader
        // found the entries, and some tests rely on that.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // mdir, fsck.fat and mcopy against the model of what the disk holds:
    // paths to their bytes, directories to nothing.
    void checkAgainstTools(const DiskCopy& disk, const std::map<std::string, Bytes>& files,
                           const std::vector<std::string>& directories, const std::string& step) {
        // The tools get the disk's bytes as they are, since a flat image is just the sectors in
        // order.
        dir.write("fat.img", disk.bytes);
        std::vector<std::string> wanted;
        for (const auto& [path, bytes] : files) {
            wanted.push_back(path);
        }
        wanted.insert(wanted.end(), directories.begin(), directories.end());
        std::sort(wanted.begin(), wanted.end());

        // A bare listing of the whole tree, with one full path a line.
        const RunResult listed = tool("mdir", {"-/", "-b", "-i", "fat.img", "::"});
        std::vector<std::string> theirs;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            // mdir starts each path with "::/", three characters the model doesn't have, and ends
            // a directory's with a slash, which goes next.
            line = line.substr(3);
            if (!line.empty() && line.back() == '/') {
                line.pop_back();
            }
            theirs.push_back(line);
        }
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(theirs, wanted) << step << listed.command << listed.err;

        d88::D88Image image;
        d88::fs::Volume volume;
        EXPECT_EQ(readerPaths(disk, &volume, &image), wanted) << step;
        // The message after << is built only when the check fails, so findings[0] isn't touched
        // while the list is empty.
        EXPECT_TRUE(volume.findings.empty()) << step << ": " << volume.findings[0].message;

        // With -n fsck.fat changes nothing and answers no to its own questions. A status of 0
        // means that it found no errors, such as a chain that no entry owns or one shared by two
        // files.
        const RunResult checked = tool("fsck.fat", {"-n", "fat.img"});
        EXPECT_EQ(checked.status, 0) << step << checked.command << checked.out;

        for (const auto& [path, bytes] : files) {
            // Without this a failed mcopy could leave the file from the round before, and its
            // bytes would be compared instead.
            std::remove(dir.file("out").c_str());
            const RunResult copied = tool("mcopy", {"-n", "-i", "fat.img", "::" + path, "out"});
            EXPECT_EQ(copied.status, 0) << step << copied.command << copied.err;
            EXPECT_TRUE(bytesEqual(bytes, readFile(dir.file("out")))) << step << ": " << path;
        }
    }

    // One directory for the whole test: fat.img, disk.d88 and out are written again for each
    // check.
    TempDir dir;
};

d88::fs::PutRequest request(const std::string& directory, const std::string& name,
                            const Bytes& data) {
    d88::fs::PutRequest put;
    put.directory = directory;
    put.name = name;
    put.data = data;
    // A fixed date, which the test of names reads back. FAT times count seconds in twos, so an odd
    // number would not come back the same.
    put.date = {2024, 5, 17, 13, 45, 30};
    return put;
}

// Each layout: files of the sizes that meet cluster edges, long and
// Japanese names, subdirectories, then rm, mkdir and mv, each step read by
// mtools, dosfstools and the reader as the model says.
TEST_F(Fat12WriteTest, EveryLayoutAgreesWithMtoolsAfterEachStep) {
    // The layouts by mformat can't even be made without the tools, so the whole test is skipped;
    // the other tests in the fixture need none of them.
    if (!haveTools()) {
        GTEST_SKIP() << "mtools or dosfstools is not installed";
    }
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        DiskCopy disk;
        ASSERT_TRUE(blankDisk(layout, &disk));
        // The jump and the OEM name, the 11 bytes before the BPB. Compared at the end, they show
        // that no change rewrites the start of the boot sector, "IPL4" included.
        const Bytes bootStart(disk.bytes.begin(), disk.bytes.begin() + 11);
        // Two sectors a cluster for the 720K formats and one for the rest: 1,024 bytes for 2DD,
        // 512 for 2HD. It is worked out from the row's name, so renaming a row can change the
        // sizes tested.
        const std::int64_t clusterBytes =
            (layout.geometry.sizeCode == 3 ? 1024 : 512) *
            (std::string(layout.name).find("2DD") != std::string::npos ||
                     std::string(layout.name).find("720K") != std::string::npos
                 ? 2
                 : 1);
        std::map<std::string, Bytes> files;
        std::vector<std::string> directories;
        std::string refusal;

        // No cluster, one, one filled exactly and two, then a file of many clusters; after them
        // names that need a long name, two of which begin alike and so compete for one short name.
        const struct {
            const char* directory;
            const char* name;
            std::size_t size;
        } puts[] = {
            {"", "EMPTY", 0},
            {"", "ONE.BIN", 1},
            {"", "CLUSTER.BIN", static_cast<std::size_t>(clusterBytes)},
            {"", "CLUSTER1.BIN", static_cast<std::size_t>(clusterBytes + 1)},
            {"", "BIG.DAT", 200 * 1024},
            {"", "lower.txt", 10},
            {"", "A Long File Name.text", 700},
            {"", "A Long File Name 2.text", 30},
            {"", "日本語のファイル名.txt", 90},
        };
        // The seed follows from the size, so files of different sizes get different bytes and a
        // mixed-up chain shows.
        for (const auto& put : puts) {
            const Bytes data = randomBytes(put.size, static_cast<unsigned>(put.size + 7));
            ASSERT_TRUE(fat12::put(disk, request(put.directory, put.name, data), &refusal))
                << put.name << ": " << refusal;
            files[put.name] = data;
        }
        checkAgainstTools(disk, files, directories, "root puts");

        ASSERT_TRUE(fat12::makeDirectory(disk, "SUB", {2024, 1, 2, 3, 4, 6}, &refusal)) << refusal;
        // The parent has to be there already, so SUB is made first.
        ASSERT_TRUE(fat12::makeDirectory(disk, "SUB/Deeper Directory", {}, &refusal)) << refusal;
        directories = {"SUB", "SUB/Deeper Directory"};
        // Enough entries to grow the subdirectory past its first cluster.
        for (int i = 0; i < 40; ++i) {
            // Each name has 21 or 22 characters, which takes two long-name entries of 13
            // characters and the short entry. 40 × 3 entries of 32 bytes are 3,840 bytes, well
            // past one cluster in each layout.
            const std::string name = "Sub file number " + std::to_string(i) + ".txt";
            const Bytes data =
                randomBytes(static_cast<std::size_t>(100 + i), static_cast<unsigned>(i));
            ASSERT_TRUE(fat12::put(disk, request("SUB", name, data), &refusal)) << refusal;
            files["SUB/" + name] = data;
        }
        const Bytes deep = randomBytes(3000, 3);
        // The directories are given in lower case and must still be found.
        ASSERT_TRUE(fat12::put(disk, request("sub/deeper directory", "deep.dat", deep), &refusal))
            << refusal;
        // The model keeps the spelling on the disk and not the one in the request, as the listings
        // show the former.
        files["SUB/Deeper Directory/deep.dat"] = deep;
        checkAgainstTools(disk, files, directories, "mkdir and puts below");

        ASSERT_TRUE(fat12::remove(disk, "BIG.DAT", false, &refusal)) << refusal;
        ASSERT_TRUE(fat12::remove(disk, "a long file name.text", false, &refusal)) << refusal;
        files.erase("BIG.DAT");
        files.erase("A Long File Name.text");
        checkAgainstTools(disk, files, directories, "rm");

        // The old chain goes back to the free clusters, or fsck.fat finds
        // it lost.
        d88::fs::PutRequest replacing = request("", "cluster1.bin", randomBytes(20, 5));
        // The name differs from CLUSTER1.BIN in case alone, so it counts as taken until replace is
        // set.
        EXPECT_FALSE(fat12::put(disk, replacing, &refusal));
        replacing.replace = true;
        ASSERT_TRUE(fat12::put(disk, replacing, &refusal)) << refusal;
        // The replaced file takes the spelling of the new request, so its key in the model changes
        // too.
        files.erase("CLUSTER1.BIN");
        files["cluster1.bin"] = replacing.data;
        checkAgainstTools(disk, files, directories, "put --replace");

        ASSERT_TRUE(fat12::move(disk, "ONE.BIN", "Renamed one.bin", &refusal)) << refusal;
        // A change leaves no reason behind, though a rename asks first
        // whether its new name is a directory.
        EXPECT_EQ("", refusal);
        // The bytes are copied to the new key before the old one is erased; the moves below keep
        // the same order.
        files["Renamed one.bin"] = files["ONE.BIN"];
        files.erase("ONE.BIN");
        // The target is a directory that exists, so the file goes into it under its own name
        // instead of being refused as a name taken.
        ASSERT_TRUE(fat12::move(disk, "CLUSTER.BIN", "SUB", &refusal)) << refusal;
        files["SUB/CLUSTER.BIN"] = files["CLUSTER.BIN"];
        files.erase("CLUSTER.BIN");
        // Moved from SUB to the root under a new name. Its file is not touched, but its path
        // changes with the directory's.
        ASSERT_TRUE(fat12::move(disk, "SUB/Deeper Directory", "Moved Up", &refusal)) << refusal;
        files["Moved Up/deep.dat"] = files["SUB/Deeper Directory/deep.dat"];
        files.erase("SUB/Deeper Directory/deep.dat");
        directories = {"SUB", "Moved Up"};
        checkAgainstTools(disk, files, directories, "mv");

        // The true asks for the contents to go too; with false a directory is refused, as the test
        // of refusals shows.
        ASSERT_TRUE(fat12::remove(disk, "SUB", true, &refusal)) << refusal;
        for (auto it = files.begin(); it != files.end();) {
            // rfind with a start of 0 finds the prefix only at the beginning. erase returns the
            // next iterator, so the loop must not step past it again.
            it = it->first.rfind("SUB/", 0) == 0 ? files.erase(it) : std::next(it);
        }
        directories = {"Moved Up"};
        checkAgainstTools(disk, files, directories, "rm -r");
        EXPECT_TRUE(bytesEqual(bootStart, Bytes(disk.bytes.begin(), disk.bytes.begin() + 11)));
    }
}

// The names a host gives, as the disk's entries hold them.
TEST_F(Fat12WriteTest, NamesBecomeShortAndLongNamesAsMtoolsMakesThem) {
    struct Case {
        const char* name;
        const char* listed;     // as the reader lists it
        const char* shortName;  // the 8.3 name, "" when it is the listed one
    };
    // The order of the rows matters. LongFileName.txt takes LONGFI~1.TXT, so LongFileNameToo.txt
    // gets ~2, while the .doc keeps ~1 because its extension differs. A character that a short
    // name can't hold, such as the plus sign, becomes an underscore.
    const Case cases[] = {
        {"README.TXT", "README.TXT", ""},
        {"notes.txt", "notes.txt", ""},
        {"Mixed.txt", "Mixed.txt", "MIXED.TXT"},
        {"LongFileName.txt", "LongFileName.txt", "LONGFI~1.TXT"},
        {"LongFileName.doc", "LongFileName.doc", "LONGFI~1.DOC"},
        {"LongFileNameToo.txt", "LongFileNameToo.txt", "LONGFI~2.TXT"},
        {"a+b.c", "a+b.c", "A_B~1.C"},
        {"archive.tar.gz", "archive.tar.gz", "ARCHIV~1.GZ"},
        {".profile", ".profile", "PROFIL~1"},
        {"日本.TXT", "日本.TXT", ""},
        {"ｶﾀｶﾅ.BIN", "ｶﾀｶﾅ.BIN", ""},
    };
    // Formatted from no disk at all: the media gives the geometry.
    DiskCopy disk;
    std::string refusal;
    ASSERT_TRUE(fat12::format(disk, {"2HD", ""}, &refusal)) << refusal;
    // 80 × 2 × 18 sectors, taken from the media, as the DiskCopy started with no geometry.
    ASSERT_EQ(disk.sectorCount(), 2880);
    for (const Case& test : cases) {
        ASSERT_TRUE(fat12::put(disk, request("", test.name, {'x'}), &refusal))
            << test.name << ": " << refusal;
    }
    d88::D88Image image;
    d88::fs::Volume volume;
    // The sorted paths are not used: the loop below pairs each file with its row by the order of
    // the entries, which on a new disk is the order of the puts.
    readerPaths(disk, &volume, &image);
    // Stops here on a wrong count, as the checks below index both lists together.
    ASSERT_EQ(volume.files.size(), std::size(cases));
    const d88::fs::Timestamp& date = volume.files[0].date;
    EXPECT_EQ(
        std::vector<int>({date.year, date.month, date.day, date.hour, date.minute, date.second}),
        std::vector<int>({2024, 5, 17, 13, 45, 30}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(volume.files[i].path, cases[i].listed);
        EXPECT_EQ(volume.files[i].shortName, cases[i].shortName) << cases[i].name;
    }
}

// A refused call leaves every byte as it was, and says why.
TEST_F(Fat12WriteTest, RefusalsLeaveTheDiskUnchanged) {
    struct Case {
        const char* name;
        std::function<bool(DiskCopy&, std::string*)> call;
        const char* refusal;
    };
    // 2,880 × 512 bytes, the whole disk. The system area takes 33 sectors, and HELLO.TXT and DIR a
    // cluster each, so 2,845 × 512 = 1,456,640 bytes are free, the figure in the refusal.
    const Bytes big(1474560, 1);
    const Case cases[] = {
        {"name taken",
         [](DiskCopy& disk, std::string* why) {
             return fat12::put(disk, request("", "hello.txt", {'a'}), why);
         },
         "name taken: HELLO.TXT"},
        {"no room",
         [&big](DiskCopy& disk, std::string* why) {
             // Captured by reference, so big has to be declared before the cases and outlive them.
             return fat12::put(disk, request("", "BIG", big), why);
         },
         "no room: 1,456,640 bytes free, 1,474,560 needed"},
        {"a slash",
         [](DiskCopy& disk, std::string* why) {
             return fat12::put(disk, request("", "a/b", {}), why);
         },
         "can't be in a FAT name"},
        {"a control byte",
         [](DiskCopy& disk, std::string* why) {
             return fat12::put(disk, request("", "a\tb", {}), why);
         },
         "a control character"},
        {"no mapping",
         [](DiskCopy& disk, std::string* why) {
             // An emoji in UTF-8, a valid character that the disk's code page can't hold.
             return fat12::put(disk, request("", "\xF0\x9F\x98\x80.txt", {}), why);
         },
         "has no mapping in CP932"},
        {"no such directory",
         [](DiskCopy& disk, std::string* why) {
             return fat12::put(disk, request("NONE", "A", {}), why);
         },
         "no such directory: NONE"},
        {"rm of a missing file",
         [](DiskCopy& disk, std::string* why) { return fat12::remove(disk, "X", false, why); },
         "no such file: X"},
        {"rm of a directory",
         [](DiskCopy& disk, std::string* why) { return fat12::remove(disk, "DIR", false, why); },
         "DIR is a directory"},
        {"mkdir of a taken name",
         [](DiskCopy& disk, std::string* why) {
             return fat12::makeDirectory(disk, "HELLO.TXT", {}, why);
         },
         "name taken: HELLO.TXT"},
        {"mv into itself",
         [](DiskCopy& disk, std::string* why) { return fat12::move(disk, "DIR", "DIR/IN", why); },
         "into itself"},
        {"mv onto a taken name",
         [](DiskCopy& disk, std::string* why) {
             // The target is a file and not a directory, so DIR can't go into it and the name
             // counts as taken.
             return fat12::move(disk, "DIR", "hello.txt", why);
         },
         "name taken: HELLO.TXT"},
        {"full root",
         [](DiskCopy& disk, std::string* why) {
             // Stops at the first refusal. The root was filled before this call, so the first put
             // is already refused and the disk stays as it was.
             for (int i = 0;; ++i) {
                 if (!fat12::put(disk, request("", "G" + std::to_string(i), {}), why)) {
                     return false;
                 }
             }
         },
         "the directory is full"},
        {"unsound FAT sector",
         [](DiskCopy& disk, std::string* why) {
             // Sector 2 lies in the first FAT, which starts at sector 1; counted from 0 on a track
             // of 18 it is C0 H0 R3.
             disk.sound[2] = false;
             return fat12::put(disk, request("", "A", {}), why);
         },
         "a FAT sector can't be read whole: C0 H0 R3"},
        {"unsound directory sector",
         [](DiskCopy& disk, std::string* why) {
             // The root directory starts at sector 1 + 2 × 9 = 19, which is the second sector of
             // head 1: C0 H1 R2.
             disk.sound[19] = false;
             return fat12::put(disk, request("", "A", {}), why);
         },
         "a directory sector can't be read whole: C0 H1 R2"},
        {"too long a name",
         [](DiskCopy& disk, std::string* why) {
             // One character past the limit, so the length is what is refused and not the
             // characters.
             return fat12::put(disk, request("", std::string(256, 'a'), {}), why);
         },
         "longer than a FAT long name's 255 characters"},
        {"a name ending in a dot",
         [](DiskCopy& disk, std::string* why) {
             return fat12::put(disk, request("", "name.", {}), why);
         },
         "can't end with a dot"},
        {"unknown media",
         [](DiskCopy& disk, std::string* why) {
             return fat12::format(disk, {"2Q", ""}, why);
         },
         "no FAT12 layout for media 2Q"},
    };
    for (const Case& test : cases) {
        // Each case starts from a new disk with one file and one directory, the names that the
        // cases collide with.
        DiskCopy disk = d88::fs::diskCopyOfFlat({80, 2, 18, 2}, {});
        std::string refusal;
        ASSERT_TRUE(fat12::format(disk, {"2HD", ""}, &refusal)) << refusal;
        ASSERT_TRUE(fat12::put(disk, request("", "HELLO.TXT", {'h'}), &refusal)) << refusal;
        ASSERT_TRUE(fat12::makeDirectory(disk, "DIR", {}, &refusal)) << refusal;
        // The full-root case fills it first: compare with the disk as
        // its last accepted call left it.
        DiskCopy before = disk;
        // The call works on a copy, and before keeps the bytes to compare with.
        DiskCopy working = disk;
        refusal.clear();
        if (std::string(test.name) == "full root") {
            // The put in the condition does the work, and the loop ends when one is refused. Empty
            // files take no cluster, so it is the root's entries that run out and not the space.
            for (int i = 0; fat12::put(working, request("", "F" + std::to_string(i), {}), nullptr);
                 ++i) {
            }
            before = working;
        }
        EXPECT_FALSE(test.call(working, &refusal)) << test.name;
        // A part of the message is enough, as some refusals name the character or the file around
        // it.
        EXPECT_NE(refusal.find(test.refusal), std::string::npos) << test.name << ": " << refusal;
        EXPECT_TRUE(bytesEqual(before.bytes, working.bytes)) << test.name;
    }
}

// A cluster with an unsound sector is never taken, nor its sector written.
TEST_F(Fat12WriteTest, UnsoundSectorsAreNeverAllocated) {
    DiskCopy disk = d88::fs::diskCopyOfFlat({80, 2, 18, 2}, {});
    std::string refusal;
    ASSERT_TRUE(fat12::format(disk, {"2HD", ""}, &refusal)) << refusal;
    // Clusters 2 and 4 (sectors 33 and 35).
    disk.sound[33] = false;
    // The data area starts at sector 33 with cluster 2, and a cluster is one sector here, so
    // cluster n is sector 31 + n.
    disk.sound[35] = false;
    // A pattern that neither the format nor the put would leave there, so a write to the sector
    // would show.
    std::fill_n(disk.sector(33), 512, 0xAB);
    const Bytes data = randomBytes(3 * 512, 9);
    ASSERT_TRUE(fat12::put(disk, request("", "FILE.BIN", data), &refusal)) << refusal;
    d88::D88Image image;
    d88::fs::Volume volume;
    readerPaths(disk, &volume, &image);
    ASSERT_EQ(volume.files.size(), 1u);
    // Three clusters are needed and 2 and 4 are passed over, so the chain runs 3, 5, 6 and the
    // file lies in pieces.
    EXPECT_EQ(volume.files[0].clusters, (std::vector<std::int64_t>{3, 5, 6}));
    EXPECT_EQ(disk.sector(33)[0], 0xAB);
    Bytes got;
    ASSERT_TRUE(d88::fs::readFile(volume, volume.files[0], &got));
    EXPECT_TRUE(bytesEqual(data, got));
}

// Changes a to z only. The bytes of a UTF-8 character above 0x7F are outside that range, so
// Japanese names stay as they are.
std::string upperCase(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// Random sequences of put, rm, mkdir and mv against a model of the files
// expected, on every format layout: after each step the reader lists the
// model with its bytes and finds nothing wrong, and a refused step is one
// the model refuses too, leaving the disk as it was.
TEST_F(Fat12WriteTest, RandomStepsKeepTheDiskAsTheModelSays) {
    // Mixed.Case and MIXED.CASE differ in case alone, so each can find its name held by the other.
    const std::vector<std::string> names = {"A.TXT",
                                            "notes.txt",
                                            "Mixed.Case",
                                            "MIXED.CASE",
                                            "A Long File Name.text",
                                            "日本語のファイル名.txt",
                                            "x",
                                            "data.bin.bak",
                                            "ｶﾀｶﾅ.BIN"};
    // None of these is also in names, so a put never meets a directory of its name, and a move's
    // target is never a directory that the file would go into.
    const std::vector<std::string> directoryNames = {"DIR", "Long Directory", "漢字"};
    for (const Layout& layout : kLayouts) {
        // Layouts by mformat are left out, so this test runs without the tools installed.
        if (layout.media == nullptr) {
            continue;
        }
        SCOPED_TRACE(layout.name);
        DiskCopy disk;
        ASSERT_TRUE(blankDisk(layout, &disk));
        std::map<std::string, Bytes> files;
        // The root is the empty string, so that it can be picked like any other directory; it is
        // skipped wherever paths are listed.
        std::set<std::string> directories = {""};
        std::mt19937 random(20240517);
        const auto pick = [&random](std::size_t count) {
            // The bounds are inclusive. count must be at least 1, as count - 1 would wrap round to
            // a huge number.
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        // A path in the root has no leading slash, as the reader lists it.
        const auto join = [](const std::string& directory, const std::string& name) {
            return directory.empty() ? name : directory + "/" + name;
        };
        // The listed path that takes name in directory, "" for none.
        const auto holder = [&](const std::string& directory, const std::string& name) {
            // Whole paths are compared without regard to case, since two names that differ only in
            // case are one name on the disk.
            const std::string wanted = upperCase(join(directory, name));
            for (const auto& [path, bytes] : files) {
                if (upperCase(path) == wanted) {
                    return path;
                }
            }
            for (const std::string& path : directories) {
                if (!path.empty() && upperCase(path) == wanted) {
                    return path;
                }
            }
            return std::string();
        };
        // A put has fewer than 5,000 bytes, so 120 of them take at most 120 × 5,120 = 614,400
        // bytes in clusters, while 2DD has 730,112. That is why the model has no rule for a full
        // disk.
        for (int step = 0; step < 120; ++step) {
            // A set can't be indexed, so its paths are copied to a vector to pick from.
            const std::vector<std::string> allDirectories(directories.begin(), directories.end());
            const std::string directory = allDirectories[pick(allDirectories.size())];
            const DiskCopy before = disk;
            std::string refusal;
            std::string what;
            bool expected = false;
            bool accepted = false;
            // Half of the steps are puts. A branch whose other condition fails falls through to a
            // later one: a mkdir picked for a nested directory becomes an rm if there are files,
            // or else another step.
            const std::size_t operation = pick(10);
            if (operation < 5) {
                const std::string name = names[pick(names.size())];
                d88::fs::PutRequest put = request(
                    directory, name,
                    randomBytes(pick(4) == 0 ? 0 : pick(5000), static_cast<unsigned>(step)));
                put.replace = pick(2) == 0;
                // Looked up before the put, while the model still shows what was there.
                const std::string taken = holder(directory, name);
                // replace helps against a file only; a directory of that name would still be
                // refused.
                expected = taken.empty() || (put.replace && files.count(taken) != 0);
                what = "put " + join(directory, name);
                accepted = fat12::put(disk, put, &refusal);
                if (accepted) {
                    // The path on the disk may be spelled differently from the new one, so it goes
                    // first. When nothing was there the key is empty and the erase does nothing.
                    files.erase(taken);
                    files[join(directory, name)] = put.data;
                }
            } else if (operation < 7 && directory.find('/') == std::string::npos) {
                // Only the root or a directory directly in it gets here, as the condition wants no
                // slash in the path, so the tree has at most two levels of directories.
                const std::string name = directoryNames[pick(directoryNames.size())];
                expected = holder(directory, name).empty();
                what = "mkdir " + join(directory, name);
                accepted = fat12::makeDirectory(disk, join(directory, name), {}, &refusal);
                if (accepted) {
                    directories.insert(join(directory, name));
                }
            } else if (operation < 8 && !files.empty()) {
                auto file = files.begin();
                std::advance(file, static_cast<std::ptrdiff_t>(pick(files.size())));
                // A copy of the path, still needed after the erase to name the step.
                const std::string path = file->first;
                expected = true;
                what = "rm " + path;
                accepted = fat12::remove(disk, path, false, &refusal);
                if (accepted) {
                    files.erase(path);
                }
            } else if (operation < 9 && allDirectories.size() > 1 && !directory.empty()) {
                expected = true;
                what = "rm -r " + directory;
                accepted = fat12::remove(disk, directory, true, &refusal);
                if (accepted) {
                    // The slash belongs to the prefix: without it a directory whose name merely
                    // begins the same way would lose its files too.
                    for (auto it = files.begin(); it != files.end();) {
                        it = it->first.rfind(directory + "/", 0) == 0 ? files.erase(it)
                                                                      : std::next(it);
                    }
                    for (auto it = directories.begin(); it != directories.end();) {
                        // The directory itself goes along with those below it. The root is never
                        // among them, as this branch asks for a directory that isn't empty.
                        it = *it == directory || it->rfind(directory + "/", 0) == 0
                                 ? directories.erase(it)
                                 : std::next(it);
                    }
                }
            } else if (!files.empty()) {
                auto file = files.begin();
                std::advance(file, static_cast<std::ptrdiff_t>(pick(files.size())));
                const std::string from = file->first;
                const std::string name = names[pick(names.size())];
                const std::string taken = holder(directory, name);
                // A file may be renamed onto its own path or to another case of it, but not onto a
                // different file.
                expected = taken.empty() || taken == from;
                what = "mv " + from + " " + join(directory, name);
                accepted = fat12::move(disk, from, join(directory, name), &refusal);
                if (accepted) {
                    // Copied before the erase, which ends the iterator's life.
                    const Bytes data = file->second;
                    files.erase(from);
                    files[join(directory, name)] = data;
                }
            } else {
                // Nothing to rename, so nothing changed and there is nothing to check.
                continue;
            }
            // The model must agree both ways: a change wrongly accepted fails here as well as one
            // wrongly refused.
            ASSERT_EQ(accepted, expected) << "step " << step << ": " << what << ": " << refusal;
            if (!accepted) {
                ASSERT_TRUE(bytesEqual(before.bytes, disk.bytes)) << what;
                // The bytes are the same as after the last step, which was checked then.
                continue;
            }
            d88::D88Image image;
            d88::fs::Volume volume;
            std::vector<std::string> wanted;
            for (const auto& [path, bytes] : files) {
                wanted.push_back(path);
            }
            for (const std::string& path : directories) {
                if (!path.empty()) {
                    wanted.push_back(path);
                }
            }
            std::sort(wanted.begin(), wanted.end());
            ASSERT_EQ(readerPaths(disk, &volume, &image), wanted)
                << "step " << step << ": " << what;
            ASSERT_TRUE(volume.findings.empty())
                << "step " << step << ": " << what << ": " << volume.findings[0].message;
            for (const d88::fs::FileEntry& entry : volume.files) {
                if (!entry.isDirectory) {
                    Bytes got;
                    ASSERT_TRUE(d88::fs::readFile(volume, entry, &got));
                    // The lookup finds an entry for each file, since the listing was just found
                    // equal to the model's.
                    ASSERT_TRUE(bytesEqual(files[entry.path], got)) << what << ": " << entry.path;
                }
            }
        }
    }
}

// Each media's BPB as its DOS formats it, the label in the BPB and as the
// root's first entry, and the FAT's first entry holding the media byte.
TEST_F(Fat12WriteTest, FormatWritesEachMediasBpbAndLabel) {
    struct Case {
        const char* media;
        int bytesPerSector, sectorsPerCluster, rootEntries, sectors, mediaByte, sectorsPerFat;
    };
    // The sector counts are those of the geometries: 80 × 2 × 9 = 1,440, 80 × 2 × 18 = 2,880, 80 ×
    // 2 × 15 = 2,400 and 77 × 2 × 8 = 1,232.
    const Case cases[] = {
        {"2DD", 512, 2, 112, 1440, 0xF9, 3},
        {"2HD", 512, 1, 224, 2880, 0xF0, 9},
        {"2HD-1.2M", 512, 1, 224, 2400, 0xF9, 7},
        {"2HD-1024", 1024, 1, 192, 1232, 0xFE, 2},
    };
    for (const Case& test : cases) {
        DiskCopy disk;
        std::string refusal;
        ASSERT_TRUE(fat12::format(disk, {test.media, "my disk"}, &refusal)) << refusal;
        // Points into the disk's bytes, so it holds as long as the disk isn't formatted again.
        const std::uint8_t* boot = disk.sector(0);
        EXPECT_EQ(d88::readLe16(boot + 0x0B), test.bytesPerSector) << test.media;
        EXPECT_EQ(boot[0x0D], test.sectorsPerCluster) << test.media;
        // One reserved sector, the boot sector itself, which puts the first FAT at sector 1; the
        // sector numbers below build on this and on the two FATs.
        EXPECT_EQ(d88::readLe16(boot + 0x0E), 1) << test.media;
        EXPECT_EQ(boot[0x10], 2) << test.media;
        EXPECT_EQ(d88::readLe16(boot + 0x11), test.rootEntries) << test.media;
        EXPECT_EQ(d88::readLe16(boot + 0x13), test.sectors) << test.media;
        EXPECT_EQ(boot[0x15], test.mediaByte) << test.media;
        EXPECT_EQ(d88::readLe16(boot + 0x16), test.sectorsPerFat) << test.media;
        // Eleven bytes, in capitals and filled with spaces, as an entry in the directory holds a
        // name.
        EXPECT_EQ(std::string(boot + 0x2B, boot + 0x36), "MY DISK    ") << test.media;
        for (int copy = 0; copy < 2; ++copy) {
            // The second FAT follows the first directly: on 2HD they start at sectors 1 and 10.
            const std::uint8_t* fat = disk.sector(1 + copy * test.sectorsPerFat);
            // The first two 12-bit entries share three bytes. They stand for no cluster: the first
            // holds the media byte with its upper bits set, the second is all ones.
            EXPECT_EQ(Bytes(fat, fat + 3),
                      (Bytes{static_cast<std::uint8_t>(test.mediaByte), 0xFF, 0xFF}))
                << test.media;
        }
        // The root comes right after both FATs: sector 1 + 2 × 3 = 7 on 2DD, 19 on 2HD.
        const std::uint8_t* label = disk.sector(1 + 2 * test.sectorsPerFat);
        EXPECT_EQ(std::string(label, label + 11), "MY DISK    ") << test.media;
        // The attribute of a volume label, which sets this entry apart from a file's.
        EXPECT_EQ(label[11], 0x08) << test.media;
    }
}

// As MS-DOS allocates: the lowest free cluster first, even one freed
// behind the last allocated.
TEST_F(Fat12WriteTest, AllocationTakesTheLowestFreeCluster) {
    DiskCopy disk;
    std::string refusal;
    ASSERT_TRUE(fat12::format(disk, {"2HD-1024", ""}, &refusal)) << refusal;
    // A cluster is 1,024 bytes here, so A, B and C take clusters 2, 3 and 4, one each.
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(fat12::put(disk, request("", name, Bytes(1024, 1)), &refusal)) << refusal;
    }
    ASSERT_TRUE(fat12::remove(disk, "A", false, &refusal)) << refusal;
    ASSERT_TRUE(fat12::put(disk, request("", "D", Bytes(2048, 2)), &refusal)) << refusal;
    d88::D88Image image;
    d88::fs::Volume volume;
    readerPaths(disk, &volume, &image);
    std::map<std::string, std::vector<std::int64_t>> clusters;
    for (const d88::fs::FileEntry& file : volume.files) {
        clusters[file.path] = file.clusters;
    }
    EXPECT_EQ(clusters["B"], (std::vector<std::int64_t>{3}));
    // D needs two: it takes 2, which A left, and then 5, the first one after C. B between them
    // keeps its cluster.
    EXPECT_EQ(clusters["D"], (std::vector<std::int64_t>{2, 5}));
}

// A damaged directory may hold two entries of one name: each remove takes
// the first of them still there, as a walk of the directory meets them.
TEST_F(Fat12WriteTest, EntriesOfOneNameGoInTheDirectorysOrder) {
    DiskCopy disk;
    std::string refusal;
    ASSERT_TRUE(fat12::format(disk, {"2HD-1024", ""}, &refusal)) << refusal;
    ASSERT_TRUE(fat12::put(disk, request("", "ONE.TXT", Bytes(1024, 1)), &refusal)) << refusal;
    ASSERT_TRUE(fat12::put(disk, request("", "TWO.TXT", Bytes(2048, 2)), &refusal)) << refusal;
    // The name as the directory holds it: eight bytes and three, filled with spaces, without the
    // dot. The files' bytes are all 1 or 2, so the search can't stop in their data.
    const std::string two = "TWO     TXT";
    const auto found = std::search(disk.bytes.begin(), disk.bytes.end(), two.begin(), two.end());
    ASSERT_NE(found, disk.bytes.end());
    // Only the first three letters differ between the names, so this turns the second entry into
    // another ONE.TXT and leaves its chain alone.
    std::copy_n("ONE", 3, found);

    // One removal is tried on a copy, so that the disk keeps both entries for removeAll below.
    DiskCopy once = disk;
    ASSERT_TRUE(fat12::remove(once, "one.txt", false, &refusal)) << refusal;
    d88::D88Image image;
    d88::fs::Volume volume;
    ASSERT_EQ(readerPaths(once, &volume, &image), std::vector<std::string>{"ONE.TXT"});
    // ONE.TXT was put first and had cluster 2. The entry left is the former TWO.TXT with its two
    // clusters, so the first entry was the one removed.
    EXPECT_EQ(volume.files[0].clusters, (std::vector<std::int64_t>{3, 4}));

    // The name is given twice, once in each case, and each takes one entry: the second must skip
    // the entry that the first has already removed in the same change.
    ASSERT_TRUE(fat12::removeAll(disk, {"ONE.TXT", "one.txt"}, false, &refusal)) << refusal;
    d88::D88Image emptied;
    EXPECT_TRUE(readerPaths(disk, &volume, &emptied).empty());
    // Each cluster is free again, so both chains were released and not just the one of the first
    // entry.
    EXPECT_EQ(volume.freeClusters, static_cast<std::int64_t>(volume.allocated.size()));
}

// A long name put again in the change that frees it takes the short name
// it frees; one put beside it takes the next.
TEST_F(Fat12WriteTest, AReplacedLongNameKeepsItsShortName) {
    // putBefore decides whether the name to be replaced is already on the disk or comes from an
    // earlier request in the same putAll.
    struct Case {
        const char* what;
        bool putBefore;  // the first put in a change of its own
        std::vector<std::string> names;
        const char* wanted;  // the short name of the file replaced last
    };
    const Case cases[] = {
        {"replaced in a later change", true, {"LongFileName.txt"}, "LONGFI~1.TXT"},
        {"put and replaced in one change",
         false,
         {"LongFileName.txt", "LongFileName.txt"},
         "LONGFI~1.TXT"},
        {"a second long name in the change",
         true,
         {"LongFileName.txt", "LongFileNameToo.txt"},
         "LONGFI~2.TXT"},
    };
    for (const Case& test : cases) {
        DiskCopy disk;
        std::string refusal;
        ASSERT_TRUE(fat12::format(disk, {"2HD", ""}, &refusal)) << refusal;
        if (test.putBefore) {
            ASSERT_TRUE(fat12::put(disk, request("", "LongFileName.txt", {'a'}), &refusal))
                << refusal;
        }
        std::vector<d88::fs::PutRequest> requests;
        for (const std::string& name : test.names) {
            requests.push_back(request("", name, {'b'}));
            // Set on each request, even where no file of that name is there yet; replace allows a
            // replacement but doesn't ask for one.
            requests.back().replace = true;
        }
        // All requests form one change, so a later one has to see the names that earlier ones took
        // or freed before anything is read back from the disk.
        ASSERT_TRUE(fat12::putAll(disk, requests, &refusal)) << test.what << ": " << refusal;
        d88::D88Image image;
        d88::fs::Volume volume;
        readerPaths(disk, &volume, &image);
        ASSERT_FALSE(volume.files.empty()) << test.what;
        // The last file in the directory's order is the one put last, since each earlier row
        // leaves a single file or puts the new one after it.
        EXPECT_EQ(volume.files.back().shortName, test.wanted) << test.what;
    }
}

// One change that fills a directory past its clusters grows it again and
// again, each growth after the last: every file put lies in it.
TEST_F(Fat12WriteTest, ADirectoryGrowsAsOneChangeFillsIt) {
    DiskCopy disk;
    std::string refusal;
    // This media has one sector of 512 bytes to a cluster, so a directory grows after few entries.
    ASSERT_TRUE(fat12::format(disk, {"2HD-1.2M", ""}, &refusal)) << refusal;
    ASSERT_TRUE(fat12::makeDirectory(disk, "SUB", {2024, 5, 17, 13, 45, 30}, &refusal)) << refusal;
    // 16 entries fill a cluster of 512 bytes: 50 files and the "." and ".."
    // entries take four.
    std::vector<d88::fs::PutRequest> requests;
    // Each file has its own seed, so bytes found under a wrong name would show.
    for (int i = 0; i < 50; ++i) {
        requests.push_back(request("SUB", "F" + std::to_string(i) + ".BIN",
                                   randomBytes(100, static_cast<std::uint32_t>(i + 1))));
    }
    // With 52 entries the directory goes from one cluster to four within this call, so a growth
    // has to start from the end that the one before it made.
    ASSERT_TRUE(fat12::putAll(disk, requests, &refusal)) << refusal;
    d88::D88Image image;
    d88::fs::Volume volume;
    const std::vector<std::string> paths = readerPaths(disk, &volume, &image);
    EXPECT_TRUE(volume.findings.empty()) << volume.findings[0].message;
    // One more than the files, for SUB itself; the reader doesn't list the "." and ".." entries.
    ASSERT_EQ(paths.size(), requests.size() + 1);
    for (const d88::fs::PutRequest& put : requests) {
        const auto file = std::find_if(
            volume.files.begin(), volume.files.end(),
            [&put](const d88::fs::FileEntry& entry) { return entry.path == "SUB/" + put.name; });
        // Stops before the iterator is used, as a file lost in the growth would leave it at the
        // end.
        ASSERT_NE(file, volume.files.end()) << put.name;
        Bytes bytes;
        ASSERT_TRUE(d88::fs::readFile(volume, *file, &bytes));
        EXPECT_TRUE(bytesEqual(bytes, put.data)) << put.name;
    }
}

}  // namespace
