// CP/M writing on disks held in memory, for both parameter sets: what format,
// put, remove and move write, byte for byte, what the reader makes of it,
// the refusals that leave a disk as it was, and random changes against a
// model of the files.
#include <d88/fs/cpm_write.h>
#include <d88/fs/volume_check.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "opened_volume.h"

namespace {

using d88::fs::DiskCopy;
using d88::fs::PutRequest;
namespace cpm = d88::fs::cpm;

// The directory takes 32 bytes an entry and a block is 2048 bytes, so the two entry counts fix the
// first file block: 64 * 32 = 2048 is one block, 128 * 32 = 4096 is two. A new set must keep
// directoryEntries and firstBlock in step, as the expected block numbers are counted from
// firstBlock.
struct SetCase {
    const char* name;
    std::int32_t directoryEntries;
    std::int32_t firstBlock;  // the first after the directory
};

const SetCase kSets[] = {{"x1turbo-2d", 64, 1}, {"pc88-2d", 128, 2}};

// Two cylinders of two sides with 16 sectors each lie before the directory, hence 64 sectors, or
// byte 16384. Block 0 starts here too.
constexpr std::int64_t kDirectoryLsn = 4 * 16;  // C2 H0 R1
// The disk has 40 * 2 * 16 = 1280 sectors; less the 64 before the directory that leaves 1216, and
// at 8 sectors a block 152 blocks, those of the directory included.
constexpr std::int32_t kBlocks = 152;

// The expectation here can't be a fatal one, as ASSERT_TRUE returns without a value and so needs a
// void function. After a failed format the caller still gets the disk, and its own checks go on.
DiskCopy formatted(const SetCase& set) {
    DiskCopy disk = d88::fs::diskCopyOfFlat({40, 2, 16, 1}, {});
    d88::fs::FormatRequest request;
    request.cpmFormat = set.name;
    std::string refusal;
    EXPECT_TRUE(cpm::format(disk, request, &refusal)) << refusal;
    return disk;
}

// Leaves user at its default, so a test that wants a user area sets it on the result or writes it
// before the name, as in "1:a.txt".
PutRequest request(const std::string& name, const Bytes& data) {
    PutRequest made;
    made.name = name;
    made.data = data;
    return made;
}

// Directory entry index, the directory lying in R order from C2 H0 R1.
const std::uint8_t* entryAt(const DiskCopy& disk, std::int32_t index) {
    // Eight entries of 32 bytes fill a 256-byte sector: index 11 is in the second directory
    // sector, at byte 3 * 32 = 96. The pointer goes into the disk's own bytes, so it must not
    // outlive the disk.
    return disk.sector(kDirectoryLsn + index / 8) + index % 8 * 32;
}

// The copy read back with the named parameter set.
struct ReadBack {
    // The set is named to the reader outright, so the reading doesn't hang on telling the two sets
    // apart by what the disk holds.
    ReadBack(const DiskCopy& disk, const SetCase& set) : opened(flatOf(disk), "cpm", set.name) {}
    // Static, because it runs in the initializer of opened, before there is a whole object. Only
    // the bytes are carried over: sectors marked unsound in the copy are not marked in what the
    // reader gets.
    static FlatDisk flatOf(const DiskCopy& disk) {
        FlatDisk flat = blankFlatDisk(40, 2, 16, 1);
        flat.bytes = disk.bytes;
        return flat;
    }
    OpenedVolume opened;
};

// A removed file whose data still lies on the disk is no fault of the writer, so that one code
// isn't counted. The code is made a std::string to compare its text and not a pointer.
std::size_t findingsOf(OpenedVolume& opened) {
    std::size_t found = 0;
    for (const d88::Finding& finding : d88::fs::checkVolume(opened.volume)) {
        found += std::string(finding.code) != "deleted-file-recoverable" ? 1 : 0;
    }
    return found;
}

TEST(CpmWrite, FormatFillsTheWholeDiskWithE5) {
    for (const SetCase& set : kSets) {
        SCOPED_TRACE(set.name);
        const DiskCopy disk = formatted(set);
        // 0xE5 as an entry's first byte marks it unused, so filling the disk with it also makes an
        // empty directory.
        EXPECT_EQ(disk.bytes, Bytes(327680, 0xE5));
        EXPECT_EQ(disk.variant, set.name);
        ReadBack back(disk, set);
        ASSERT_TRUE(back.opened.opened) << back.opened.reason;
        EXPECT_TRUE(back.opened.volume.files.empty());
        // An empty disk has all blocks free but the directory's: 152 - 1 = 151 for the first set
        // and 152 - 2 = 150 for the second.
        EXPECT_EQ(back.opened.volume.freeClusters, kBlocks - set.firstBlock);
    }
    struct Case {
        const char* cpmFormat;
        const char* media;
        const char* label;
        const char* refusal;
    };
    const Case refused[] = {
        {"", "", "", "a CP/M disk is formatted with a parameter set: --cpm-format NAME"},
        {"pc99-2d", "", "", "unknown CP/M format 'pc99-2d'"},
        {"x1turbo-2d", "2HD", "", "the CP/M formats are of 2D disks, not 2HD"},
        {"x1turbo-2d", "", "WORK", "CP/M 2.2 disks have no label"},
    };
    for (const Case& wanted : refused) {
        // A copy made from no bytes is all zeros, not 0xE5, so the last check of the loop would
        // see even a format that was refused halfway.
        DiskCopy disk = d88::fs::diskCopyOfFlat({40, 2, 16, 1}, {});
        d88::fs::FormatRequest made{wanted.media, wanted.label};
        made.cpmFormat = wanted.cpmFormat;
        std::string refusal;
        EXPECT_FALSE(cpm::format(disk, made, &refusal));
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; the message may go on after the expected words.
        EXPECT_EQ(refusal.rfind(wanted.refusal, 0), 0u) << refusal;
        EXPECT_EQ(disk.bytes, Bytes(327680, 0));
    }
}

// The entries CP/M 2.2 writes for a file: one per 16 blocks (two logical
// extents of 16 KiB), EX the last logical extent an entry holds, RC its
// records, S1 the bytes of the last record in the last entry only, blocks
// first-fit after the directory.
TEST(CpmWrite, PutWritesExtentsAsCpmDoes) {
    // The four counters stand in the order of the entry's bytes 12 to 15, so that they can be
    // compared as one run. The field blocks is how many of the 16 block numbers are in use.
    struct Extent {
        std::uint8_t ex, s1, s2, rc;
        std::int32_t blocks;
    };
    struct Case {
        std::size_t size;
        std::vector<Extent> extents;
    };
    // The sizes lie on both sides of the 128-byte record and the 16 KiB logical extent. For 70000
    // bytes two full entries take 65536; the 4464 left make 35 records, the last with 4464 - 34 *
    // 128 = 112 bytes, in 3 blocks, and EX is 4 as this is the fifth logical extent. S1 is 0 when
    // the last record is full, as with 128 bytes.
    const Case cases[] = {
        {0, {{0, 0, 0, 0, 0}}},
        {1, {{0, 1, 0, 1, 1}}},
        {127, {{0, 127, 0, 1, 1}}},
        {128, {{0, 0, 0, 1, 1}}},
        {129, {{0, 1, 0, 2, 1}}},
        {16384, {{0, 0, 0, 128, 8}}},
        {16385, {{1, 1, 0, 1, 9}}},
        {32768, {{1, 0, 0, 128, 16}}},
        {70000, {{1, 0, 0, 128, 16}, {3, 0, 0, 128, 16}, {4, 112, 0, 35, 3}}},
    };
    for (const SetCase& set : kSets) {
        for (const Case& wanted : cases) {
            SCOPED_TRACE(std::string(set.name) + ", " + std::to_string(wanted.size) + " bytes");
            DiskCopy disk = formatted(set);
            const Bytes data = randomBytes(wanted.size, static_cast<unsigned>(wanted.size));
            std::string refusal;
            ASSERT_TRUE(cpm::put(disk, request("file.bin", data), &refusal)) << refusal;
            // On a fresh disk first-fit gives consecutive blocks, so one running number foretells
            // the blocks of every entry.
            std::int32_t block = set.firstBlock;
            for (std::size_t k = 0; k < wanted.extents.size(); ++k) {
                // Entries are taken first-fit as well: the file's k-th extent is entry k of the
                // empty directory.
                const std::uint8_t* entry = entryAt(disk, static_cast<std::int32_t>(k));
                const Extent& extent = wanted.extents[k];
                EXPECT_EQ(entry[0], 0);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry) + 1, 11), "FILE    BIN");
                EXPECT_EQ(Bytes(entry + 12, entry + 16),
                          Bytes({extent.ex, extent.s1, extent.s2, extent.rc}))
                    << "extent " << k;
                // With 152 blocks a number fits in one byte, which gives 16 to an entry. Unused
                // places must be 0, which can't be mistaken for a file's block since block 0
                // belongs to the directory.
                for (std::int32_t i = 0; i < 16; ++i) {
                    EXPECT_EQ(entry[16 + i], i < extent.blocks ? block + i : 0)
                        << "extent " << k << ", block " << i;
                }
                block += extent.blocks;
            }
            // The next entry must still be unused. This catches an extra empty extent when the
            // size is an exact multiple of 32 KiB, as with 32768 bytes.
            EXPECT_EQ(entryAt(disk, static_cast<std::int32_t>(wanted.extents.size()))[0], 0xE5);
            ReadBack back(disk, set);
            ASSERT_TRUE(back.opened.opened) << back.opened.reason;
            EXPECT_TRUE(bytesEqual(data, back.opened.bytesOf("FILE.BIN")));
            EXPECT_EQ(findingsOf(back.opened), 0u);
        }
    }
}

