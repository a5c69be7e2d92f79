// F-BASIC: the ID sector, the FAT at C1 H0 R1, the directory after it, and
// the size rules of its BASIC, data and machine-code files.
//
// Entry layout: +0x00 name (8 bytes, space padded), +0x0B type (0x00 BASIC,
// 0x01 data, 0x02 machine code), +0x0C 0x00 binary or 0xFF ASCII, +0x0D 0xFF
// random access, +0x0E first cluster. First byte 0xFF unused, 0x00 deleted.
// A machine-code file: 0x00, size (16 bits BE), load address (BE), the data,
// then 0xFF 0x00 0x00 and the execution address (BE).
#include <d88/fs/chain.h>
#include <d88/fs/f_basic.h>
#include <d88/fs/f_basic_layout.h>
#include <d88/text.h>

namespace d88::fs {
namespace {

using namespace fbasic;

// Recognises an F-BASIC disk by its ID sector and FAT, then turns its directory into file entries
// with sizes worked out from the data. openFBasic picks the layout and drives one FBasicReader:
// the FAT is loaded first, because following a chain, testing a deleted entry and describing the
// allocation all look clusters up in it. The directory stores no sizes, so each file's cluster
// chain is walked first and its size then taken from an end marker, a machine-code frame or the
// sectors used. Results gather in a local Volume that reaches the caller only on success.
std::int32_t readBe16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

class FBasicReader {
public:
    // Keeps a reference and a pointer, so both the layout and the volume must outlive the reader;
    // volume->disk must be set before the first read.
    FBasicReader(const Layout& chosen, Volume* target) : layout(chosen), volume(target) {}

    bool readFat(std::string* reason) {
        LogicalDisk& disk = *volume->disk;
        // One sector holds the whole table: 5 lead bytes and 152 or 156 cluster bytes fit in 256.
        fat.assign(static_cast<std::size_t>(disk.sectorSize()), kFree);
        if (!isReadable(disk.read(layout.fatSector, fat.data()))) {
            *reason = "its FAT (" + addressText(disk.addressOf(layout.fatSector)) +
                      ") can't be read: " + disk.reasonOf(layout.fatSector);
            return false;
        }
        // Only the first byte has two accepted values, so it is tested apart from the four that
        // follow.
        const bool firstByteFits = fat[0] == kFatStart[0] || fat[0] == kFormattedFatStart;
        if (!firstByteFits ||
            !std::equal(std::begin(kFatStart) + 1, std::end(kFatStart), fat.begin() + 1)) {
            *reason = "its FAT does not start with 0x00 (or 0xE5) 0xFF 0xFF 0xFF 0xFF";
            return false;
        }
        return true;
    }

    Link linkOf(std::int64_t cluster) const {
        // The cluster must lie in 0 to layout.clusters - 1, as the index is not checked here.
        const std::uint8_t value = fat[static_cast<std::size_t>(kFatEntriesOffset + cluster)];
        Link link;
        // The value ranges can't overlap, as both layouts have fewer clusters than 0xC0 (192). On
        // 2D, 0x00 to 0x97 are next clusters and 0xC0 to 0xC7 last marks; 0xC2 means that 3
        // sectors of the last cluster are used.
        if (value == kFree) {
            link.kind = Link::kFree;
        } else if (value < layout.clusters) {
            link.kind = Link::kNext;
            link.next = value;
        } else if (value >= kLastBase && value - kLastBase < layout.clusterSectors) {
            link.kind = Link::kLast;
            link.usedSectors = value - kLastBase + 1;
        } else if (value == kReserved) {
            link.kind = Link::kReserved;
        } else {
            // A next cluster past the disk: the walk names it out of range.
            link.kind = Link::kNext;
            link.next = value;
        }
        return link;
    }

    void readDirectory(bool deleted) {
        // Kept in a member because the callback for deleted entries consults it.
        readDeleted = deleted;
        readFlatDirectory(
            *volume, layout.directorySector, layout.directorySectors, kEntrySize, kUnusedEntry,
            kDeletedEntry,
            [this](const std::uint8_t* entry) { volume->files.push_back(entryOf(entry)); },
            [this](const std::uint8_t* entry) {
                if (readDeleted) {
                    noteDeleted(entry);
                }
            });
    }

