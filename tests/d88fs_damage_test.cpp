// Runs the real d88fs on disks built in code with one fault each, to see that
// ls, ls --json, cat, get and check agree on what is damage and what is only
// a warning, name each problem once, and print numbers that mean what they say.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

constexpr char kImage[] = "disk.d88";
// The FDC status of a record with a data CRC error.
constexpr std::uint8_t kDataCrcError = 0xB0;
// One that has no name: the record is read, but may be wrong.
constexpr std::uint8_t kUnknownStatus = 0x12;

RunResult d88fs(const TempDir& dir, const std::vector<std::string>& args) {
    return runProgram(D88FS_PATH, dir.path(), args);
}

// Every path below root but the image, directories with a '/', in the
// order of their names: "Sub/, Sub/Inner.Txt".
std::string treeOf(const std::string& root, const std::string& prefix = "") {
    std::string tree;
    for (const std::string& name : entries(root)) {
        if (prefix.empty() && name == kImage) {
            continue;
        }
        const std::string path = root + "/" + name;
        struct stat status;
        const bool directory = lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        tree += (tree.empty() ? "" : ", ") + prefix + name + (directory ? "/" : "");
        if (directory) {
            const std::string below = treeOf(path, prefix + name + "/");
            tree += below.empty() ? "" : ", " + below;
        }
    }
    return tree;
}

// Game.Bin (4 sectors of cluster 2), Note.Asc and Prog.Bas, all whole.
HuBasicDisk threeFiles() {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Game", "Bin", 4 * 256, 2);
    disk.store({2}, randomBytes(4 * 256, 3));
    disk.entry(1, 0x04, "Note", "Asc", 0, 3);
    disk.store({3}, Bytes{'O', 'K', 0x0D, 0x0A, 0x1A});
    disk.entry(2, 0x02, "Prog", "Bas", 3, 4);
    disk.store({4}, Bytes{1, 2, 3});
    return disk;
}

// threeFiles with the second sector of Game.Bin's record a data CRC error.
HuBasicDisk withCrcError() {
    HuBasicDisk disk = threeFiles();
    disk.flat.status[33] = kDataCrcError;
    return disk;
}
constexpr char kCrcTold[] =
    "d88fs: Game.Bin: 1 of 4 sectors unreadable: C1 H0 R2 (data CRC error)\n";

// threeFiles and Loop.Bin, whose one cluster names itself as the next.
HuBasicDisk withLoop() {
    HuBasicDisk disk = threeFiles();
    disk.entry(3, 0x01, "Loop", "Bin", 256, 5);
    disk.store({5}, randomBytes(256, 5));
    disk.link(5, 5);
    return disk;
}
constexpr char kLoopTold[] = "d88fs: Loop.Bin: chain-loop: the chain comes back to cluster 5\n";

// A directory Sub of cluster 7 in a root slot, holding Inner.Txt.
void addSubdirectory(HuBasicDisk& disk, std::int32_t slot) {
    disk.entry(slot, 0x80, "Sub", "", 0, 7);
    disk.store({7}, {});
    std::memset(disk.flat.sector(7 * disk.clusterSectors()), 0xFF, 256);
    disk.entry(0, 0x04, "Inner", "Txt", 0, 8, 7);
    disk.store({8}, Bytes{'h', 'i', 0x0D, 0x1A});
}

// The line of a listing that ends with text, "" when there is none.
std::string lineEndingWith(const std::string& listing, const std::string& text) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0) {
            return line;
        }
    }
    return "";
}

// One run of d88fs and what it must give: its status, and text its
// standard output and error must hold (an empty one: nothing at all; none:
// anything).
struct Outcome {
    std::vector<std::string> args;
    int status;
    std::optional<std::string> out;
    std::optional<std::string> err;
    // get: what it left in its directory, as treeOf shows it.
    const char* tree = nullptr;
};

void expectRun(const TempDir& dir, const std::string& name, const Outcome& run) {
    const RunResult ran = d88fs(dir, run.args);
    EXPECT_EQ(run.status, ran.status) << name << ": " << ran.command << "\n" << ran.err;
    const std::pair<const std::optional<std::string>*, const std::string*> streams[] = {
        {&run.out, &ran.out}, {&run.err, &ran.err}};
    for (const auto& [wanted, got] : streams) {
        if (!wanted->has_value()) {
            continue;
        }
        if ((*wanted)->empty()) {
            EXPECT_EQ("", *got) << name << ": " << ran.command;
        } else {
            EXPECT_NE(std::string::npos, got->find(**wanted))
                << name << ": " << ran.command << "\nwanted: " << **wanted << "\ngot: " << *got;
        }
    }
    if (run.tree != nullptr) {
        EXPECT_EQ(run.tree, treeOf(dir.path())) << name << ": " << ran.command;
    }
}

