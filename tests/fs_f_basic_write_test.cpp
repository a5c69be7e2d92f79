// F-BASIC writing on 2D disks held in memory: what format, put, remove and
// move write, byte for byte, what the reader makes of it, and the refusals
// that leave a disk as it was.
#include <d88/flat.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/f_basic_write.h>
#include <d88/fs/volume_check.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "opened_volume.h"

namespace {

using d88::fs::DiskCopy;
using d88::fs::PutRequest;
namespace fbasic = d88::fs::fbasic;

// The 2D layout as FILESYSTEMS.md gives it.
constexpr std::int32_t kIdSector = 2;
// LSNs count from 0 and a cylinder holds 2 × 16 = 32 sectors, so LSN 32 is C1 H0 R1, the start of
// the second cylinder.
constexpr std::int32_t kFatSector = 32;
constexpr std::int32_t kDirectorySector = 35;
// 35 + 29 = 64, so the directory ends right before the data area; at 8 entries a sector it has 232
// slots.
constexpr std::int32_t kDirectorySectors = 29;
constexpr std::int32_t kDataSector = 64;
constexpr std::int32_t kClusterSectors = 8;
// 64 + 152 × 8 = 1,280 = 40 × 2 × 16: the last cluster ends with the disk's last sector.
constexpr std::int32_t kClusters = 152;
constexpr std::int32_t kSectorSize = 256;
constexpr std::int32_t kClusterBytes = kClusterSectors * kSectorSize;
// Cylinders, heads, sectors a track and size code. A code n means 128 << n bytes, so 1 has to
// agree with kSectorSize.
const d88::Geometry k2D = {40, 2, 16, 1};

// EXPECT rather than ASSERT, as ASSERT macros need a function that returns void: a refused format
// is reported, and the disk is returned all the same.
DiskCopy formatted() {
    DiskCopy disk = d88::fs::diskCopyOfFlat(k2D, {});
    std::string refusal;
    EXPECT_TRUE(fbasic::format(disk, {"2D", ""}, &refusal)) << refusal;
    return disk;
}

Bytes sectorOf(const DiskCopy& disk, std::int64_t lsn) {
    const std::uint8_t* at = disk.sector(lsn);
    return Bytes(at, at + kSectorSize);
}

// The entries start after five bytes, so cluster 0 is byte 5 and cluster 151 is byte 156. 0xFF is
// a free cluster, a lower number links to the next cluster, and 0xC0 to 0xC7 ends a chain with one
// to eight sectors used.
std::uint8_t fatEntry(const DiskCopy& disk, std::int32_t cluster) {
    return disk.sector(kFatSector)[5 + cluster];
}

// The entry at a slot of the directory, counted from its first.
const std::uint8_t* entryAt(const DiskCopy& disk, std::int32_t slot) {
    // Eight 32-byte entries fill a sector: slot 10 is in sector 36, at byte 64. The pointer looks
    // into the disk's own bytes, so a test that needs an entry as it was must copy it before the
    // next change.
    return disk.sector(kDirectorySector + slot / 8) + slot % 8 * 32;
}

// Sets the name and the bytes. Type, ASCII flag, addresses, directory and replace keep
// PutRequest's defaults until a test sets them.
PutRequest request(const std::string& name, const Bytes& data) {
    PutRequest made;
    made.name = name;
    made.data = data;
    return made;
}

// For puts that must succeed; a test of a refusal calls fbasic::put itself to look at the result
// and the reason.
void put(DiskCopy& disk, const PutRequest& made) {
    std::string refusal;
    EXPECT_TRUE(fbasic::put(disk, made, &refusal)) << made.name << ": " << refusal;
}

// The copy as an image opened by the F-BASIC reader.
std::unique_ptr<OpenedVolume> readBack(const DiskCopy& disk) {
    // The geometry comes from k2D and not from the copy, so a disk given here has to be a 2D one.
    FlatDisk flat = blankFlatDisk(k2D.cylinders, k2D.heads, k2D.sectors, k2D.sizeCode);
    flat.bytes = disk.bytes;
    auto opened = std::make_unique<OpenedVolume>(flat, "f-basic");
    // A failed open is reported, and the object is returned even then, so callers get no null
    // pointer but may find an empty volume.
    EXPECT_TRUE(opened->opened) << opened->reason;
    return opened;
}

Bytes paddedToSector(Bytes bytes) {
    // At least one sector, as put gives one even to an empty file: 0 bytes become 256, 256 stay
    // 256, and 257 become 512. The fill is zeros, which is what put leaves after the last byte.
    const std::size_t sectors = std::max<std::size_t>(
        1, (bytes.size() + kSectorSize - 1) / static_cast<std::size_t>(kSectorSize));
    bytes.resize(sectors * static_cast<std::size_t>(kSectorSize), 0);
    return bytes;
}

TEST(FBasicWrite, FormatWritesTheIdSectorTheFatTrackAndTheDataArea) {
    const DiskCopy disk = formatted();
    Bytes id(kSectorSize, 0x00);
    id[0] = 'S';
    id[1] = ' ';
    id[2] = ' ';
    // A free cluster's entry and the bytes outside the entries are alike 0xFF; byte 0 alone
    // differs.
    Bytes fat(kSectorSize, 0xFF);
    fat[0] = 0xE5;
    // Each area is sampled at its edges: LSN 0 and 3 on either side of the ID sector, 33 after the
    // FAT, 35 and 63 as the directory's first and last sectors, 64 and 1,279 as the data area's.
    const struct {
        std::int64_t lsn;
        Bytes wanted;
    } kSectors[] = {
        {0, Bytes(kSectorSize, 0xE5)},    {kIdSector, id},
        {3, Bytes(kSectorSize, 0xE5)},    {kFatSector, fat},
        {33, Bytes(kSectorSize, 0xFF)},   {kDirectorySector, Bytes(kSectorSize, 0xFF)},
        {63, Bytes(kSectorSize, 0xFF)},   {kDataSector, Bytes(kSectorSize, 0xE5)},
        {1279, Bytes(kSectorSize, 0xE5)},
    };
    for (const auto& sector : kSectors) {
        EXPECT_TRUE(bytesEqual(sector.wanted, sectorOf(disk, sector.lsn))) << "LSN " << sector.lsn;
    }
    const auto back = readBack(disk);
    EXPECT_TRUE(back->volume.files.empty());
    EXPECT_EQ(back->volume.freeClusters, kClusters);
    EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
}

// Files of each type and of the sizes that meet a sector's and a cluster's
// ends, put one after another: each takes the lowest free clusters, ends
// with 0xC0 + (sectors used - 1), and reads back as the reader gives it.
TEST(FBasicWrite, PutFilesReadBackThroughTheReader) {
    // typeByte is what byte 0x0B of the entry must hold, and sizeRule is the reader's name for the
    // way it found the file's length.
    struct Case {
        const char* name;
        const char* type;
        bool ascii;
        std::size_t size;
        std::uint8_t typeByte;
        const char* sizeRule;
    };
    // 256 and 2,048 bytes fill a sector and a cluster exactly, and PAST's 2,049 need a ninth
    // sector and so a second cluster. LIST is one byte short of a cluster because its end mark
    // takes the last byte.
    const Case kCases[] = {
        {"EMPTY", "", false, 0, 0x01, "used-sectors"},
        {"ONE", "dat", false, 1, 0x01, "used-sectors"},
        {"PROG.bas", "", false, kSectorSize, 0x00, "used-sectors"},
        {"CLUSTER", "bas", false, kClusterBytes, 0x00, "used-sectors"},
        {"PAST", "dat", false, kClusterBytes + 1, 0x01, "used-sectors"},
        {"TEXT", "dat", true, 300, 0x01, "end-marker"},
        {"LIST", "bas", true, kClusterBytes - 1, 0x00, "end-marker"},
        {"RAW.bin", "", false, 700, 0x02, "used-sectors"},
    };
    DiskCopy disk = formatted();
    // All rows go onto one disk and nothing is removed, so the cluster and the slot that put
    // should choose next can be kept as plain running counts.
    std::int32_t nextCluster = 0;
    std::int32_t slot = 0;
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        PutRequest made = request(test.name, randomBytes(test.size, 7));
        for (std::uint8_t& byte : made.data) {
            // Random bytes may hold 0x1A. In an ASCII file that is the end mark, and put refuses
            // data that goes on after it, so a space stands in.
            byte = test.ascii && byte == 0x1A ? ' ' : byte;
        }
        made.type = test.type;
        made.ascii = test.ascii;
        put(disk, made);
        const std::uint8_t* entry = entryAt(disk, slot++);
        // Built without help from the writer: bytes 0 to 15 start as zeros and 16 to 31 as 0xFF,
        // then name, type, ASCII flag and first cluster go in. Comparing all 32 bytes also catches
        // a write to a byte that should stay untouched.
        Bytes wantedEntry(32, 0x00);
        std::fill(wantedEntry.begin() + 16, wantedEntry.end(), 0xFF);
        std::fill(wantedEntry.begin(), wantedEntry.begin() + 8, ' ');
        // The name goes in whole, its ending included, so it may have 8 bytes at most; PROG.bas
        // just fits.
        std::copy(made.name.begin(), made.name.end(), wantedEntry.begin());
        wantedEntry[0x0B] = test.typeByte;
        wantedEntry[0x0C] = test.ascii ? 0xFF : 0x00;
        wantedEntry[0x0E] = static_cast<std::uint8_t>(nextCluster);
        EXPECT_TRUE(bytesEqual(wantedEntry, Bytes(entry, entry + 32)));
        // The end mark that put adds to ASCII data counts as stored: TEXT's 300 bytes become 301
        // and take two sectors.
        const std::size_t stored = made.data.size() + (test.ascii ? 1 : 0);
        const std::int32_t sectors = std::max<std::int32_t>(
            1, static_cast<std::int32_t>((stored + kSectorSize - 1) / kSectorSize));
        const std::int32_t clusters = (sectors + kClusterSectors - 1) / kClusterSectors;
        // Each cluster but the last must link to its neighbour, as a disk without gaps gives out
        // consecutive clusters.
        for (std::int32_t i = 0; i + 1 < clusters; ++i) {
            EXPECT_EQ(fatEntry(disk, nextCluster + i), nextCluster + i + 1);
        }
        // The last entry counts the sectors used in its own cluster. PAST has 9 sectors in 2
        // clusters, so 0xC0 + 9 - 8 - 1 = 0xC0; CLUSTER has 8 in one, which gives 0xC7.
        EXPECT_EQ(fatEntry(disk, nextCluster + clusters - 1),
                  0xC0 + sectors - (clusters - 1) * kClusterSectors - 1);
        // The next cluster still reads free, so put took no more than it needed.
        EXPECT_EQ(fatEntry(disk, nextCluster + clusters), 0xFF);
        nextCluster += clusters;
        const auto back = readBack(disk);
        const d88::fs::FileEntry* file = back->file(made.name);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(file->sizeRule, test.sizeRule);
        Bytes wanted = made.data;
        // The reader ends an ASCII file at its mark and returns the mark with it. The other rows
        // have no length on the disk but their count of sectors, so they come back with the zero
        // fill.
        if (test.ascii) {
            wanted.push_back(0x1A);
        } else {
            wanted = paddedToSector(wanted);
        }
        EXPECT_EQ(back->bytesOf(made.name), wanted);
        EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
    }
}

