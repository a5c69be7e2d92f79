// Many puts or removes in one change leave the disk as the same calls one
// after another do, and a refused batch leaves it as it was.
#include <d88/fs/disk_copy.h>
#include <d88/fs/fat12_write.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/writers.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fat12 = d88::fs::fat12;
using d88::fs::DiskCopy;
using d88::fs::PutRequest;

// A refused format is reported by EXPECT, as ASSERT cannot be used in a function that returns a
// value. The disk is returned either way, so the caller's test runs on after such a failure.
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
    // The seed is the size plus the length of the name, so a request gets the same seed on each
    // run. Two requests of one size and one name length share it: "F10.BIN" and "F11.BIN" of 50
    // bytes both have seed 57.
    made.data = randomBytes(size, static_cast<unsigned>(size + name.size()));
    made.date = {2024, 5, 6, 7, 8, 10};
    made.replace = replace;
    return made;
}

// Each call in turn on a disk of its own, stopping at the first refusal,
// as the write layer loops without a batch call.
bool putOneByOne(const d88::fs::FamilyWriter& writer, DiskCopy& disk,
                 const std::vector<PutRequest>& requests, std::string* refusal) {
    // put is called once per request, so a refusal at the third leaves the first two written.
    // Going back to this copy gives the loop the all-or-nothing result that a batch must have.
    const DiskCopy before = disk;
    for (const PutRequest& each : requests) {
        if (!writer.put(disk, each, refusal)) {
            disk = before;
            return false;
        }
    }
    return true;
}

// The batch and the calls one by one, from the same disk, agree.
void expectPutAllAsOneByOne(const char* family, DiskCopy disk,
                            const std::vector<PutRequest>& requests) {
    // The disk comes in by value, so the caller's stays as it was and can be used again. The
    // ASSERTs leave this helper and not the test that called it.
    std::string refusal;
    const d88::fs::FamilyWriter* writer = d88::fs::writerOf(family, &refusal);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(writer->putAll, nullptr);
    // Both ways must start from the same bytes, so this copy is made before either has run.
    DiskCopy oneByOne = disk;
    std::string refusedOneByOne;
    const bool putOne = putOneByOne(*writer, oneByOne, requests, &refusedOneByOne);
    const DiskCopy before = disk;
    std::string refusedAll;
    const bool putAll = writer->putAll(disk, requests, &refusedAll);
    EXPECT_EQ(putAll, putOne);
    // The refusal texts must agree too: a batch has to name the same request, for the same reason,
    // as the loop that stopped at its first refusal.
    EXPECT_EQ(refusedAll, refusedOneByOne);
    EXPECT_TRUE(disk.bytes == oneByOne.bytes) << "the disks differ";
    // When both ways refuse, the loop's disk has been put back and the comparison above covers
    // this. The check matters when the batch alone refuses, and it names what went wrong.
    if (!putAll) {
        EXPECT_TRUE(disk.bytes == before.bytes) << "a refused batch changed the disk";
    }
}

void expectRemoveAllAsOneByOne(const char* family, DiskCopy disk,
                               const std::vector<std::string>& paths, bool recursive) {
    std::string refusal;
    const d88::fs::FamilyWriter* writer = d88::fs::writerOf(family, &refusal);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(writer->removeAll, nullptr);
    DiskCopy oneByOne = disk;
    std::string refusedOneByOne;
    bool removedOne = true;
    for (const std::string& path : paths) {
        // Once a removal is refused, the && keeps remove from being called again, so the text of
        // the first refusal is the one compared.
        removedOne = removedOne && writer->remove(oneByOne, path, recursive, &refusedOneByOne);
    }
    const DiskCopy before = disk;
    std::string refusedAll;
    const bool removedAll = writer->removeAll(disk, paths, recursive, &refusedAll);
    EXPECT_EQ(removedAll, removedOne);
    EXPECT_EQ(refusedAll, refusedOneByOne);
    // The loop above does not put its disk back, so after a refusal it still lacks the files
    // removed earlier. A refused batch is therefore compared with the disk as it was before, and a
    // successful one with the loop's result.
    EXPECT_TRUE(disk.bytes == (removedAll ? oneByOne.bytes : before.bytes)) << "the disks differ";
}

DiskCopy huBasic2d() {
    // 40 cylinders of 2 heads and 16 sectors of 256 bytes make 327680 bytes, less than the six
    // files of 60000 bytes that one case puts.
    DiskCopy disk = d88::fs::diskCopyOfFlat({40, 2, 16, 1}, {});
    std::string refusal;
    EXPECT_TRUE(d88::fs::hubasic::format(disk, {"2D", ""}, &refusal)) << refusal;
    EXPECT_TRUE(d88::fs::hubasic::makeDirectory(disk, "DIR", {2024, 1, 2, 3, 4, 6}, &refusal))
        << refusal;
    return disk;
}