// A warning is told on standard error, but every file is still whole: ls,
// get and cat end with 0, and only check (3) says there was something.
TEST(D88fsDamage, WarningsAloneLeaveEveryFileWhole) {
    struct Case {
        const char* name;
        FlatDisk disk;
        const char* code;
        std::string message;
        const char* tree;
        const char* file;  // one to cat
    };
    HuBasicDisk oddEntry = threeFiles();
    addSubdirectory(oddEntry, 3);
    // A bit Hu-BASIC does not use, on an entry below the root, where
    // detection does not look.
    oddEntry.entryBytes(0, 7)[0] = 0x0C;
    Fat12Disk oddFatEntry(3);
    oddFatEntry.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x60, 2, 10);
    oddFatEntry.setFat(2, 0xFFF);
    N88BasicDisk copies;
    copies.entry(0, "PROG", "BAS", 0x80, 1);
    copies.store({1}, randomBytes(256, 4));
    copies.flat.sector(copies.fatSector(2))[10] = 0xC1;
    const Case cases[] = {
        {"bad-entry on Hu-BASIC", oddEntry.flat, "bad-entry",
         "Sub/Inner: attribute 0x0C has bits Hu-BASIC does not use",
         "Game.Bin, Note.Asc, Prog.Bas, Sub/, Sub/Inner.Txt", "Sub/Inner.Txt"},
        {"bad-entry on FAT12", oddFatEntry.flat, "bad-entry",
         "FILE: attribute 0x60 has bits FAT does not use", "FILE.BIN", "FILE.BIN"},
        {"fat-copies-differ", copies.flat, "fat-copies-differ",
         "the three FAT copies are not the same: copy 1 is used", "PROG.BAS", "PROG.BAS"},
    };
    for (const Case& test : cases) {
        TempDir dir;
        dir.write(kImage, d88Of(test.disk));
        const std::string told = "d88fs: disk.d88: disk 0: " + test.message + "\n";
        const Outcome runs[] = {
            {{"ls", kImage}, 0, " clusters free\n", told},
            {{"ls", "--json", kImage}, 0, std::string("\"code\":\"") + test.code + "\"", ""},
            {{"get", kImage}, 0, "", told, test.tree},
            {{"cat", kImage, test.file}, 0, std::nullopt, told},
            {{"check", kImage},
             3,
             std::string("warning ") + test.code + " disk 0: " + test.message,
             ""},
        };
        for (const Outcome& run : runs) {
            expectRun(dir, test.name, run);
        }
    }
}

// Each problem of a file is told once, with the file, by every verb that
// reads it; the volume's findings do not repeat it.
TEST(D88fsDamage, EachProblemIsNamedOnce) {
    struct Case {
        const char* name;
        FlatDisk disk;
        std::string file;
        std::string told;
    };
    HuBasicDisk beyond = threeFiles();
    beyond.entry(3, 0x01, "Long", "Bin", 20 * 256, 5);
    beyond.store({5}, randomBytes(256, 6));
    const Case cases[] = {
        {"chain-loop", withLoop().flat, "Loop.Bin", kLoopTold},
        {"size-beyond-chain", beyond.flat, "Long.Bin",
         "d88fs: Long.Bin: size-beyond-chain: the size, 5120 bytes, is more than its chain "
         "holds (256 bytes)\n"},
        {"data CRC error", withCrcError().flat, "Game.Bin", kCrcTold},
    };
    for (const Case& test : cases) {
        TempDir dir;
        dir.write(kImage, d88Of(test.disk));
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"ls", kImage},
                                                   {"get", kImage},
                                                   {"get", kImage, test.file},
                                                   {"cat", kImage, test.file}}) {
            const RunResult ran = d88fs(dir, args);
            EXPECT_EQ(2, ran.status) << test.name << ": " << ran.command;
            EXPECT_EQ(test.told, ran.err) << test.name << ": " << ran.command;
        }
    }
}