TEST(FBasicWrite, TheFormattersFatMarkGoesWithTheFirstFile) {
    DiskCopy disk = formatted();
    EXPECT_EQ(disk.sector(kFatSector)[0], 0xE5);
    put(disk, request("FIRST", {1, 2, 3}));
    EXPECT_EQ(disk.sector(kFatSector)[0], 0x00);
    std::string refusal;
    ASSERT_TRUE(fbasic::remove(disk, "FIRST", false, &refusal)) << refusal;
    // Removing the file empties the disk but doesn't bring the mark back.
    EXPECT_EQ(disk.sector(kFatSector)[0], 0x00);
}

// A bin file given its addresses is framed by the header and trailer; one
// without them is stored as given.
TEST(FBasicWrite, MachineCodeGetsItsHeaderAndTrailerWhenGivenItsAddresses) {
    DiskCopy disk = formatted();
    // The name has no ending that tells a type, so the type is set by hand below.
    PutRequest framed = request("CODE", {0x3E, 0x01, 0xC9});
    framed.type = "bin";
    framed.load = 0x1234;
    framed.exec = 0x5678;
    put(disk, framed);
    // 0x00, the length 3 and the load address, high bytes first; the three bytes of code; then
    // 0xFF, two zeros and the exec address. That makes 5 + 3 + 5 = 13 bytes.
    const Bytes frame = {0x00, 0x00, 0x03, 0x12, 0x34, 0x3E, 0x01,
                         0xC9, 0xFF, 0x00, 0x00, 0x56, 0x78};
    EXPECT_TRUE(bytesEqual(paddedToSector(frame), sectorOf(disk, kDataSector)));
    EXPECT_EQ(fbasic::contentOf(framed), frame);
    // The frame is the data here and no addresses are set, so it must not be framed a second time.
    PutRequest asGiven = request("OWN.bin", frame);
    put(disk, asGiven);
    // The second file takes cluster 1, which starts at 64 + 8 = LSN 72.
    EXPECT_TRUE(bytesEqual(paddedToSector(frame), sectorOf(disk, kDataSector + kClusterSectors)));
    const auto back = readBack(disk);
    for (const char* name : {"CODE", "OWN.bin"}) {
        SCOPED_TRACE(name);
        const d88::fs::FileEntry* file = back->file(name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->type, "bin");
        EXPECT_EQ(file->load, 0x1234);
        EXPECT_EQ(file->exec, 0x5678);
        // The reader takes the length from the frame: 13 bytes come back, without the sector's
        // zero fill, unlike the plain files above.
        EXPECT_EQ(back->bytesOf(name), frame);
    }
}