// A user of -1 leaves the choice to the name's prefix, and without a prefix the file goes to user
// 0. Both may be given if they agree, as with "3:a.txt" and 3; user 0 is listed without a prefix.
TEST(CpmWrite, UserAreasComeFromTheRequestOrTheName) {
    struct Case {
        const char* name;
        std::int32_t user;
        const char* listed;
        std::uint8_t userByte;
    };
    const Case cases[] = {
        {"a.txt", -1, "A.TXT", 0},     {"0:a.txt", -1, "A.TXT", 0},
        {"1:a.txt", -1, "1:A.TXT", 1}, {"15:a.txt", -1, "15:A.TXT", 15},
        {"a.txt", 1, "1:A.TXT", 1},    {"a.txt", 15, "15:A.TXT", 15},
        {"3:a.txt", 3, "3:A.TXT", 3},  {"Mixed.Tx", -1, "MIXED.TX", 0},
        {"noext", -1, "NOEXT", 0},     {"12345678.123", -1, "12345678.123", 0},
    };
    for (const Case& wanted : cases) {
        SCOPED_TRACE(wanted.name);
        DiskCopy disk = formatted(kSets[0]);
        PutRequest made = request(wanted.name, randomBytes(300, 7));
        made.user = wanted.user;
        std::string refusal;
        ASSERT_TRUE(cpm::put(disk, made, &refusal)) << refusal;
        EXPECT_EQ(entryAt(disk, 0)[0], wanted.userByte);
        ReadBack back(disk, kSets[0]);
        EXPECT_EQ(back.opened.paths(), std::vector<std::string>{wanted.listed});
    }
}