// One fault at a time, through every verb: a damaged file is named and
// makes the status 2 wherever it is read; what is whole stays 0.
TEST(D88fsDamage, DamageMeansTheSameOnEveryPath) {
    struct Case {
        const char* name;
        FlatDisk disk;
        std::vector<Outcome> runs;
    };

    // The first directory sector unreadable; the root goes on in the second.
    HuBasicDisk directory;
    directory.entry(0, 0x01, "Lost", "Bin", 1, 2);
    directory.store({2}, Bytes{'L'});
    std::memset(directory.entryBytes(1), 0, 7 * 32);
    directory.entry(8, 0x01, "After", "Bin", 3, 3);
    directory.store({3}, Bytes{'a', 'f', 't'});
    directory.flat.status[16] = kDataCrcError;
    const std::string directoryTold =
        "d88fs: disk.d88: disk 0: directory sector C0 H1 R1: data CRC error";

    // The same on FAT12, whose root goes on in its second sector.
    Fat12Disk fatDirectory(3);
    fatDirectory.entry(Fat12Disk::kRootSector, 0, "LOST    BIN", 0x20, 2, 1);
    fatDirectory.setFat(2, 0xFFF);
    fatDirectory.entry(Fat12Disk::kRootSector, 16, "AFTER   BIN", 0x20, 3, 3);
    fatDirectory.setFat(3, 0xFFF);
    std::memcpy(fatDirectory.flat.sector(Fat12Disk::sectorOf(3)), "aft", 3);
    for (std::int32_t slot = 1; slot < 16; ++slot) {
        fatDirectory.entry(Fat12Disk::kRootSector, slot, "\xE5", 0x20, 0, 0);
    }
    fatDirectory.flat.status[Fat12Disk::kRootSector] = kDataCrcError;
    const std::string fatDirectoryTold =
        "d88fs: disk.d88: disk 0: directory sector C0 H1 R2: data CRC error";

    // Deleted entries: one where a file lives now, one whose second cluster
    // is another file's; neither can be recovered.
    HuBasicDisk reused = threeFiles();
    reused.entry(3, 0x00, "Gone", "Bin", 256, 2);
    reused.entry(4, 0x00, "Spans", "Bin", 20 * 256, 9);
    reused.entry(5, 0x01, "Next", "Bin", 1, 10);
    reused.store({10}, Bytes{'n'});
    Fat12Disk reusedFat(3);
    reusedFat.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, 10);
    reusedFat.setFat(2, 0xFFF);
    reusedFat.entry(Fat12Disk::kRootSector, 1, "\xE5GONE   BIN", 0x20, 2, 10);
    // And, to tell them apart, one whose cluster is free.
    HuBasicDisk unclaimed = threeFiles();
    unclaimed.entry(3, 0x00, "Gone", "Bin", 256, 30);

    // Read, but its bytes may not be what was written.
    HuBasicDisk doubtful = threeFiles();
    doubtful.flat.status[33] = kUnknownStatus;
    const std::string doubtfulTold =
        "d88fs: Game.Bin: 1 of 4 sectors read but doubtful: C1 H0 R2 (status 0x12)\n";

    HuBasicDisk nested = threeFiles();
    addSubdirectory(nested, 3);

    const Case cases[] = {
        {"a file on a CRC-error sector",
         withCrcError().flat,
         {
             {{"ls", kImage}, 2, "Game.Bin  damaged\n", kCrcTold},
             {{"ls", "--json", kImage}, 2, R"("r":2,"n":1,"reason":"data CRC error")", ""},
             {{"cat", kImage, "Game.Bin"}, 2, std::nullopt, kCrcTold},
             {{"cat", kImage, "Prog.Bas"}, 0, "\x01\x02\x03", ""},
             {{"get", kImage}, 2, "", kCrcTold, "Game.Bin, Note.Asc, Prog.Bas"},
             {{"check", kImage},
              2,
              "error file-on-damaged-sector disk 0: Game.Bin: 1 sector of 4 unreadable: C1 H0 "
              "R2 (data CRC error)\n",
              ""},
         }},
        {"a file on a sector of an unknown FDC status",
         doubtful.flat,
         {
             {{"ls", kImage}, 2, "Game.Bin  damaged\n", doubtfulTold},
             {{"ls", "--json", kImage}, 2, R"("r":2,"n":1,"reason":"status 0x12")", ""},
             {{"cat", kImage, "Game.Bin"}, 2, std::nullopt, doubtfulTold},
             {{"get", kImage}, 2, "", doubtfulTold, "Game.Bin, Note.Asc, Prog.Bas"},
             {{"check", kImage},
              2,
              "error file-on-damaged-sector disk 0: Game.Bin: 1 sector of 4 read but doubtful: "
              "C1 H0 R2 (status 0x12)\n",
              ""},
         }},
        {"a chain that loops",
         withLoop().flat,
         {
             {{"ls", kImage}, 2, "Loop.Bin  damaged\n", kLoopTold},
             {{"ls", "--json", kImage}, 2, R"("code":"chain-loop")", ""},
             {{"ls", kImage, "Prog.Bas"}, 0, "Prog.Bas\n", ""},
             {{"cat", kImage, "Loop.Bin"}, 2, std::nullopt, kLoopTold},
             {{"get", kImage}, 2, "", kLoopTold, "Game.Bin, Loop.Bin, Note.Asc, Prog.Bas"},
             {{"check", kImage},
              2,
              "error chain-loop disk 0: Loop.Bin: the chain comes back to cluster 5\n",
              ""},
         }},
        {"an unreadable directory sector, Hu-BASIC",
         directory.flat,
         {
             {{"ls", kImage}, 2, "bin           3  After.Bin\n", directoryTold},
             {{"ls", "--json", kImage}, 2, R"("path":"After.Bin")", ""},
             {{"ls", "--json", kImage}, 2, R"("code":"directory-unreadable")", ""},
             {{"cat", kImage, "After.Bin"}, 2, "aft", directoryTold},
             {{"cat", kImage, "Lost.Bin"}, 1, "", directoryTold},
             {{"get", kImage}, 2, "", directoryTold, "After.Bin"},
             {{"check", kImage},
              2,
              "error directory-unreadable disk 0: directory sector C0 H1 R1: data CRC error\n",
              ""},
         }},
        {"an unreadable directory sector, FAT12",
         fatDirectory.flat,
         {
             {{"ls", "--json", kImage}, 2, R"("path":"AFTER.BIN")", ""},
             {{"cat", kImage, "AFTER.BIN"}, 2, "aft", fatDirectoryTold},
             {{"get", kImage}, 2, "", fatDirectoryTold, "AFTER.BIN"},
             {{"check", kImage},
              2,
              "error directory-unreadable disk 0: directory sector C0 H1 R2: data CRC error\n",
              ""},
         }},
        {"deleted entries over other files' clusters, Hu-BASIC",
         reused.flat,
         {
             {{"ls", kImage}, 0, "4 files, ", ""},
             {{"check", kImage}, 0, "", ""},
         }},
        {"a deleted entry over another file's cluster, FAT12",
         reusedFat.flat,
         {
             {{"ls", kImage}, 0, "1 file, ", ""},
             {{"check", kImage}, 0, "", ""},
         }},
        {"a deleted entry over a free cluster",
         unclaimed.flat,
         {
             {{"ls", kImage}, 0, "3 files, ", ""},
             {{"get", kImage}, 0, "", "", "Game.Bin, Note.Asc, Prog.Bas"},
             {{"check", kImage}, 3, "warning deleted-file-recoverable disk 0: Gone.Bin", ""},
         }},
        {"a directory",
         nested.flat,
         {
             {{"cat", kImage, "Sub"}, 1, "", "d88fs: Sub: is a directory\n"},
             {{"ls", kImage, "Sub"},
              0,
              "dir         256  Sub\nasc           4  Sub/Inner.Txt\n",
              ""},
             {{"get", kImage, "Sub"}, 0, "", "", "Sub/, Sub/Inner.Txt"},
         }},
    };
    for (const Case& test : cases) {
        TempDir dir;
        dir.write(kImage, d88Of(test.disk));
        for (const Outcome& run : test.runs) {
            expectRun(dir, test.name, run);
        }
    }
}