TEST(FBasicWrite, TheLastClustersFillAndThenThereIsNoRoom) {
    DiskCopy disk = formatted();
    // 151 × 2,048 = 309,248 bytes, which leaves cluster 151 as the last free one.
    put(disk, request("BIG", Bytes(static_cast<std::size_t>((kClusters - 1) * kClusterBytes), 1)));
    DiskCopy full = disk;
    std::string refusal;
    // One byte more than a cluster needs two, and one is free. The refusal counts in bytes: 2,048
    // free against 2,049.
    EXPECT_FALSE(fbasic::put(disk, request("MORE", Bytes(kClusterBytes + 1, 2)), &refusal));
    EXPECT_EQ(refusal, "no room: 2,048 bytes free, 2,049 needed");
    EXPECT_EQ(disk.bytes, full.bytes);
    put(disk, request("LAST", Bytes(kClusterBytes, 3)));
    EXPECT_EQ(fatEntry(disk, kClusters - 1), 0xC7);
    // An empty file needs a cluster as well, so a full disk refuses it though the message says 0
    // bytes are needed.
    EXPECT_FALSE(fbasic::put(disk, request("NONE", {}), &refusal));
    EXPECT_EQ(refusal, "no room: 0 bytes free, 0 needed");
    const auto back = readBack(disk);
    EXPECT_EQ(back->volume.freeClusters, 0);
    EXPECT_EQ(back->bytesOf("LAST"), Bytes(kClusterBytes, 3));
    EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
}

