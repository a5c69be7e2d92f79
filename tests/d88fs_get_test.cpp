// Runs the real d88fs get on disks built in code: what it finds in the output
// directory (links, FIFOs, the image itself, files to keep), the names it
// makes (repeated, too long for the host), its messages, times and signals.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

class D88fsGetTest : public ::testing::Test {
protected:
    RunResult get(const std::string& workDir, const std::vector<std::string>& args,
                  const std::function<void()>& inChild = {}) {
        std::vector<std::string> all = {"get"};
        all.insert(all.end(), args.begin(), args.end());
        // A program that waits on a FIFO must not hold the tests up: the
        // alarm ends it, and the case fails.
        return runProgram(D88FS_PATH, workDir, all, [inChild] {
            alarm(30);
            if (inChild) {
                inChild();
            }
        });
    }

    TempDir dir;
};

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The time a local date of this process's zone stands for.
std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Game.Bin, Sub/Inner.Bin and Copy.d88 on a Hu-BASIC disk.
HuBasicDisk treeDisk() {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Game", "Bin", 4 * 256, 2);
    disk.store({2}, randomBytes(4 * 256, 7));
    disk.entry(1, 0x80, "Sub", "", 0, 3);
    disk.store({3}, {});
    std::memset(disk.flat.sector(3 * 16), 0xFF, 256);
    disk.entry(0, 0x01, "Inner", "Bin", 3, 4, 3);
    disk.store({4}, Bytes{'i', 'n', 'n'});
    disk.entry(2, 0x01, "Copy", "d88", 2, 5);
    disk.store({5}, Bytes{'c', 'p'});
    return disk;
}

// Whatever stands in the output directory where a file goes, get writes
// nothing outside the directory, opens nothing that is no regular file and
// never replaces the image it reads; the other files are still written.
TEST_F(D88fsGetTest, RefusesWhatStandsInTheWay) {
    const Bytes image = d88Of(treeDisk().flat);
    struct Case {
        const char* name;
        // Run in the case's own directory, which holds disk.d88, out and
        // elsewhere.
        std::function<void(const std::string&)> plant;
        std::vector<std::string> args;
        std::string message;
        std::string image;                 // the image's name, which must stay as it was
        std::vector<std::string> written;  // what nothing stood in the way of
    };
    const std::map<std::string, Bytes> contentOf = {{"Game.Bin", randomBytes(4 * 256, 7)},
                                                    {"Inner.Bin", Bytes{'i', 'n', 'n'}},
                                                    {"Copy.d88", Bytes{'c', 'p'}}};
    const Case cases[] = {
        {"a link where a directory goes",
         [](const std::string& root) {
             ASSERT_EQ(symlink("../elsewhere", (root + "/out/Sub").c_str()), 0);
         },
         {"-o", "out", "disk.d88"},
         "d88fs: out/Sub: is a symbolic link; not followed\n",
         "disk.d88",
         {"out/Game.Bin", "out/Copy.d88"}},
        {"a FIFO where a file goes",
         [](const std::string& root) {
             ASSERT_EQ(mkfifo((root + "/out/Game.Bin").c_str(), 0600), 0);
         },
         {"-o", "out", "disk.d88"},
         "d88fs: out/Game.Bin: not a regular file; not replaced\n",
         "disk.d88",
         {"out/Sub/Inner.Bin", "out/Copy.d88"}},
        {"the image under another name",
         [](const std::string& root) {
             ASSERT_EQ(link((root + "/disk.d88").c_str(), (root + "/out/Copy.d88").c_str()), 0);
         },
         {"-o", "out", "disk.d88"},
         "d88fs: out/Copy.d88: is the image being read; not replaced\n",
         "disk.d88",
         {"out/Game.Bin", "out/Sub/Inner.Bin"}},
        {"the image under its own name",
         [](const std::string& root) {
             ASSERT_EQ(rename((root + "/disk.d88").c_str(), (root + "/Copy.d88").c_str()), 0);
         },
         {"Copy.d88"},
         "d88fs: Copy.d88: is the image being read; not replaced\n",
         "Copy.d88",
         {"Game.Bin", "Sub/Inner.Bin"}},
    };
    for (const Case& c : cases) {
        const std::string root = dir.file(c.name);
        ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "/out").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0777), 0);
        dir.write(std::string(c.name) + "/disk.d88", image);
        c.plant(root);
        const RunResult ran = get(root, c.args);
        EXPECT_EQ(1, ran.status) << c.name << ran.command;
        EXPECT_TRUE(contains(ran.err, c.message)) << c.name << ": " << ran.err;
        EXPECT_TRUE(entries(root + "/elsewhere").empty()) << c.name;
        EXPECT_TRUE(bytesEqual(image, readFile(root + "/" + c.image))) << c.name;
        for (const std::string& path : c.written) {
            const std::string name = path.substr(path.rfind('/') + 1);
            EXPECT_TRUE(bytesEqual(contentOf.at(name), readFile(root + "/" + path)))
                << c.name << ": " << path;
        }
    }
}