// What the listings count and the addresses they show, against a disk
// whose files, clusters and addresses are known: the summary counts files
// but not directories, "sectors" the sectors a file's bytes are in, and a
// load address of 0x0000 is an address like any other.
TEST(D88fsDamage, NumbersSayWhatTheyCount) {
    struct File {
        const char* path;
        std::int64_t size;
        std::int64_t sectors;
        std::int64_t load;  // -1: none
        std::int64_t exec;
    };
    const File files[] = {
        {"Zero.Bin", 1024, 4, 0x0000, 0x1234},
        {"Big.Bin", 20 * 256 - 10, 20, 0xC000, 0xC003},
        {"Sub", 256, 1, -1, -1},
        {"Sub/Inner.Txt", 4, 1, 0x3000, 0x3000},
    };
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Zero", "Bin", 1024, 2);
    disk.store({2}, randomBytes(1024, 8));
    disk.entry(1, 0x01, "Big", "Bin", 20 * 256 - 10, 3);
    disk.store({3, 4}, randomBytes(20 * 256 - 10, 9));
    addSubdirectory(disk, 2);
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        std::uint8_t* entry = disk.entryBytes(slot);
        entry[0x14] = static_cast<std::uint8_t>(files[slot].load & 0xFF);
        entry[0x15] = static_cast<std::uint8_t>(files[slot].load >> 8);
        entry[0x16] = static_cast<std::uint8_t>(files[slot].exec & 0xFF);
        entry[0x17] = static_cast<std::uint8_t>(files[slot].exec >> 8);
    }
    // Clusters 0 and 1 are the system's; the files hold 2, 3, 4, 7 and 8.
    const std::int64_t freeClusters = 80 - 2 - 5;
    TempDir dir;
    dir.write(kImage, d88Of(disk.flat));

    const RunResult listed = d88fs(dir, {"ls", kImage});
    EXPECT_EQ(0, listed.status) << listed.err;
    std::int64_t bytes = 0;
    for (const File& file : files) {
        bytes += std::string(file.path) == "Sub" ? 0 : file.size;
    }
    EXPECT_NE(std::string::npos,
              listed.out.find("\n3 files, " + std::to_string(bytes) + " bytes, " +
                              std::to_string(freeClusters) + " clusters free\n"))
        << listed.out;

    const RunResult listing = d88fs(dir, {"ls", "--json", kImage});
    EXPECT_EQ(0, listing.status) << listing.err;
    const json document = json::parse(listing.out);
    EXPECT_EQ(freeClusters, document["filesystem"]["free_clusters"]);
    EXPECT_EQ(80, document["filesystem"]["clusters"]);
    ASSERT_EQ(std::size(files), document["files"].size()) << listing.out;

    const RunResult longListing = d88fs(dir, {"ls", "-l", kImage});
    EXPECT_EQ(0, longListing.status) << longListing.err;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const File& file = files[i];
        const json& entry = document["files"][i];
        EXPECT_EQ(file.path, entry["path"]);
        EXPECT_EQ(file.size, entry["size"]) << file.path;
        EXPECT_EQ(file.sectors, entry["sectors"]) << file.path;
        EXPECT_EQ(file.load < 0 ? json(nullptr) : json(file.load), entry["load"]) << file.path;
        EXPECT_EQ(file.exec < 0 ? json(nullptr) : json(file.exec), entry["exec"]) << file.path;
        // ls -l: "... 1986-04-01 12:34  0x0000 0x1234      2     4  size-field  Zero.Bin".
        char addresses[32];
        std::snprintf(addresses, sizeof addresses, "  0x%04X 0x%04X  ",
                      static_cast<unsigned>(file.load), static_cast<unsigned>(file.exec));
        const std::string line = lineEndingWith(longListing.out, std::string("  ") + file.path);
        ASSERT_FALSE(line.empty()) << file.path << "\n" << longListing.out;
        EXPECT_EQ(file.load >= 0, line.find(addresses) != std::string::npos) << file.path << "\n"
                                                                             << line;
        EXPECT_NE(std::string::npos, line.find(" " + std::to_string(file.sectors) + "  "))
            << file.path << "\n"
            << line;
    }
}