TEST(FBasicWrite, RefusalsSayWhyAndLeaveTheDiskAsItWas) {
    using Step = std::function<bool(DiskCopy&, std::string*)>;
    // Builds a step that puts one file; -1 stands for an address not given. The inner lambda
    // copies its captures, since it runs long after putOf's parameters are gone.
    const auto putOf = [](const std::string& name, Bytes data, const char* type = "",
                          std::int64_t load = -1, std::int64_t exec = -1, bool ascii = false) {
        return [=](DiskCopy& disk, std::string* why) {
            PutRequest made = request(name, data);
            made.type = type;
            made.load = load;
            made.exec = exec;
            made.ascii = ascii;
            return fbasic::put(disk, made, why);
        };
    };
    // Marks the sector as one that can't be read whole and leaves its bytes alone. LSN 38, the
    // directory's fourth sector, is 32 + 6 and so C1 H0 R7 in the refusal.
    const auto unsound = [](std::int64_t lsn) {
        return [lsn](DiskCopy& disk) { disk.sound[static_cast<std::size_t>(lsn)] = false; };
    };
    const std::function<void(DiskCopy&)> asFormatted = [](DiskCopy&) {};
    // prepare spoils the disk where a case needs it, step is the call under test, and refusal is
    // the whole message, compared exactly.
    struct Case {
        const char* name;
        std::function<void(DiskCopy&)> prepare;
        Step step;
        std::string refusal;
    };
    const Case kCases[] = {
        {"name taken, without regard to case", asFormatted, putOf("game", {1}), "name taken: game"},
        {"name too long", asFormatted, putOf("NINECHARS", {}),
         "the name is too long for F-BASIC (8 characters): NINECHARS"},
        {"space at the end", asFormatted, putOf("A ", {}),
         "F-BASIC drops spaces at the end of a name: A "},
        {"character it can't hold", asFormatted, putOf("caf\xC3\xA9", {}),
         "the name has a character F-BASIC can't hold: caf\xC3\xA9"},
        {"a directory in the name", asFormatted, putOf("a/b", {}),
         "F-BASIC disks have no directories: a/b"},
        {"no such type", asFormatted, putOf("X", {}, "asc"),
         "not an F-BASIC file type: asc (bas, dat or bin)"},
        {"a load address alone", asFormatted, putOf("X", {}, "bin", 0x100),
         "a machine-code file needs both its load and its exec address"},
        {"addresses for a BASIC file", asFormatted, putOf("X", {}, "bas", 0x100, 0x100),
         "load and exec addresses are for a bin file: X"},
        {"machine code as ASCII", asFormatted, putOf("X", {}, "bin", -1, -1, true),
         "a machine-code file is not ASCII: X"},
        {"text after its end mark", asFormatted, putOf("X", {'a', 0x1A, 'b'}, "dat", -1, -1, true),
         "an ASCII file ends at its first 0x1A, and this one goes on after it: X"},
        {"directory full",
         [](DiskCopy& disk) {
             for (std::int32_t i = 0; i < kDirectorySectors; ++i) {
                 // A slot is free when its name starts with 0x00 or 0xFF. Filling all 29 sectors
                 // with 'Z' leaves no such slot, while the FAT still has room.
                 std::fill_n(disk.sector(kDirectorySector + i), kSectorSize, 'Z');
             }
         },
         putOf("NEW", {}), "the directory is full"},
        {"FAT sector unsound", unsound(kFatSector), putOf("NEW", {}),
         "a FAT sector can't be read whole: C1 H0 R1"},
        {"directory sector unsound", unsound(kDirectorySector + 3), putOf("NEW", {}),
         "a directory sector can't be read whole: C1 H0 R7"},
        {"rm of no file", asFormatted,
         [](DiskCopy& disk, std::string* why) { return fbasic::remove(disk, "NOPE", false, why); },
         "no such file: NOPE"},
        {"mv onto a name taken", asFormatted,
         [](DiskCopy& disk, std::string* why) { return fbasic::move(disk, "GAME", "DATA", why); },
         "name taken: DATA"},
        {"mv of no file", asFormatted,
         [](DiskCopy& disk, std::string* why) { return fbasic::move(disk, "NOPE", "B", why); },
         "no such file: NOPE"},
        {"mkdir", asFormatted,
         [](DiskCopy& disk, std::string* why) {
             return fbasic::makeDirectory(disk, "SUB", {}, why);
         },
         "F-BASIC disks have no directories"},
        {"put into a directory", asFormatted,
         [](DiskCopy& disk, std::string* why) {
             PutRequest made = request("X", {});
             made.directory = "SUB";
             return fbasic::put(disk, made, why);
         },
         "F-BASIC disks have no directories"},
        {"format with a label", asFormatted,
         [](DiskCopy& disk, std::string* why) {
             return fbasic::format(disk, {"", "LABEL"}, why);
         },
         "F-BASIC disks have no label"},
        {"format of 2DD media", asFormatted,
         [](DiskCopy& disk, std::string* why) {
             return fbasic::format(disk, {"2DD", ""}, why);
         },
         "F-BASIC disks are written on 2D media (40 cylinders, 2 heads, 16 sectors of 256 "
         "bytes) only"},
        {"format over an unsound sector", unsound(700),
         [](DiskCopy& disk, std::string* why) {
             // LSN 700 = 21 × 32 + 16 + 12, which is C21 H1 R13. A format writes the data area
             // too, so one bad sector far from the system tracks is enough to refuse it.
             return fbasic::format(disk, {"", ""}, why);
         },
         "a sector can't be read whole: C21 H1 R13"},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh disk with the files GAME and DATA, which the name and mv cases
        // rely on.
        DiskCopy disk = formatted();
        put(disk, request("GAME", {1, 2}));
        put(disk, request("DATA", {3}));
        test.prepare(disk);
        // Taken after prepare, so that the damage it does isn't counted as a change made by the
        // refused call.
        const DiskCopy before = disk;
        std::string refusal;
        EXPECT_FALSE(test.step(disk, &refusal));
        EXPECT_EQ(refusal, test.refusal);
        EXPECT_EQ(disk.bytes, before.bytes);
    }
}