    void describeDisk() {
        describeAllocation(*volume, 0, layout.clusters - 1,
                           [this](std::int64_t cluster) { return linkOf(cluster); });
        volume->systemAreas = {{"ID", layout.idSector, 1},
                               {"FAT", layout.fatSector, 1},
                               {"directory", layout.directorySector, layout.directorySectors}};
    }

private:
    std::int64_t firstSectorOf(std::int64_t cluster) const {
        // On 2D, cluster 0 starts at LSN 64 and cluster 10 at 64 + 10 * 8 = 144.
        return layout.dataSector + cluster * layout.clusterSectors;
    }

    Chain walk(std::int64_t start) {
        // The budget is a member, so the walks of all entries draw on the same one.
        return walkChain(
            start, 0, layout.clusters - 1, [this](std::int64_t cluster) { return linkOf(cluster); },
            budget);
    }

    // The first byte of the name is what marks it deleted.
    void noteDeleted(const std::uint8_t* entry) {
        std::string name = trimmed(entry, kNameLength);
        // An entry of nothing but zeros has no name left to show, so it is not listed as a deleted
        // file.
        if (name.empty() || name.find_first_not_of('\0') == std::string::npos) {
            return;
        }
        // The first character was overwritten by the deletion mark and can't be recovered; the
        // other seven are still there.
        name[0] = '?';
        volume->deleted.push_back(deletedEntry(
            *volume->disk, toUtf8(name, Charset::kJisX0201, "/"), -1, entry[kClusterOffset], 0,
            layout.clusters - 1, layout.clusterSectors,
            [this](std::int64_t cluster) { return linkOf(cluster).kind == Link::kFree; },
            [this](std::int64_t cluster) { return firstSectorOf(cluster); }));
    }

    FileEntry entryOf(const std::uint8_t* entry) {
        LogicalDisk& disk = *volume->disk;
        FileEntry file;
        const std::string name = trimmed(entry, kNameLength);
        file.path = toUtf8(name, Charset::kJisX0201, "/");
        file.hostPath = {hostName(name, Charset::kJisX0201)};
        file.nameHex = hexBytes(entry, kNameLength);
        const std::uint8_t type = entry[kTypeOffset];
        const bool ascii = entry[kAsciiOffset] == kFlagSet;
        file.type = type == kBasic         ? "bas"
                    : type == kData        ? "dat"
                    : type == kMachineCode ? "bin"
                                           : "none";
        // The entry is still listed, with type "none"; the finding is only a warning.
        if (type > kMachineCode) {
            volume->findings.push_back(
                volumeFinding(Severity::kWarning, "bad-entry",
                              file.path + ": type " + hexByte(type) + " is none of F-BASIC's"));
        }
        file.attributes.push_back(ascii ? "ascii" : "binary");
        if (entry[kRandomOffset] == kFlagSet) {
            file.attributes.push_back("random-access");
        }
        file.isText = ascii;
        file.firstCluster = entry[kClusterOffset];
        const Chain chain = walk(file.firstCluster);
        // An empty code means the walk met no problem. Otherwise the problem is noted and the
        // clusters gathered so far are still used.
        if (chain.problem.code[0] != '\0') {
            file.problems.push_back(chain.problem);
        }
        file.clusters = chain.clusters;
        file.sectors = chainSectors(chain, layout.clusterSectors, [this](std::int64_t cluster) {
            return firstSectorOf(cluster);
        });
        // -1 stands for a size not found, which falls back to the sectors used: three sectors of
        // 256 bytes give 768.
        std::int64_t size = -1;
        file.sizeRule = "used-sectors";
        if (ascii) {
            const std::int64_t end = textEnd(disk, file.sectors);
            if (end >= 0) {
                // The end marker counts as part of the file, so a marker at offset 99 gives 100
                // bytes.
                size = end + 1;
                file.sizeRule = "end-marker";
            }
        } else if (type == kMachineCode) {
            // Also fills in the load and exec addresses when the frame holds together.
            size = machineCodeSize(file);
        }
        finishEntry(disk, size, file);
        file.size =
            size >= 0 ? size : static_cast<std::int64_t>(file.sectors.size()) * disk.sectorSize();
        return file;
    }

