// Runs the real d88fs on disks of every family built in code: names matched
// without regard to case, CP/M user areas and ':' on the host, and the
// directory get -o makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

class D88fsNamesTest : public ::testing::Test {
protected:
    RunResult fs(const std::vector<std::string>& args, const std::string& workDir = "") {
        return runProgram(D88FS_PATH, workDir.empty() ? dir.path() : workDir, args);
    }

    // The paths ls --json lists, in the disk's order; its status in *status.
    std::vector<std::string> listed(const std::vector<std::string>& args, int* status) {
        std::vector<std::string> all = {"ls", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult ran = fs(all);
        *status = ran.status;
        std::vector<std::string> paths;
        EXPECT_EQ("", ran.err) << ran.command;
        if (ran.status == 0) {
            const json document = json::parse(ran.out);
            for (const auto& file : document["files"]) {
                paths.push_back(file["path"]);
            }
        }
        return paths;
    }

    TempDir dir;
};

// Every regular file below root by its path from there, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const std::string path = entry.path().string();
            files[path.substr(root.size() + 1)] = asText(readFile(path));
        }
    }
    return files;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One sector of the text, the rest zeros: what the families that count
// whole sectors give back.
std::string sectorOf(const std::string& text) {
    return text + std::string(256 - text.size(), '\0');
}

// Game.Bin and GAME.BIN, two files on a disk that keeps case, and Sub/Inner.Bin.
Bytes huBasicImage() {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Game", "Bin", 5, 2);
    disk.store({2}, textBytes("first"));
    disk.entry(1, 0x01, "GAME", "BIN", 6, 3);
    disk.store({3}, textBytes("second"));
    disk.entry(2, 0x80, "Sub", "", 0, 4);
    disk.store({4}, {});
    std::memset(disk.flat.sector(4 * 16), 0xFF, 256);
    disk.entry(0, 0x01, "Inner", "Bin", 5, 5, 4);
    disk.store({5}, textBytes("inner"));
    return d88Of(disk.flat);
}

// PROG.BAS, "Mixed Case.txt" and the full-width "\uFF21.txt", which no DOS
// folds to "\uFF41.txt".
Bytes fatImage() {
    Fat12Disk disk(2);
    disk.entry(Fat12Disk::kRootSector, 0, "PROG    BAS", 0x20, 2, 4);
    std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(2)), "prog", 4);
    disk.setFat(2, 0xFFF);
    std::int32_t slot = 1;
    longNamedEntry(disk, &slot, u"Mixed Case.txt", "MIXEDC~1TXT", 3, 5);
    std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(3)), "mixed", 5);
    disk.setFat(3, 0xFFF);
    longNamedEntry(disk, &slot, u"\uFF21.txt", "A~1     TXT", 4, 4);
    std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(4)), "wide", 4);
    disk.setFat(4, 0xFFF);
    return d88Of(disk.flat);
}

Bytes fBasicImage() {
    FBasicDisk disk;
    disk.entry(0, "PROG", 0x01, false, 3);
    disk.store({3}, textBytes(sectorOf("f-basic")));
    return d88Of(disk.flat);
}

Bytes n88BasicImage() {
    N88BasicDisk disk;
    disk.entry(0, "PROG", "BAS", 0x80, 1);
    disk.store({1}, textBytes(sectorOf("n88")));
    return d88Of(disk.flat);
}

// SAME.TXT in user areas 0 and 3, OTHER.BIN in 31: one 128-byte record each.
Bytes cpmImage() {
    CpmDisk disk;
    const std::pair<std::uint8_t, const char*> files[] = {
        {0, "SAME    TXT"}, {3, "SAME    TXT"}, {31, "OTHER   BIN"}};
    std::uint8_t block = 2;
    for (const auto& [user, name] : files) {
        disk.entry(block - 2, user, name, 0, 1, {block});
        const std::string text = "user " + std::to_string(user);
        disk.store({block}, textBytes(text + std::string(128 - text.size(), '\0')));
        ++block;
    }
    return d88Of(disk.flat);
}

std::string record(const std::string& text) { return text + std::string(128 - text.size(), '\0'); }