TEST(FBasicWrite, ClustersWithAnUnsoundSectorAreNeverTaken) {
    DiskCopy disk = formatted();
    // LSN 69 is the sixth sector of cluster 0, which covers 64 to 71.
    disk.sound[kDataSector + 5] = false;
    put(disk, request("SKIPS", Bytes(kClusterBytes + 1, 9)));
    // The cluster is passed over but stays 0xFF in the FAT: nothing there marks it as bad, the
    // writer goes by the sound flags. The file's two clusters are then 1 and 2.
    EXPECT_EQ(fatEntry(disk, 0), 0xFF);
    EXPECT_EQ(entryAt(disk, 0)[0x0E], 1);
    EXPECT_EQ(fatEntry(disk, 1), 2);
    EXPECT_EQ(fatEntry(disk, 2), 0xC0);
    EXPECT_EQ(sectorOf(disk, kDataSector + 5), Bytes(kSectorSize, 0xE5));
}

// rm clears the first byte of the name only and frees the chain, as the
// system does, so that check sees the file recoverable; mv changes the
// name only; --replace frees the old chain before it takes new clusters.
TEST(FBasicWrite, RemoveMoveAndReplaceChangeOnlyTheirEntriesAndChains) {
    DiskCopy disk = formatted();
    put(disk, request("KEEP", Bytes(10, 1)));
    put(disk, request("GONE", Bytes(kClusterBytes + 5, 2)));
    // Copied before the removal, so that the entry can be compared byte for byte with what is left
    // of it.
    const Bytes gone(entryAt(disk, 1), entryAt(disk, 1) + 32);
    std::string refusal;
    // A leading slash and another case still find the file, as names are matched without regard to
    // case.
    ASSERT_TRUE(fbasic::remove(disk, "/gone", false, &refusal)) << refusal;
    Bytes wanted = gone;
    wanted[0] = 0x00;
    EXPECT_TRUE(bytesEqual(wanted, Bytes(entryAt(disk, 1), entryAt(disk, 1) + 32)));
    EXPECT_EQ(fatEntry(disk, 1), 0xFF);
    EXPECT_EQ(fatEntry(disk, 2), 0xFF);
    EXPECT_EQ(fatEntry(disk, 0), 0xC0);
    {
        const auto back = readBack(disk);
        EXPECT_EQ(back->paths(), std::vector<std::string>{"KEEP"});
        ASSERT_EQ(back->volume.deleted.size(), 1u);
        // The entry still holds the first cluster, and nothing has been written over the data
        // since.
        EXPECT_TRUE(back->volume.deleted[0].recoverable);
        std::vector<std::string> codes;
        for (const d88::Finding& finding : d88::fs::checkVolume(back->volume)) {
            codes.push_back(finding.code);
        }
        EXPECT_EQ(codes, std::vector<std::string>{"deleted-file-recoverable"});
    }
    ASSERT_TRUE(fbasic::move(disk, "KEEP", "Kept", &refusal)) << refusal;
    EXPECT_EQ(Bytes(entryAt(disk, 0), entryAt(disk, 0) + 8),
              Bytes({'K', 'e', 'p', 't', ' ', ' ', ' ', ' '}));
    // The name differs from the old one in case alone: the file's own entry doesn't count as a
    // name taken.
    ASSERT_TRUE(fbasic::move(disk, "kept", "KEPT", &refusal)) << refusal;
    PutRequest again = request("kept", Bytes(3 * kClusterBytes, 4));
    // Without replace the name counts as taken, even in another case.
    EXPECT_FALSE(fbasic::put(disk, again, &refusal));
    again.replace = true;
    put(disk, again);
    // The slot it frees is the first free one, and its cluster the first
    // free cluster; the file deleted before stays deleted.
    EXPECT_TRUE(bytesEqual({'k', 'e', 'p', 't', ' ', ' ', ' ', ' '},
                           Bytes(entryAt(disk, 0), entryAt(disk, 0) + 8)));
    EXPECT_EQ(entryAt(disk, 0)[0x0E], 0);
    EXPECT_EQ(entryAt(disk, 1)[0], 0x00);
    const auto back = readBack(disk);
    // 3 × 2,048 bytes end on a sector's edge, so the data comes back with no fill to add.
    EXPECT_EQ(back->bytesOf("kept"), again.data);
}