// A disk of one file, A.TXT, and a full one, for the refusals.
TEST(CpmWrite, RefusalsSayWhyAndLeaveTheDiskAsItWas) {
    const auto withOneFile = [](const SetCase& set) {
        DiskCopy disk = formatted(set);
        std::string refusal;
        EXPECT_TRUE(cpm::put(disk, request("A.TXT", {1, 2, 3}), &refusal)) << refusal;
        return disk;
    };
    // prepare brings the disk into the state needed and must succeed; change is the one operation
    // expected to be refused. The disk is compared with its state between the two.
    struct Case {
        const char* what;
        std::function<void(DiskCopy&, const SetCase&)> prepare;
        std::function<bool(DiskCopy&, std::string*)> change;
        const char* refusal;
    };
    // The inner function captures by value because it is kept in the table and called long after
    // putting has returned.
    const auto putting = [](const std::string& name, std::size_t size, std::int32_t user = -1) {
        return [name, size, user](DiskCopy& disk, std::string* refusal) {
            PutRequest made = request(name, Bytes(size, 0x41));
            made.user = user;
            return cpm::put(disk, made, refusal);
        };
    };
    const auto nothing = [](DiskCopy&, const SetCase&) {};
    const Case cases[] = {
        {"a name taken", nothing, putting("a.txt", 5), "name taken: A.TXT"},
        {"a name too long", nothing, putting("NINECHARS.TXT", 5),
         "the name is too long for CP/M (8 characters and 3 of type): NINECHARS.TXT"},
        {"a type too long", nothing, putting("A.TEXT", 5),
         "the name is too long for CP/M (8 characters and 3 of type): A.TEXT"},
        {"a wildcard", nothing, putting("A*.TXT", 5),
         "CP/M can't hold the character '*' of the name A*.TXT"},
        {"two dots", nothing, putting("A.B.C", 5),
         "CP/M can't hold the character '.' of the name A.B.C"},
        {"a space", nothing, putting("A B", 5), "CP/M can't hold the character ' ' of the name"},
        {"no ASCII", nothing, putting("\u00E9t\u00E9", 5), "CP/M can't hold the character"},
        {"no name", nothing, putting(".TXT", 5), "CP/M can't hold the name '.TXT'"},
        {"user 16", nothing, putting("16:B.TXT", 5), "CP/M 2.2's user areas are 0 to 15, not 16"},
        {"two users", nothing, putting("2:B.TXT", 5, 3), "two user areas for one file, 3 and 2"},
        {"a directory", nothing,
         [](DiskCopy& disk, std::string* refusal) {
             PutRequest made = request("B.TXT", {1});
             made.directory = "SUB";
             return cpm::put(disk, made, refusal);
         },
         "CP/M has no directories: SUB"},
        {"no room", nothing, putting("BIG.BIN", 400000), "no room: "},
        {"a full directory",
         [](DiskCopy& disk, const SetCase& set) {
             // Counting starts at 1 as A.TXT already holds an entry. Empty files take one entry
             // each and no blocks, so 63 or 127 of them fill the directory while there is still
             // room for data.
             for (std::int32_t i = 1; i < set.directoryEntries; ++i) {
                 std::string refusal;
                 // A fatal failure leaves only this lambda, not the test, so the loop over the
                 // cases goes on with a directory that isn't full.
                 ASSERT_TRUE(cpm::put(disk, request("F" + std::to_string(i), {}), &refusal))
                     << refusal;
             }
         },
         putting("LAST.TXT", 1), "the directory is full"},
        {"an unsound directory sector",
         [](DiskCopy& disk, const SetCase&) { disk.sound[kDirectoryLsn + 3] = false; },
         putting("B.TXT", 1), "a directory sector can't be read whole: C2 H0 R4"},
        {"rm of no file", nothing,
         [](DiskCopy& disk, std::string* refusal) {
             // A.TXT exists in user 0 only; the same name in user 1 is another file and must not
             // be found.
             return cpm::remove(disk, "1:A.TXT", false, refusal);
         },
         "no such file: 1:A.TXT"},
        {"mv onto a file",
         [](DiskCopy& disk, const SetCase&) {
             std::string refusal;
             ASSERT_TRUE(cpm::put(disk, request("B.TXT", {4}), &refusal)) << refusal;
         },
         [](DiskCopy& disk, std::string* refusal) {
             // The new name is given in lower case, so it clashes with B.TXT only if it is folded
             // to upper case before the comparison.
             return cpm::move(disk, "A.TXT", "b.txt", refusal);
         },
         "name taken: B.TXT"},
        {"mv to a bad name", nothing,
         [](DiskCopy& disk, std::string* refusal) {
             return cpm::move(disk, "A.TXT", "B?", refusal);
         },
         "CP/M can't hold the character '?' of the name B?"},
        {"mkdir", nothing,
         [](DiskCopy& disk, std::string* refusal) {
             return cpm::makeDirectory(disk, "SUB", {}, refusal);
         },
         "CP/M has no directories"},
    };
    for (const SetCase& set : kSets) {
        for (const Case& wanted : cases) {
            SCOPED_TRACE(std::string(set.name) + ": " + wanted.what);
            // Each case gets a new disk, so what one prepare does can't reach the next case.
            DiskCopy disk = withOneFile(set);
            wanted.prepare(disk, set);
            // Taken after prepare, so that the files and entries it adds don't count as changes
            // made by the refused operation.
            const DiskCopy before = disk;
            std::string refusal;
            EXPECT_FALSE(wanted.change(disk, &refusal));
            EXPECT_NE(refusal.find(wanted.refusal), std::string::npos) << refusal;
            EXPECT_EQ(disk.bytes, before.bytes);
        }
    }
}