// As mtools, cpmtools and the machines' own DOSes do, every family's names
// match without regard to the case of ASCII letters, and are listed as the
// disk has them; a pattern selects every file it matches.
TEST_F(D88fsNamesTest, PatternsMatchWithoutRegardToCase) {
    dir.write("hu.d88", huBasicImage());
    dir.write("fat.d88", fatImage());
    dir.write("fbasic.d88", fBasicImage());
    dir.write("n88.d88", n88BasicImage());
    dir.write("cpm.d88", cpmImage());
    struct Case {
        std::string image;
        std::string pattern;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"hu.d88", "game.bin", {"Game.Bin", "GAME.BIN"}},
        {"hu.d88", "G*.bin", {"Game.Bin", "GAME.BIN"}},
        {"hu.d88", "SUB", {"Sub", "Sub/Inner.Bin"}},
        {"hu.d88", "sub/INNER.*", {"Sub/Inner.Bin"}},
        {"fat.d88", "prog.bas", {"PROG.BAS"}},
        {"fat.d88", "MIXED*", {"Mixed Case.txt"}},
        {"fat.d88", "[m]ixed case.TXT", {"Mixed Case.txt"}},
        {"fat.d88", "*.TXT", {"Mixed Case.txt", "\uFF21.txt"}},
        {"fbasic.d88", "prog", {"PROG"}},
        {"n88.d88", "Prog.*", {"PROG.BAS"}},
        {"cpm.d88", "3:same.txt", {"3:SAME.TXT"}},
        {"cpm.d88", "*:other.*", {"31:OTHER.BIN"}},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(c.paths, listed({c.image, c.pattern}, &status)) << c.image << " " << c.pattern;
        EXPECT_EQ(0, status) << c.image << " " << c.pattern;
    }
    // Only ASCII letters fold: the full-width A is no a.
    const RunResult wide = fs({"ls", "fat.d88", "\uFF41.txt"});
    EXPECT_EQ(1, wide.status);
    EXPECT_EQ("d88fs: \uFF41.txt: not found on disk 0\n", wide.err);
}

// cat takes the file typed exactly, else the first on the disk that matches
// but for case, as mtools does.
TEST_F(D88fsNamesTest, CatFindsItsFileWithoutRegardToCase) {
    dir.write("hu.d88", huBasicImage());
    dir.write("fat.d88", fatImage());
    dir.write("fbasic.d88", fBasicImage());
    dir.write("n88.d88", n88BasicImage());
    dir.write("cpm.d88", cpmImage());
    struct Case {
        std::string image;
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"hu.d88", "GAME.BIN", "second"},
        {"hu.d88", "Game.Bin", "first"},
        {"hu.d88", "game.bin", "first"},
        {"hu.d88", "SUB/inner.bin", "inner"},
        {"fat.d88", "Prog.Bas", "prog"},
        {"fat.d88", "mixed CASE.txt", "mixed"},
        {"fbasic.d88", "prog", sectorOf("f-basic")},
        {"n88.d88", "prog.bas", sectorOf("n88")},
        {"cpm.d88", "3:same.TXT", record("user 3")},
        {"cpm.d88", "same.txt", record("user 0")},
    };
    for (const Case& c : cases) {
        const RunResult ran = fs({"cat", c.image, c.name});
        EXPECT_EQ(0, ran.status) << ran.command << ran.err;
        EXPECT_EQ("", ran.err) << ran.command;
        EXPECT_EQ(c.bytes, ran.out) << ran.command;
    }
    const RunResult directory = fs({"cat", "hu.d88", "sub"});
    EXPECT_EQ(1, directory.status);
    EXPECT_EQ("d88fs: sub: is a directory\n", directory.err);
}