// Random puts, removals and renames against a model of the files expected:
// after each step the reader lists what the model holds, with its bytes, and
// the check finds nothing but files left recoverable.
TEST(FBasicWrite, RandomStepsKeepTheDiskAsTheModelSays) {
    DiskCopy disk = formatted();
    // Holds the bytes as the reader returns them, filled up to whole sectors, and not as they were
    // put.
    std::map<std::string, Bytes> model;
    // A fixed seed gives the same steps on each run, so a failure can be repeated. pick needs a
    // count above zero.
    std::mt19937 random(20241225);
    const auto pick = [&random](std::size_t count) {
        return static_cast<std::size_t>(random() % count);
    };
    const std::size_t sizes[] = {0, 1, 255, 256, 257, 2048, 2049, 30000};
    for (int step = 0; step < 150; ++step) {
        const DiskCopy before = disk;
        std::string refusal;
        std::string what;
        bool done = false;
        const std::string name = "F" + std::to_string(pick(8));
        // One step in three is a put; an empty model forces one, as there is nothing to remove or
        // rename.
        if (pick(3) == 0 || model.empty()) {
            const PutRequest made = request(
                name, randomBytes(sizes[pick(std::size(sizes))], static_cast<unsigned>(step)));
            what = "put " + name;
            done = fbasic::put(disk, made, &refusal);
            EXPECT_EQ(done, model.count(name) == 0 && refusal.find("no room") != 0)
                << what << ": " << refusal;
            if (done) {
                model[name] = paddedToSector(made.data);
            }
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(pick(model.size())));
            // A copy, since erasing the entry would leave a reference to its key dangling.
            const std::string from = it->first;
            if (pick(2) == 0) {
                what = "rm " + from;
                done = fbasic::remove(disk, from, false, &refusal);
                EXPECT_TRUE(done) << what << ": " << refusal;
                model.erase(from);
            } else {
                what = "mv " + from + " " + name;
                done = fbasic::move(disk, from, name, &refusal);
                // A rename onto the file's own name is accepted; onto another file's it is
                // refused.
                EXPECT_EQ(done, model.count(name) == 0 || name == from) << what << ": " << refusal;
                if (done) {
                    // The bytes are copied out before the erase, and the erase comes before the
                    // insert: when name equals from, the other order would drop the file from the
                    // model.
                    const Bytes moved = model[from];
                    model.erase(from);
                    model[name] = moved;
                }
            }
        }
        if (!done) {
            EXPECT_EQ(disk.bytes, before.bytes) << what;
        }
        const auto back = readBack(disk);
        std::map<std::string, Bytes> listed;
        for (const std::string& path : back->paths()) {
            listed[path] = back->bytesOf(path);
        }
        // ASSERT stops at the first difference, as later steps would only repeat it.
        ASSERT_EQ(listed, model) << "after " << what;
        for (const d88::Finding& finding : d88::fs::checkVolume(back->volume)) {
            EXPECT_STREQ(finding.code, "deleted-file-recoverable") << "after " << what;
        }
    }
}

}  // namespace