// The first set's files begin at block 1. Blocks are 8 sectors long, so block 1 is
// directory-relative sectors 8 to 15 and block 2 is 16 to 23; one bad sector in each, at either
// end, must rule out the whole block.
TEST(CpmWrite, BlocksWithAnUnsoundSectorAreNeverTaken) {
    const SetCase& set = kSets[0];
    DiskCopy disk = formatted(set);
    // Block 1's last sector and block 2's first.
    disk.sound[kDirectoryLsn + 15] = false;
    disk.sound[kDirectoryLsn + 16] = false;
    std::string refusal;
    ASSERT_TRUE(cpm::put(disk, request("A.BIN", randomBytes(3000, 3)), &refusal)) << refusal;
    // 3000 bytes need two blocks, which are now 3 and 4 in place of 1 and 2. The 0 after them
    // shows that no third one was taken.
    EXPECT_EQ(Bytes(entryAt(disk, 0) + 16, entryAt(disk, 0) + 19), Bytes({3, 4, 0}));
}

// rm marks each extent's user byte only; mv renames every extent, keeps the
// attributes and may change the user area.
TEST(CpmWrite, RemoveAndMoveChangeOnlyTheUserAndNameBytes) {
    const SetCase& set = kSets[1];
    DiskCopy disk = formatted(set);
    // 40000 bytes need two entries, 32768 in the first and 7232 in the second, so that rename and
    // remove are tried on a file of several extents. B.BIN then has entry 2.
    const Bytes data = randomBytes(40000, 9);
    std::string refusal;
    ASSERT_TRUE(cpm::put(disk, request("A.BIN", data), &refusal)) << refusal;
    ASSERT_TRUE(cpm::put(disk, request("B.BIN", {1}), &refusal)) << refusal;
    // Read-only, as a CP/M STAT would set it.
    std::uint8_t* firstExtent = disk.sector(kDirectoryLsn);
    // CP/M keeps the read-only attribute in the top bit of the first type character, byte 9 of the
    // entry. It is set in the first extent only, to show that a move keeps the bit of each extent
    // separately.
    firstExtent[9] |= 0x80;
    struct Case {
        const char* from;
        const char* to;
        std::uint8_t user;
        const char* name;
    };
    // The steps form a chain: each one starts from the path the step before it left, so their
    // order matters.
    const Case moves[] = {
        {"A.BIN", "c.dat", 0, "C       DAT"},
        {"C.DAT", "1:C.DAT", 1, "C       DAT"},
        {"1:C.DAT", "15:D", 15, "D          "},
        {"15:D", "0:E.BIN", 0, "E       BIN"},
    };
    for (const Case& step : moves) {
        SCOPED_TRACE(std::string(step.from) + " to " + step.to);
        const DiskCopy before = disk;
        ASSERT_TRUE(cpm::move(disk, step.from, step.to, &refusal)) << refusal;
        for (std::int32_t k = 0; k < 2; ++k) {
            const std::uint8_t* entry = entryAt(disk, k);
            EXPECT_EQ(entry[0], step.user);
            std::string name(reinterpret_cast<const char*>(entry) + 1, 11);
            EXPECT_EQ(entry[9] & 0x80, k == 0 ? 0x80 : 0);
            // The name was copied with the attribute bit in it; index 8 here is byte 9 of the
            // entry. It is cleared so that the letters can be compared.
            name[8] = static_cast<char>(name[8] & 0x7F);
            EXPECT_EQ(name, step.name);
            // Everything after the name, the counters and the block numbers, must stay the same,
            // as a move doesn't touch the data.
            EXPECT_EQ(Bytes(entry + 12, entry + 32),
                      Bytes(entryAt(before, k) + 12, entryAt(before, k) + 32));
        }
        EXPECT_EQ(Bytes(entryAt(disk, 2), entryAt(disk, 3)),
                  Bytes(entryAt(before, 2), entryAt(before, 3)));
    }
    ReadBack moved(disk, set);
    EXPECT_TRUE(bytesEqual(data, moved.opened.bytesOf("E.BIN")));
    const DiskCopy before = disk;
    ASSERT_TRUE(cpm::remove(disk, "e.bin", false, &refusal)) << refusal;
    for (std::size_t at = 0; at < disk.bytes.size(); ++at) {
        // These are the user bytes of entries 0 and 1, at 16384 and 16416. Each other byte of the
        // disk, file data included, must be as before.
        const bool userByte = at == kDirectoryLsn * 256 || at == kDirectoryLsn * 256 + 32;
        ASSERT_EQ(disk.bytes[at], userByte ? 0xE5 : before.bytes[at]) << "byte " << at;
    }
    ReadBack removed(disk, set);
    EXPECT_EQ(removed.opened.paths(), std::vector<std::string>{"B.BIN"});
    EXPECT_EQ(findingsOf(removed.opened), 0u);
}