// A CP/M file of user area N > 0 is written as userN/NAME, and ':' is
// never part of a host name; listings and patterns keep N:NAME.
TEST_F(D88fsNamesTest, UserAreasAreDirectoriesAndNoHostNameHoldsAColon) {
    dir.write("cpm.d88", cpmImage());
    HuBasicDisk hu;
    hu.entry(0, 0x01, "A:B", "Bin", 5, 2);
    hu.store({2}, textBytes("colon"));
    dir.write("hu.d88", d88Of(hu.flat));
    Fat12Disk fat(2);
    std::int32_t slot = 0;
    longNamedEntry(fat, &slot, u"x:y.txt", "XY~1    TXT", 2, 4);
    std::memcpy(fat.flat.sector(Fat12Disk::sectorOf(2)), "long", 4);
    fat.setFat(2, 0xFFF);
    dir.write("fat.d88", d88Of(fat.flat));
    // A user 0 file whose name is user 3's directory, written first.
    CpmDisk clash;
    clash.entry(0, 0, "user3", 0, 1, {2});
    clash.store({2}, textBytes(record("user 0")));
    clash.entry(1, 3, "FOO     BIN", 0, 1, {3});
    clash.store({3}, textBytes(record("user 3")));
    dir.write("clash.d88", d88Of(clash.flat));
    struct Case {
        std::string out;
        std::vector<std::string> args;  // after get -o OUT
        std::map<std::string, std::string> written;
        std::string err;
    };
    const Case cases[] = {
        {"all",
         {"cpm.d88"},
         {{"SAME.TXT", record("user 0")},
          {"user3/SAME.TXT", record("user 3")},
          {"user31/OTHER.BIN", record("user 31")}},
         ""},
        {"three", {"cpm.d88", "3:*"}, {{"user3/SAME.TXT", record("user 3")}}, ""},
        {"areas",
         {"cpm.d88", "[0-9]*:*"},
         {{"user3/SAME.TXT", record("user 3")}, {"user31/OTHER.BIN", record("user 31")}},
         ""},
        {"clash",
         {"clash.d88"},
         {{"user3", record("user 0")}, {"user3~1/FOO.BIN", record("user 3")}},
         "d88fs: 3:FOO.BIN: written in clash/user3~1: an earlier file took the name of its "
         "directory\n"},
        {"hu", {"hu.d88"}, {{"A%3AB.Bin", "colon"}}, ""},
        {"fat", {"fat.d88"}, {{"x%3Ay.txt", "long"}}, ""},
    };
    for (const Case& c : cases) {
        const std::string& out = c.out;
        ASSERT_EQ(0, mkdir(dir.file(out).c_str(), 0777));
        std::vector<std::string> args = {"get", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult ran = fs(args);
        EXPECT_EQ(0, ran.status) << ran.command << ran.err;
        EXPECT_EQ(c.err, ran.err) << ran.command;
        EXPECT_EQ(c.written, filesBelow(dir.file(out))) << ran.command;
    }
    int status = -1;
    EXPECT_EQ((std::vector<std::string>{"SAME.TXT", "3:SAME.TXT", "31:OTHER.BIN"}),
              listed({"cpm.d88"}, &status));
    EXPECT_EQ((std::vector<std::string>{"A:B.Bin"}), listed({"hu.d88"}, &status));
}

// get -o DIR makes DIR when it is missing, as mkdir does and not mkdir -p;
// anything else than a directory there is refused with nothing written,
// and a link the user names is followed, as tar -C follows it.
TEST_F(D88fsNamesTest, GetMakesItsDirectoryButNotItsParents) {
    const Bytes image = huBasicImage();
    const std::map<std::string, std::string> everything = {
        {"Game.Bin", "first"}, {"GAME.BIN", "second"}, {"Sub/Inner.Bin", "inner"}};
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;  // in the case's directory
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string into;             // where the files are written, "" for nowhere
        std::set<std::string> after;  // what the case's directory then holds
    };
    const Case cases[] = {
        {"missing",
         [](const std::string&) {},
         {"-o", "new", "disk.d88"},
         0,
         "",
         "new",
         {"disk.d88", "new"}},
        {"missing, with a slash",
         [](const std::string&) {},
         {"-o", "new/", "disk.d88"},
         0,
         "",
         "new",
         {"disk.d88", "new"}},
        {"its parent missing",
         [](const std::string&) {},
         {"-o", "gone/new", "disk.d88"},
         1,
         "d88fs: gone/new: No such file or directory\n",
         "",
         {"disk.d88"}},
        {"a file",
         [](const std::string& root) {
             ASSERT_EQ(0, close(creat((root + "/taken").c_str(), 0644)));
         },
         {"-o", "taken", "disk.d88"},
         1,
         "d88fs: taken: is not a directory\n",
         "",
         {"disk.d88", "taken"}},
        {"a link to a directory",
         [](const std::string& root) {
             ASSERT_EQ(0, mkdir((root + "/real").c_str(), 0777));
             ASSERT_EQ(0, symlink("real", (root + "/link").c_str()));
         },
         {"-o", "link", "disk.d88"},
         0,
         "",
         "real",
         {"disk.d88", "link", "real"}},
        {"a link to a file",
         [](const std::string& root) {
             ASSERT_EQ(0, close(creat((root + "/taken").c_str(), 0644)));
             ASSERT_EQ(0, symlink("taken", (root + "/link").c_str()));
         },
         {"-o", "link", "disk.d88"},
         1,
         "d88fs: link: is not a directory\n",
         "",
         {"disk.d88", "link", "taken"}},
        {"a link to nothing",
         [](const std::string& root) {
             ASSERT_EQ(0, symlink("nowhere", (root + "/link").c_str()));
         },
         {"-o", "link", "disk.d88"},
         1,
         "d88fs: link: No such file or directory\n",
         "",
         {"disk.d88", "link"}},
        {"an image that can't be read",
         [](const std::string&) {},
         {"-o", "new", "none.d88"},
         1,
         "d88fs: none.d88: No such file or directory\n",
         "",
         {"disk.d88"}},
        {"a pattern that selects nothing",
         [](const std::string&) {},
         {"-o", "new", "disk.d88", "None*"},
         1,
         "d88fs: None*: not found on disk 0\n",
         "",
         {"disk.d88"}},
    };
    for (const Case& c : cases) {
        const std::string root = dir.file(c.name);
        ASSERT_EQ(0, mkdir(root.c_str(), 0777));
        dir.write(std::string(c.name) + "/disk.d88", image);
        c.plant(root);
        std::vector<std::string> args = {"get"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult ran = fs(args, root);
        EXPECT_EQ(c.status, ran.status) << c.name << ": " << ran.command;
        EXPECT_EQ(c.err, ran.err) << c.name;
        EXPECT_EQ(c.after, entries(root)) << c.name;
        if (!c.into.empty()) {
            EXPECT_EQ(everything, filesBelow(root + "/" + c.into)) << c.name;
        }
        struct stat status;
        if (lstat((root + "/taken").c_str(), &status) == 0) {
            EXPECT_EQ(0, status.st_size) << c.name;
        }
    }
}

}  // namespace