// --text turns only files of a text type into host text: a binary or BASIC
// file with CR, LF and 0x1A bytes, or one that also has the ASCII bit, is
// written as stored by both get and cat.
TEST(D88fsDamage, TextConvertsOnlyTextFiles) {
    const Bytes stored = {'A', 0x0D, 0x0A, 'B', 0x0D, 0x1A, 'C', 0xB1};
    struct Case {
        std::uint8_t attribute;
        const char* name;
        const char* extension;
        Bytes text;
    };
    const Case cases[] = {
        {0x01, "Code", "Bin", stored},
        {0x02, "Prog", "Bas", stored},
        {0x05, "Both", "Bin", stored},
        // Up to the end mark, CR LF and CR as LF.
        {0x04, "Note", "Asc", Bytes{'A', 0x0A, 'B', 0x0A}},
    };
    HuBasicDisk disk;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
        const Case& test = cases[i];
        const bool ascii = test.attribute == 0x04;
        disk.entry(i, test.attribute, test.name, test.extension,
                   ascii ? 0 : static_cast<std::uint16_t>(stored.size()),
                   static_cast<std::uint16_t>(2 + i));
        disk.store({2 + i}, stored);
    }
    TempDir dir;
    dir.write(kImage, d88Of(disk.flat));
    const RunResult written = d88fs(dir, {"get", "--text", kImage});
    EXPECT_EQ(0, written.status) << written.err;
    for (const Case& test : cases) {
        const std::string path = std::string(test.name) + "." + test.extension;
        EXPECT_TRUE(bytesEqual(test.text, readFile(dir.file(path)))) << "get --text " << path;
        const RunResult shown = d88fs(dir, {"cat", "--text", kImage, path});
        EXPECT_EQ(0, shown.status) << shown.err;
        EXPECT_TRUE(bytesEqual(test.text, Bytes(shown.out.begin(), shown.out.end())))
            << "cat --text " << path;
    }
}

}  // namespace