// Random puts, replacements, removals and moves against a model of the
// files: after each step the reader lists what the model holds, with its
// bytes, and the check finds nothing.
TEST(CpmWrite, RandomChangesKeepTheDiskAsTheModelSays) {
    for (const SetCase& set : kSets) {
        SCOPED_TRACE(set.name);
        DiskCopy disk = formatted(set);
        std::map<std::string, Bytes> model;  // by path as listed
        // The generator starts again from one fixed seed for each set, so a failing sequence can
        // be run again.
        std::mt19937 random(20241225);
        const auto pick = [&random](std::size_t count) {
            return static_cast<std::size_t>(random() % count);
        };
        // The sizes straddle a record and a block, reach into a second logical extent with 16385,
        // and take a second directory entry with 40000.
        const std::vector<std::size_t> sizes = {0, 1, 127, 128, 129, 2048, 2049, 16385, 40000};
        // Only 3 * 8 = 24 paths are possible, so taken names, replacements and moves onto other
        // files come up often. The path is built in the listed form, with user 0 unprefixed, so it
        // serves both as the model's key and as the name given to the writer.
        const auto pathOf = [&pick] {
            const std::int32_t users[] = {0, 1, 15};
            return cpm::listedPath(users[pick(3)], "F" + std::to_string(pick(8)) + ".BIN");
        };
        for (int step = 0; step < 150; ++step) {
            const DiskCopy before = disk;
            std::string refusal;
            std::string what;
            bool done = false;
            const std::size_t operation = pick(3);
            if (operation == 0) {
                PutRequest made = request(
                    pathOf(), randomBytes(sizes[pick(sizes.size())], static_cast<unsigned>(step)));
                made.replace = pick(2) == 0;
                what = "put " + made.name;
                done = cpm::put(disk, made, &refusal);
                const bool taken = model.count(made.name) != 0;
                // Running out of blocks or entries is accepted whenever the writer reports it, as
                // the model doesn't track space. Otherwise the put must succeed exactly when the
                // name is free or may be replaced.
                EXPECT_EQ(done, (!taken || made.replace) && refusal.find("no room") != 0 &&
                                    refusal != "the directory is full")
                    << what << ": " << refusal;
                if (done) {
                    model[made.name] = made.data;
                }
            } else if (!model.empty()) {
                auto it = model.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(pick(model.size())));
                // A copy, since the model's key is destroyed by the erase below while the path is
                // still needed.
                const std::string path = it->first;
                if (operation == 1) {
                    what = "rm " + path;
                    done = cpm::remove(disk, path, false, &refusal);
                    EXPECT_TRUE(done) << what << ": " << refusal;
                    model.erase(path);
                } else {
                    const std::string to = pathOf();
                    what = "mv " + path + " " + to;
                    done = cpm::move(disk, path, to, &refusal);
                    // Moving a file to its own path is expected to succeed; any other path in the
                    // model is taken and must be refused.
                    EXPECT_EQ(done, model.count(to) == 0 || to == path) << what << ": " << refusal;
                    if (done) {
                        // The bytes are copied out before the erase, and the new key is set after
                        // it. That order also keeps the file when both paths are the same.
                        const Bytes moved = model[path];
                        model.erase(path);
                        model[to] = moved;
                    }
                }
            }
            // This also covers a removal or move drawn while the model is empty, where nothing was
            // called at all.
            if (!done) {
                EXPECT_EQ(disk.bytes, before.bytes) << what;
            }
            ReadBack back(disk, set);
            ASSERT_TRUE(back.opened.opened) << back.opened.reason;
            std::vector<std::string> wanted;
            // The map runs in key order, so wanted comes out sorted and can be compared with the
            // sorted listing.
            for (const auto& [path, data] : model) {
                wanted.push_back(path);
                EXPECT_EQ(back.opened.bytesOf(path), data) << path << " after " << what;
            }
            std::vector<std::string> listed = back.opened.paths();
            std::sort(listed.begin(), listed.end());
            // Fatal, because once the listing and the model differ, each later step would fail for
            // the same reason.
            ASSERT_EQ(listed, wanted) << "after " << what;
            EXPECT_EQ(findingsOf(back.opened), 0u) << "after " << what;
        }
    }
}

}  // namespace