// Messages name DIR/NAME with one slash between, however DIR was typed;
// a file of the current directory, the default, by its name alone.
TEST_F(D88fsGetTest, MessagesJoinTheDirectoryAndTheNameWithOneSlash) {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Same", "", 1, 2);
    disk.store({2}, Bytes{'1'});
    disk.entry(1, 0x01, "Same", "", 1, 3);
    disk.store({3}, Bytes{'2'});
    dir.write("disk.d88", d88Of(disk.flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const Case cases[] = {
        {{"-o", "out", "disk.d88"}, "out/Same~1"},
        {{"-o", "out/", "disk.d88"}, "out/Same~1"},
        {{"-o", "out//", "disk.d88"}, "out/Same~1"},
        {{"-o", dir.path() + "/", "disk.d88"}, dir.path() + "/Same~1"},
        {{"disk.d88"}, "Same~1"},
    };
    for (const Case& c : cases) {
        const RunResult ran = get(dir.path(), c.args);
        EXPECT_EQ(0, ran.status) << ran.command;
        EXPECT_EQ("d88fs: Same: written as " + c.shown + ": an earlier file took its name\n",
                  ran.err)
            << ran.command;
    }
}

// A name taken by an earlier entry gets the next number of its own, past any
// name the disk holds already; thousands of one name stay quick to place.
TEST_F(D88fsGetTest, RepeatedNamesAreNumberedInOrder) {
    Fat12Disk disk(2);
    const char16_t* names[] = {u"Same", u"Same~2", u"Same", u"Same", u"Same~3", u"Same", u"Other"};
    std::int32_t slot = 0;
    for (std::int32_t i = 0; i < 7; ++i) {
        const std::uint16_t cluster = static_cast<std::uint16_t>(2 + i);
        longNamedEntry(disk, &slot, names[i], "FILE" + std::to_string(i) + "   BIN", cluster, 1);
        disk.flat.sector(Fat12Disk::sectorOf(cluster))[0] = static_cast<std::uint8_t>('0' + i);
        disk.setFat(cluster, 0xFFF);
    }
    dir.write("disk.d88", d88Of(disk.flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    const RunResult ran = get(dir.path(), {"-o", "out", "disk.d88"});
    EXPECT_EQ(0, ran.status) << ran.command << ran.err;
    // Entry by entry: what each was written as.
    const std::pair<const char*, char> written[] = {
        {"Same", '0'},     {"Same~2", '1'}, {"Same~1", '2'}, {"Same~3", '3'},
        {"Same~3~1", '4'}, {"Same~4", '5'}, {"Other", '6'},
    };
    for (const auto& [name, content] : written) {
        EXPECT_EQ(std::string(1, content), asText(readFile(dir.file("out/") + name))) << name;
    }
    EXPECT_EQ(7U, entries(dir.file("out")).size());

    // 40,000 empty files of one name in a FAT12 directory of 2,500 clusters:
    // trying ~1, ~2 ... from the start for each takes minutes.
    constexpr std::int32_t kRepeats = 40000;
    constexpr std::int32_t kEntriesPerSector = 16;
    constexpr std::int32_t kClusters = kRepeats / kEntriesPerSector;
    Fat12Disk fat;
    fat.entry(Fat12Disk::kRootSector, 0, "MANY       ", 0x10, 2, 0);
    for (std::int32_t cluster = 2; cluster < 2 + kClusters; ++cluster) {
        fat.setFat(cluster,
                   cluster + 1 < 2 + kClusters ? static_cast<std::uint16_t>(cluster + 1) : 0xFFF);
    }
    for (std::int32_t entry = 0; entry < kRepeats; ++entry) {
        fat.entry(Fat12Disk::sectorOf(2), entry, "SAME    BIN", 0x20, 0, 0);
    }
    dir.write("many.d88", d88Of(fat.flat));
    ASSERT_EQ(mkdir(dir.file("many").c_str(), 0777), 0);
    // Far more processor time than placing them one after the other takes.
    const RunResult many = get(dir.path(), {"-o", "many", "many.d88"}, [] {
        const rlimit seconds = {30, 30};
        setrlimit(RLIMIT_CPU, &seconds);
    });
    EXPECT_EQ(0, many.status) << many.command;
    const std::set<std::string> made = entries(dir.file("many/MANY"));
    EXPECT_EQ(static_cast<std::size_t>(kRepeats), made.size());
    EXPECT_EQ(1U, made.count("SAME.BIN~" + std::to_string(kRepeats - 1)));
}

// --keep leaves whatever stands under a file's name alone and says so, as
// tar -k does; that alone is no failure.
TEST_F(D88fsGetTest, KeepLeavesWhatExistsAlone) {
    dir.write("disk.d88", d88Of(treeDisk().flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("out/Sub").c_str(), 0777), 0);
    dir.write("out/Game.Bin", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(mkfifo(dir.file("out/Copy.d88").c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(0, stat(dir.file("out/Sub").c_str(), &before));
    const RunResult kept = get(dir.path(), {"--keep", "-o", "out", "disk.d88"});
    EXPECT_EQ(0, kept.status) << kept.command;
    EXPECT_EQ(
        "d88fs: out/Game.Bin: exists; kept\n"
        "d88fs: out/Copy.d88: exists; kept\n",
        kept.err);
    EXPECT_EQ("old", asText(readFile(dir.file("out/Game.Bin"))));
    EXPECT_EQ("inn", asText(readFile(dir.file("out/Sub/Inner.Bin"))));
    struct stat after;
    ASSERT_EQ(0, lstat(dir.file("out/Copy.d88").c_str(), &after));
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    // The directory that was there keeps its time; the file made in it has
    // the entry's.
    ASSERT_EQ(0, stat(dir.file("out/Sub").c_str(), &after));
    EXPECT_NE(after.st_mtime, localTime(1986, 4, 1, 12, 34));
    ASSERT_EQ(0, stat(dir.file("out/Sub/Inner.Bin").c_str(), &after));
    EXPECT_EQ(after.st_mtime, localTime(1986, 4, 1, 12, 34));

    // Without it the file is replaced.
    const RunResult replaced = get(dir.path(), {"-o", "out", "disk.d88", "Game.Bin"});
    EXPECT_EQ(0, replaced.status) << replaced.command << replaced.err;
    EXPECT_TRUE(bytesEqual(randomBytes(4 * 256, 7), readFile(dir.file("out/Game.Bin"))));
    const RunResult misplaced = runProgram(D88FS_PATH, dir.path(), {"ls", "--keep", "disk.d88"});
    EXPECT_EQ(1, misplaced.status);
    EXPECT_TRUE(contains(misplaced.err, "d88fs: -k is an option of get\n")) << misplaced.err;
}

// A FAT long name of 255 UTF-16 units is up to 765 bytes in UTF-8: it is
// cut at a character to fit the host's 255, keeping its extension, with a
// hash of the whole name that keeps two of one prefix apart.
TEST_F(D88fsGetTest, NamesTooLongForTheHostAreShortened) {
    const std::string hiragana = "\xE3\x81\x82";  // U+3042, three bytes in UTF-8
    struct Case {
        std::u16string name;
        std::string path;  // as the disk's listing gives it
        char content;
        bool shortened;
    };
    std::string repeated;
    for (int i = 0; i < 250; ++i) {
        repeated += hiragana;
    }
    const Case cases[] = {
        {std::u16string(250, u'\u3042') + u"1.txt", repeated + "1.txt", '1', true},
        {std::u16string(250, u'\u3042') + u"2.txt", repeated + "2.txt", '2', true},
        {std::u16string(255, u'b'), std::string(255, 'b'), 'b', false},
    };
    Fat12Disk disk(2);
    std::int32_t slot = 0;
    std::uint16_t cluster = 2;
    for (const Case& c : cases) {
        longNamedEntry(disk, &slot, c.name, "LONG" + std::string(1, c.content) + "   TXT", cluster,
                       1);
        disk.flat.sector(Fat12Disk::sectorOf(cluster))[0] = static_cast<std::uint8_t>(c.content);
        disk.setFat(cluster++, 0xFFF);
    }
    dir.write("disk.d88", d88Of(disk.flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    const RunResult ran = get(dir.path(), {"-o", "out", "disk.d88"});
    EXPECT_EQ(0, ran.status) << ran.command << ran.err;
    std::set<std::string> seen;
    for (const std::string& name : entries(dir.file("out"))) {
        EXPECT_LE(name.size(), 255U) << name;
        const std::string content = asText(readFile(dir.file("out/" + name)));
        ASSERT_EQ(1U, content.size()) << name;
        const Case* found = nullptr;
        for (const Case& c : cases) {
            found = c.content == content[0] ? &c : found;
        }
        ASSERT_NE(nullptr, found) << name;
        seen.insert(found->path);
        if (!found->shortened) {
            EXPECT_EQ(found->path, name);
            continue;
        }
        // PREFIX~HHHHHHHH.txt, the prefix whole characters of the name.
        const std::size_t mark = name.rfind('~');
        ASSERT_NE(std::string::npos, mark) << name;
        EXPECT_EQ(0U, mark % hiragana.size()) << name;
        EXPECT_EQ(found->path.substr(0, mark), name.substr(0, mark));
        EXPECT_EQ(mark + 1 + 8 + 4, name.size()) << name;
        EXPECT_EQ(mark + 1 + 8, name.find_first_not_of("0123456789abcdef", mark + 1)) << name;
        EXPECT_EQ(".txt", name.substr(name.size() - 4));
        EXPECT_TRUE(contains(ran.err, "d88fs: " + found->path + ": written as out/" + name +
                                          ": its name is too long for the host\n"))
            << ran.err;
    }
    EXPECT_EQ(3U, seen.size());
}

// A signal in the middle of writing a file into DIR removes its temporary
// file from DIR, not from the current directory, and the old file stays.
TEST_F(D88fsGetTest, ASignalLeavesNoTemporaryFile) {
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to send a signal in the middle of a write";
    }
    dir.write("disk.d88", d88Of(treeDisk().flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    dir.write("out/Game.Bin", Bytes{'o', 'l', 'd'});
    // The first write of the run is the file's, its temporary file open.
    const RunResult ran =
        runProgram(strace.c_str(), dir.path(),
                   {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                    "trace=write", "-e", "inject=write:signal=TERM:when=1", D88FS_PATH, "get", "-o",
                    "out", "disk.d88", "Game.Bin"});
    EXPECT_NE(0, ran.status) << ran.command;
    EXPECT_EQ(std::set<std::string>{"Game.Bin"}, entries(dir.file("out")));
    EXPECT_EQ("old", asText(readFile(dir.file("out/Game.Bin"))));
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out"}), entries(dir.path()));
}

// The local time of an entry is that time on the host, in or out of
// summer time: mktime is left to find which applies.
TEST_F(D88fsGetTest, TimesFollowTheHostsSummerTime) {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
        GTEST_SKIP() << "the zone Europe/Berlin is not installed";
    }
    struct Case {
        std::uint8_t monthByte;  // month << 4 | day of the week
        std::tm utc;             // 12:00 in Berlin
    };
    const Case cases[] = {
        {0x62, {0, 0, 10, 1, 5, 86, 0, 0, 0, 0, nullptr}},  // June: CEST, UTC+2
        {0x13, {0, 0, 11, 1, 0, 86, 0, 0, 0, 0, nullptr}},  // January: CET, UTC+1
    };
    for (const Case& c : cases) {
        HuBasicDisk disk;
        disk.entry(0, 0x01, "Noon", "Bin", 1, 2);
        disk.store({2}, Bytes{'n'});
        disk.entryBytes(0)[0x19] = c.monthByte;
        disk.entryBytes(0)[0x1B] = 0x12;
        disk.entryBytes(0)[0x1C] = 0x00;
        dir.write("disk.d88", d88Of(disk.flat));
        const RunResult ran =
            get(dir.path(), {"disk.d88"}, [] { setenv("TZ", "Europe/Berlin", 1); });
        ASSERT_EQ(0, ran.status) << ran.command << ran.err;
        struct stat status;
        ASSERT_EQ(0, stat(dir.file("Noon.Bin").c_str(), &status));
        std::tm utc = c.utc;
        EXPECT_EQ(timegm(&utc), status.st_mtime) << static_cast<int>(c.monthByte);
    }
}

// d88split -o writes through the same directory writer: a link planted
// where a disk's file goes is not followed out of the directory, and the
// directory and name are joined by one slash.
TEST_F(D88fsGetTest, SplitWritesOnlyInsideItsDirectory) {
    const Bytes image = d88Of(treeDisk().flat);
    dir.write("disk.d88", image);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(symlink("../elsewhere/planted", dir.file("out/disk-00.d88").c_str()), 0);
    const RunResult refused = runProgram(D88SPLIT_PATH, dir.path(), {"-o", "out", "disk.d88"});
    EXPECT_EQ(2, refused.status) << refused.command;
    EXPECT_EQ("d88split: out/disk-00.d88: is a symbolic link; not followed\n", refused.err);
    EXPECT_TRUE(entries(dir.file("elsewhere")).empty());

    ASSERT_EQ(unlink(dir.file("out/disk-00.d88").c_str()), 0);
    const RunResult written = runProgram(D88SPLIT_PATH, dir.path(), {"-o", "out//", "disk.d88"});
    EXPECT_EQ(0, written.status) << written.command << written.err;
    EXPECT_EQ("out/disk-00.d88\n", written.out);
    EXPECT_TRUE(bytesEqual(image, readFile(dir.file("out/disk-00.d88"))));
}

}  // namespace