    // The header's size and load address, and the trailer where the header
    // says it lies; -1 (the used sectors) when they are not there.
    std::int64_t machineCodeSize(FileEntry& file) {
        LogicalDisk& disk = *volume->disk;
        const std::int64_t sectorSize = disk.sectorSize();
        if (file.sectors.empty()) {
            return -1;
        }
        std::vector<std::uint8_t> first(static_cast<std::size_t>(sectorSize));
        if (!isReadable(disk.read(file.sectors[0], first.data())) || first[0] != kHeaderMark) {
            return -1;
        }
        // For 256 bytes of data the trailer starts at 5 + 256 = 261 and the file is 266 bytes
        // long.
        const std::int64_t dataSize = readBe16(first.data() + 1);
        const std::int64_t trailer = kHeaderSize + dataSize;
        const std::int64_t size = trailer + kTrailerSize;
        // A size in the header that runs past the chain is rejected here, which also keeps the
        // sector index in the loop below within file.sectors.
        if (size > static_cast<std::int64_t>(file.sectors.size()) * sectorSize) {
            return -1;
        }
        std::uint8_t tail[kTrailerSize];
        std::vector<std::uint8_t> sector(static_cast<std::size_t>(sectorSize));
        // Read byte by byte because the trailer may straddle two sectors: offset 261 is byte 5 of
        // the second sector, while one starting at 254 has two bytes in one sector and three in
        // the next.
        for (std::int64_t i = 0; i < kTrailerSize; ++i) {
            const std::int64_t at = trailer + i;
            disk.read(file.sectors[static_cast<std::size_t>(at / sectorSize)], sector.data());
            tail[i] = sector[static_cast<std::size_t>(at % sectorSize)];
        }
        if (!std::equal(std::begin(kTrailerMark), std::end(kTrailerMark), tail)) {
            return -1;
        }
        // Set only once the trailer mark has matched, so a file without a proper frame gets no
        // addresses from here.
        file.load = readBe16(first.data() + 3);
        file.exec = readBe16(tail + 3);
        file.sizeRule = "trailer";
        return size;
    }

    const Layout& layout;
    Volume* volume;
    std::vector<std::uint8_t> fat;
    // Its initialiser reads layout, so it must stay declared after it: members are initialised in
    // the order of declaration.
    ClusterBudget budget{layout.clusters};
    bool readDeleted = true;
};

// The layout whose ID letter the ID sector holds, followed by two spaces.
const Layout* layoutOfIdSector(D88Image& image, std::int64_t dataEnd, std::string* reason) {
    // The first row's geometry serves for every layout, as the rows share heads, sectors, sector
    // size and the ID's position; only cylinders differ, and LSN 2 lies on the first.
    LogicalDisk probe(image, kLayouts[0].geometry, dataEnd);
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(probe.sectorSize()));
    if (!isReadable(probe.read(kLayouts[0].idSector, sector.data()))) {
        *reason = "its ID sector (C0 H0 R3) can't be read";
        return nullptr;
    }
    for (const Layout& layout : kLayouts) {
        if (sector[0] == layout.idLetter && sector[1] == ' ' && sector[2] == ' ') {
            // Points into the constant table, so it stays valid after the probe is gone.
            return &layout;
        }
    }
    *reason = "its ID sector does not start with \"S  \" or \"E  \"";
    return nullptr;
}

}  // namespace

bool openFBasic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                std::string* reason) {
    const Layout* found = layoutOfIdSector(image, shape.dataEnd, reason);
    if (found == nullptr && !forced) {
        return false;
    }
    // Forced, a disk without its ID is read by the layout its tracks suggest.
    const Layout& layout = found != nullptr                                  ? *found
                           : shape.inferred && shape.geometry.cylinders > 42 ? kLayouts[1]
                                                                             : kLayouts[0];
    Volume read;
    read.family = "f-basic";
    read.variant = layout.variant;
    read.charset = Charset::kJisX0201;
    // Names are JIS X 0201, but ASCII files hold Shift-JIS kanji.
    read.text.charset = Charset::kShiftJis;
    read.clusterSize = layout.clusterSectors * layout.geometry.sectorSize();
    read.clusters = layout.clusters;
    read.disk = std::make_unique<LogicalDisk>(image, layout.geometry, shape.dataEnd);
    // The reader fills the local volume, so a FAT that is refused leaves the caller's untouched.
    FBasicReader reader(layout, &read);
    if (!reader.readFat(reason)) {
        return false;
    }
    if (shape.readFiles) {
        reader.readDirectory(shape.readDeleted);
    }
    reader.describeDisk();
    *volume = std::move(read);
    return true;
}

}  // namespace d88::fs
