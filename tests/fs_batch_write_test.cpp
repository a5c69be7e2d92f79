// Many puts or removes in one FAT12 change leave the disk as the same calls
// one after another do, and a refused batch leaves it as it was.
#include <d88/fs/disk_copy.h>
#include <d88/fs/fat12_write.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fat12 = d88::fs::fat12;
using d88::fs::DiskCopy;
using d88::fs::PutRequest;

DiskCopy formatted(const char* media) {
    DiskCopy disk;
    std::string refusal;
    EXPECT_TRUE(fat12::format(disk, {media, ""}, &refusal)) << refusal;
    return disk;
}

PutRequest request(const std::string& directory, const std::string& name, std::size_t size,
                   bool replace = false) {
    PutRequest made;
    made.directory = directory;
    made.name = name;
    made.data = randomBytes(size, static_cast<unsigned>(size + name.size()));
    made.date = {2024, 5, 6, 7, 8, 10};
    made.replace = replace;
    return made;
}

// Each call in turn on a disk of its own, stopping at the first refusal,
// as the write layer loops without a batch call.
bool putOneByOne(DiskCopy& disk, const std::vector<PutRequest>& requests, std::string* refusal) {
    const DiskCopy before = disk;
    for (const PutRequest& each : requests) {
        if (!fat12::put(disk, each, refusal)) {
            disk = before;
            return false;
        }
    }
    return true;
}

TEST(BatchWriteTest, PutAllWritesWhatPutsOneByOneWrite) {
    struct Case {
        const char* what;
        const char* media;
        std::vector<std::string> directories;
        std::vector<PutRequest> requests;
    };
    std::vector<PutRequest> filling;
    for (int i = 0; i < 40; ++i) {
        filling.push_back(request("SUB", "F" + std::to_string(i) + ".BIN", 50));
    }
    std::vector<PutRequest> tooMany;
    for (int i = 0; i < 5; ++i) {
        tooMany.push_back(request("", "BIG" + std::to_string(i) + ".BIN", 400000));
    }
    const std::vector<Case> cases = {
        {"8.3 names into the root",
         "2HD-1024",
         {},
         {request("", "A.BIN", 0), request("", "B.BIN", 1), request("", "C.BIN", 1024),
          request("", "D.BIN", 1025), request("", "e.txt", 3000)}},
        {"long names that share a short stem",
         "2DD",
         {},
         {request("", "Long name one.txt", 10), request("", "Long name two.txt", 20),
          request("", "Long name three.txt", 30), request("", "Long name one.txt", 40, true)}},
        {"a name put twice without replace",
         "2DD",
         {},
         {request("", "TWICE.BIN", 10), request("", "twice.bin", 20)}},
        {"a name replaced, its clusters taken again first",
         "2HD",
         {},
         {request("", "FIRST.BIN", 5000), request("", "SECOND.BIN", 100),
          request("", "FIRST.BIN", 700, true), request("", "THIRD.BIN", 6000)}},
        {"a subdirectory grown past its first cluster", "2DD", {"SUB"}, filling},
        {"a file replaced by one that fits only in the room it frees",
         "2DD",
         {},
         {request("", "BIG.BIN", 400000), request("", "BIG.BIN", 400000, true)}},
        {"no room for the last of them", "2HD-1.2M", {}, tooMany},
        {"into a directory that is not there",
         "2DD",
         {},
         {request("", "OK.BIN", 10), request("NONE", "X.BIN", 10)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = formatted(test.media);
        std::string refusal;
        for (const std::string& directory : test.directories) {
            ASSERT_TRUE(fat12::makeDirectory(disk, directory, {2024, 1, 2, 3, 4, 6}, &refusal))
                << refusal;
        }
        DiskCopy oneByOne = disk;
        std::string refusedOneByOne;
        const bool putOne = putOneByOne(oneByOne, test.requests, &refusedOneByOne);
        const DiskCopy before = disk;
        std::string refusedAll;
        const bool putAll = fat12::putAll(disk, test.requests, &refusedAll);
        EXPECT_EQ(putAll, putOne);
        EXPECT_EQ(refusedAll, refusedOneByOne);
        EXPECT_TRUE(disk.bytes == oneByOne.bytes) << "the disks differ";
        if (!putAll) {
            EXPECT_TRUE(disk.bytes == before.bytes) << "a refused batch changed the disk";
        }
    }
}

TEST(BatchWriteTest, RemoveAllRemovesWhatRemovesOneByOneRemove) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool recursive;
    };
    const std::vector<Case> cases = {
        {"files of the root and of a directory", {"A.BIN", "SUB/C.BIN", "Long name.txt"}, false},
        {"a directory with what it holds, then a file", {"SUB", "B.BIN"}, true},
        {"a directory without recursive", {"A.BIN", "SUB"}, false},
        {"a file removed twice", {"B.BIN", "b.bin"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = formatted("2DD");
        std::string refusal;
        ASSERT_TRUE(fat12::makeDirectory(disk, "SUB", {2024, 1, 2, 3, 4, 6}, &refusal));
        ASSERT_TRUE(fat12::putAll(
            disk,
            {request("", "A.BIN", 3000), request("", "B.BIN", 10), request("SUB", "C.BIN", 2000),
             request("SUB", "D.BIN", 1), request("", "Long name.txt", 100)},
            &refusal))
            << refusal;
        DiskCopy oneByOne = disk;
        std::string refusedOneByOne;
        bool removedOne = true;
        for (const std::string& path : test.paths) {
            removedOne =
                removedOne && fat12::remove(oneByOne, path, test.recursive, &refusedOneByOne);
        }
        const DiskCopy before = disk;
        std::string refusedAll;
        const bool removedAll = fat12::removeAll(disk, test.paths, test.recursive, &refusedAll);
        EXPECT_EQ(removedAll, removedOne);
        EXPECT_EQ(refusedAll, refusedOneByOne);
        EXPECT_TRUE(disk.bytes == (removedAll ? oneByOne.bytes : before.bytes))
            << "the disks differ";
    }
}

}  // namespace