TEST(BatchWriteTest, PutAllWritesWhatPutsOneByOneWrite) {
    struct Case {
        const char* what;
        const char* media;
        std::vector<std::string> directories;
        std::vector<PutRequest> requests;
    };
    // With "." and ".." the 40 files need 42 directory entries of 32 bytes, 1344 bytes in all.
    // That is more than a 2DD cluster of 1024 bytes, so the directory must take a second cluster
    // in the middle of the batch.
    std::vector<PutRequest> filling;
    for (int i = 0; i < 40; ++i) {
        filling.push_back(request("SUB", "F" + std::to_string(i) + ".BIN", 50));
    }
    // Five files of 400000 bytes ask for 2000000, more than a 1.2M disk holds, so the batch is
    // refused after some files have already been placed.
    std::vector<PutRequest> tooMany;
    for (int i = 0; i < 5; ++i) {
        tooMany.push_back(request("", "BIG" + std::to_string(i) + ".BIN", 400000));
    }
    // A case gives no expected outcome: the calls made one by one supply it. Sizes 0, 1, 1024 and
    // 1025 lie on both sides of a 1024-byte edge. The two BIG.BIN of 400000 bytes would need
    // 800000 together, more than 2DD offers, so the second depends on the clusters of the first
    // being freed before its own are taken.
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
        // A cluster of 2DD is two sectors: undoing the first file must give
        // back both.
        {"refused after a file of a whole cluster",
         "2DD",
         {},
         {request("", "WHOLE.BIN", 1024), request("NONE", "X.BIN", 10)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = formatted(test.media);
        std::string refusal;
        for (const std::string& directory : test.directories) {
            ASSERT_TRUE(fat12::makeDirectory(disk, directory, {2024, 1, 2, 3, 4, 6}, &refusal))
                << refusal;
        }
        expectPutAllAsOneByOne("fat12", disk, test.requests);
    }
}

TEST(BatchWriteTest, RemoveAllRemovesWhatRemovesOneByOneRemove) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool recursive;
    };
    // The removals that may be refused stand after one that can succeed, so that there is a change
    // to undo. "B.BIN" and "b.bin" differ in case alone, which tests how names are matched within
    // a batch.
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
        // SUB must exist before the batch below, which puts two files into it.
        ASSERT_TRUE(fat12::makeDirectory(disk, "SUB", {2024, 1, 2, 3, 4, 6}, &refusal));
        ASSERT_TRUE(fat12::putAll(
            disk,
            {request("", "A.BIN", 3000), request("", "B.BIN", 10), request("SUB", "C.BIN", 2000),
             request("SUB", "D.BIN", 1), request("", "Long name.txt", 100)},
            &refusal))
            << refusal;
        expectRemoveAllAsOneByOne("fat12", disk, test.paths, test.recursive);
    }
}

TEST(BatchWriteTest, HuBasicBatchesWriteWhatCallsOneByOneWrite) {
    struct Case {
        const char* what;
        std::vector<PutRequest> requests;
        std::vector<std::string> removed;
    };
    const std::vector<Case> cases = {
        {"files into the root and a directory, some removed",
         {request("", "A.bin", 0), request("", "B.bin", 300), request("DIR", "C.bin", 5000),
          request("", "D.bin", 9000)},
         {"B.bin", "DIR/C.bin"}},
        {"a name put twice without replace",
         {request("", "T.bin", 10), request("", "T.bin", 20)},
         {}},
        {"a name replaced, a file removed twice",
         {request("", "R.bin", 4000), request("", "S.bin", 10), request("", "R.bin", 100, true)},
         {"S.bin", "S.bin"}},
        {"more than the disk holds at the last",
         {request("", "L1.bin", 60000), request("", "L2.bin", 60000), request("", "L3.bin", 60000),
          request("", "L4.bin", 60000), request("", "L5.bin", 60000), request("", "L6.bin", 60000)},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = huBasic2d();
        expectPutAllAsOneByOne("hu-basic", disk, test.requests);
        std::string refusal;
        // The helper worked on copies, so this disk is still freshly formatted and takes the batch
        // here for the first time. Where the batch is refused there are no files to remove, and
        // the second half is skipped.
        if (d88::fs::hubasic::putAll(disk, test.requests, &refusal)) {
            expectRemoveAllAsOneByOne("hu-basic", disk, test.removed, false);
        }
    }
}

}  // namespace
