// FM-7 F-BASIC written as its own DOS writes it: the layout of
// f_basic_layout.h, first-fit clusters from the lowest free one, the last
// cluster marked 0xC0 + (sectors used - 1), deleted entries 0x00.
#include <d88/fs/f_basic_layout.h>
#include <d88/fs/f_basic_write.h>
#include <d88/fs/write_support.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace d88::fs::fbasic {
namespace {

// Only the 2D layout was seen on real disks; it is the one written.
const Layout& kWritten = kLayouts[0];

// Names are compared over all 8 bytes, padding included, so each name must be padded this way
// before a scan.
constexpr std::uint8_t kNamePadding = 0x20;
// What fills a file's last sector after its bytes.
constexpr std::uint8_t kDataPadding = 0x00;
constexpr std::uint8_t kTextEnd = 0x1A;
constexpr std::uint8_t kFlagClear = 0x00;
// A new entry is 0x00 up to +0x0F and 0xFF after it.
constexpr std::int32_t kEntryZeroedBytes = 0x10;
constexpr std::uint8_t kEntryTail = 0xFF;
// What the formatter writes: the ID letter and two spaces, then zeros; the
// FAT's track 0xFF; everything else 0xE5.
constexpr std::uint8_t kIdFill = 0x00;
constexpr std::uint8_t kSystemTrackFill = 0xFF;
constexpr std::uint8_t kDataFill = 0xE5;
// The largest size that the header's 16-bit field can hold.
constexpr std::int64_t kMaxFramedData = 0xFFFF;

const char* const kNoDirectories = "F-BASIC disks have no directories";

// Where an entry lies.
struct Slot {
    // -1 means no entry: scan() resets to it, and callers test for it before using the slot.
    std::int64_t lsn = -1;
    // In bytes within the sector, a multiple of 32 from 0 to 224.
    std::int32_t offset = 0;
};

// The 8 name bytes of a UTF-8 name, space padded.
bool diskNameOf(const std::string& utf8, std::string* name, std::string* refusal) {
    // Tested before the conversion so that the refusal speaks of directories and not of a bad
    // character.
    if (utf8.find('/') != std::string::npos) {
        *refusal = std::string(kNoDirectories) + ": " + utf8;
        return false;
    }
    if (!jisOfUtf8(utf8, "F-BASIC", name, refusal)) {
        return false;
    }
    if (name->empty()) {
        *refusal = "no name given";
        return false;
    }
    // Counted in converted bytes and not in UTF-8 ones, so a character that takes several bytes in
    // UTF-8 is not judged by that length.
    if (name->size() > static_cast<std::size_t>(kNameLength)) {
        *refusal = "the name is too long for F-BASIC (8 characters): " + utf8;
        return false;
    }
    // Once padded, such a space could not be told from the padding, and "AB " and "AB" would be
    // the same name.
    if (name->back() == ' ') {
        *refusal = "F-BASIC drops spaces at the end of a name: " + utf8;
        return false;
    }
    name->resize(static_cast<std::size_t>(kNameLength), static_cast<char>(kNamePadding));
    return true;
}

// A path of the root: leading slashes dropped.
std::string rootName(const std::string& path) {
    // "/GAME" gives "GAME", and a path of slashes alone gives an empty string. A slash further in
    // stays, for diskNameOf to refuse.
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? "" : path.substr(start);
}

// The steps that a change is built from, each working straight on the bytes of the copy it was
// given. loadFat() must succeed before any step that touches the FAT, and scan() must supply a
// slot before entryAt() or removeEntry() may use one. No step undoes what an earlier one did: when
// one fails, the caller has to throw the whole copy away, as change() does.
class Writer {
public:
    explicit Writer(DiskCopy& target) : work(target) {}

    // Nothing is loaded into a buffer: link() reads and writes the FAT sector in place, so this
    // only makes sure that its bytes can be relied on.
    bool loadFat(std::string* refusal) const {
        if (!work.isSound(kWritten.fatSector)) {
            *refusal = "a FAT sector can't be read whole: " +
                       sectorText(work.geometry, kWritten.fatSector);
            return false;
        }
        return true;
    }

    // A reference into the disk's bytes, so assigning to it changes the FAT. Cluster 10 is byte 15
    // of the sector. The cluster is not checked and must be 0 to 151.
    std::uint8_t& link(std::int64_t cluster) {
        return work.sector(kWritten.fatSector)[kFatEntriesOffset + cluster];
    }

    std::int64_t firstSectorOf(std::int64_t cluster) const {
        return kWritten.dataSector + cluster * kWritten.clusterSectors;
    }

    // A free mark alone is not enough: one unsound sector among the eight rules the whole cluster
    // out, as the FAT can't hand out part of a cluster.
    bool isUsable(std::int64_t cluster) {
        if (link(cluster) != kFree) {
            return false;
        }
        for (std::int32_t i = 0; i < kWritten.clusterSectors; ++i) {
            if (!work.isSound(firstSectorOf(cluster) + i)) {
                return false;
            }
        }
        return true;
    }

    std::uint8_t* entryAt(const Slot& slot) { return work.sector(slot.lsn) + slot.offset; }

    // The live entry named name (its 8 bytes, matched without regard to
    // case), and the first slot a new entry may take.
    bool scan(const std::string& name, Slot* found, Slot* freeSlot, std::string* refusal) {
        *found = Slot();
        *freeSlot = Slot();
        // Every sector is visited even after a match, so an unsound one anywhere in the directory
        // refuses the change. With 29 sectors of 8 entries there are 232 slots.
        for (std::int32_t i = 0; i < kWritten.directorySectors; ++i) {
            const std::int64_t lsn = kWritten.directorySector + i;
            if (!work.isSound(lsn)) {
                *refusal =
                    "a directory sector can't be read whole: " + sectorText(work.geometry, lsn);
                return false;
            }
            for (std::int32_t at = 0; at + kEntrySize <= work.sectorSize(); at += kEntrySize) {
                const std::uint8_t* entry = work.sector(lsn) + at;
                if (entry[0] == kUnusedEntry || entry[0] == kDeletedEntry) {
                    // The first slot wins, whether deleted or never used, so new entries fill gaps
                    // from the front.
                    if (freeSlot->lsn < 0) {
                        *freeSlot = {lsn, at};
                    }
                } else if (found->lsn < 0 && !name.empty() &&
                           sameIgnoringCase(
                               std::string(reinterpret_cast<const char*>(entry), kNameLength),
                               name)) {
                    *found = {lsn, at};
                }
            }
        }
        return true;
    }

    // Frees the chain from start; bounded by the clusters, it stops at a
    // last mark, a link out of range or a cluster seen before.
    void freeChain(std::int64_t start) {
        // Without this record a chain that leads back into itself might never end.
        std::vector<bool> seen(static_cast<std::size_t>(kWritten.clusters), false);
        for (std::int64_t cluster = start;
             cluster < kWritten.clusters && !seen[static_cast<std::size_t>(cluster)];) {
            seen[static_cast<std::size_t>(cluster)] = true;
            const std::uint8_t next = link(cluster);
            // A reserved cluster keeps its mark, and the chain ends there.
            if (next == kReserved) {
                break;
            }
            // The link was read beforehand, as freeing overwrites it. With 5 linking to 9 and 9
            // holding 0xC2, both are freed, and 0xC2 (194) then ends the loop by being past the
            // last cluster.
            link(cluster) = kFree;
            cluster = next;
        }
    }

    // The entry of a file that must be there, path naming it in the refusal.
    bool existing(const std::string& name, const std::string& path, Slot* found,
                  std::string* refusal) {
        Slot unused;
        if (!scan(name, found, &unused, refusal)) {
            return false;
        }
        if (found->lsn < 0) {
            *refusal = "no such file: " + path;
            return false;
        }
        return true;
    }

    void removeEntry(const Slot& slot) {
        // The chain start is taken from the entry. Only the first name byte changes after that, so
        // the rest of the name and the cluster number stay on the disk, where the reader's list of
        // deleted files finds them.
        std::uint8_t* entry = entryAt(slot);
        freeChain(entry[kClusterOffset]);
        entry[0] = kDeletedEntry;
    }

    // Writes content into new clusters, the first of them in *start.
    bool store(const std::vector<std::uint8_t>& content, std::int64_t* start,
               std::string* refusal) {
        const std::int64_t size = work.sectorSize();
        const std::int64_t length = static_cast<std::int64_t>(content.size());
        // At least one sector, even for empty content, because a last mark can't express fewer.
        // 2,100 bytes take 9 sectors of 256, and so 2 clusters of 8.
        const std::int64_t sectors = std::max<std::int64_t>(1, (length + size - 1) / size);
        const std::int64_t count =
            (sectors + kWritten.clusterSectors - 1) / kWritten.clusterSectors;
        std::vector<std::int64_t> clusters;
        std::int64_t available = 0;
        // Goes on after enough clusters are found, so that the refusal can tell the full free
        // space.
        for (std::int64_t cluster = 0; cluster < kWritten.clusters; ++cluster) {
            if (isUsable(cluster)) {
                ++available;
                if (static_cast<std::int64_t>(clusters.size()) < count) {
                    clusters.push_back(cluster);
                }
            }
        }
        // Decided before the first byte is written; from here on nothing in this method can fail.
        if (static_cast<std::int64_t>(clusters.size()) < count) {
            *refusal = "no room: " +
                       withThousands(available * kWritten.clusterSectors * work.sectorSize()) +
                       " bytes free, " + withThousands(length) + " needed";
            return false;
        }
        for (std::int64_t i = 0; i < sectors; ++i) {
            // Sector 9 of the content, i = 8, goes to the second cluster (8 / 8 = 1) at its first
            // sector (8 % 8 = 0). The clusters need not be neighbours.
            std::uint8_t* sector = work.sector(
                firstSectorOf(clusters[static_cast<std::size_t>(i / kWritten.clusterSectors)]) +
                i % kWritten.clusterSectors);
            // Padded first and then overwritten, so only the part after the content keeps the
            // padding. Sectors of the last cluster beyond those used are not touched.
            std::memset(sector, kDataPadding, static_cast<std::size_t>(size));
            const std::int64_t from = i * size;
            // False only for empty content, whose single sector is all padding.
            if (from < length) {
                std::memcpy(sector, content.data() + from,
                            static_cast<std::size_t>(std::min(size, length - from)));
            }
        }
        // Each cluster but the last points to the one after it; the numbers stay below 152, so
        // they fit a byte.
        for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
            link(clusters[i]) = static_cast<std::uint8_t>(clusters[i + 1]);
        }
        // For 9 sectors in 2 clusters this is 0xC0 + 9 - 8 - 1 = 0xC0, one sector used; for 16 it
        // would be 0xC7, all eight.
        link(clusters.back()) = static_cast<std::uint8_t>(
            kLastBase + sectors - (count - 1) * kWritten.clusterSectors - 1);
        // The formatter's mark goes with the first file written.
        work.sector(kWritten.fatSector)[0] = kFatStart[0];
        *start = clusters.front();
        return true;
    }

    // A reference to the caller's copy, which must outlive the writer.
    DiskCopy& work;
};

// Opens the copy as an F-BASIC 2D disk, for the change.
bool isWritten(const Geometry& geometry) {
    // All four must match, because the fixed LSNs of the layout would otherwise land on other
    // places of the disk.
    return geometry.cylinders == kWritten.geometry.cylinders &&
           geometry.heads == kWritten.geometry.heads &&
           geometry.sectors == kWritten.geometry.sectors &&
           geometry.sizeCode == kWritten.geometry.sizeCode;
}

// A change made on a copy of the disk and kept only when every step of it
// succeeds, so that a refusal leaves the disk as it was.
bool change(DiskCopy& disk, std::string* refusal, const std::function<bool(Writer&)>& steps) {
    if (!isWritten(disk.geometry)) {
        *refusal = "not an F-BASIC 2D layout: " + geometryText(disk.geometry);
        return false;
    }
    // The whole disk is copied, so callers check what they can of the request before they come
    // here.
    DiskCopy scratch = disk;
    Writer writer(scratch);
    if (!writer.loadFat(refusal) || !steps(writer)) {
        return false;
    }
    // The only point where the caller's disk changes, and it replaces everything at once.
    disk = std::move(scratch);
    return true;
}

bool typeOf(const PutRequest& request, std::uint8_t* type, std::string* refusal) {
    // A type given outright must match a row exactly, in lower case; an extension is matched in
    // either case.
    std::string name = request.type;
    if (name.empty()) {
        const std::size_t dot = request.name.rfind('.');
        // "GAME.BAS" gives bas, while "README" and "NOTES.TXT" become dat. The extension only
        // chooses the type: it stays in the name and counts towards its 8 characters.
        const std::string extension = dot == std::string::npos ? "" : request.name.substr(dot + 1);
        name = sameIgnoringCase(extension, "bas")   ? "bas"
               : sameIgnoringCase(extension, "bin") ? "bin"
                                                    : "dat";
    }
    static const struct {
        const char* name;
        std::uint8_t type;
    } kTypes[] = {{"bas", kBasic}, {"dat", kData}, {"bin", kMachineCode}};
    for (const auto& row : kTypes) {
        if (name == row.name) {
            *type = row.type;
            return true;
        }
    }
    *refusal = "not an F-BASIC file type: " + name + " (bas, dat or bin)";
    return false;
}

bool checkedContent(const PutRequest& request, std::uint8_t type, std::string* refusal) {
    // One address is enough to count as framed, so that giving only one is refused here and not
    // passed over in contentOf(). A bin file with neither is stored as it comes, without a frame
    // being added.
    const bool framed = request.load >= 0 || request.exec >= 0;
    if (framed && (request.load < 0 || request.exec < 0)) {
        *refusal = "a machine-code file needs both its load and its exec address";
        return false;
    }
    if (framed && type != kMachineCode) {
        *refusal = "load and exec addresses are for a bin file: " + request.name;
        return false;
    }
    if (framed && static_cast<std::int64_t>(request.data.size()) > kMaxFramedData) {
        *refusal = "too large for a machine-code header (65,535 bytes at most): " + request.name;
        return false;
    }
    if (request.ascii && type == kMachineCode) {
        *refusal = "a machine-code file is not ASCII: " + request.name;
        return false;
    }
    if (request.ascii) {
        // Its text ends at the first end mark, which the disk holds in place
        // of a size.
        const auto end = std::find(request.data.begin(), request.data.end(), kTextEnd);
        // An end mark as the very last byte is accepted, and contentOf() then adds no second one.
        if (end != request.data.end() && end + 1 != request.data.end()) {
            *refusal = "an ASCII file ends at its first 0x1A, and this one goes on after it: " +
                       request.name;
            return false;
        }
    }
    return true;
}

}  // namespace

// Relies on checkedContent() having passed: the frame is built only when both addresses are there,
// and the 16-bit size field has room for the data.
std::vector<std::uint8_t> contentOf(const PutRequest& request) {
    std::vector<std::uint8_t> content;
    if (request.load >= 0 && request.exec >= 0) {
        // High byte first: 0x1234 is stored as 0x12 0x34, the order the reader's readBe16()
        // expects.
        const auto be16 = [&content](std::int64_t value) {
            content.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
            content.push_back(static_cast<std::uint8_t>(value & 0xFF));
        };
        // Three bytes of data loaded at 0x2000 and run from 0x2003 become 00 00 03 20 00, the
        // data, then FF 00 00 20 03: 13 bytes, which the reader finds again as 5 + 3 + 5.
        content.push_back(kHeaderMark);
        be16(static_cast<std::int64_t>(request.data.size()));
        be16(request.load);
        content.insert(content.end(), request.data.begin(), request.data.end());
        content.insert(content.end(), std::begin(kTrailerMark), std::end(kTrailerMark));
        be16(request.exec);
        return content;
    }
    content = request.data;
    // The mark is what tells the reader where the text ends, so even an empty ASCII file is stored
    // as one 0x1A.
    if (request.ascii && (content.empty() || content.back() != kTextEnd)) {
        content.push_back(kTextEnd);
    }
    return content;
}

bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    std::uint8_t type = 0;
    // A directory of slashes alone is the root and is accepted.
    if (!request.directory.empty() && !rootName(request.directory).empty()) {
        *refusal = kNoDirectories;
        return false;
    }
    if (!typeOf(request, &type, refusal) || !checkedContent(request, type, refusal)) {
        return false;
    }
    std::string name;
    if (!diskNameOf(request.name, &name, refusal)) {
        return false;
    }
    return change(disk, refusal, [&](Writer& writer) {
        Slot found;
        Slot freeSlot;
        if (!writer.scan(name, &found, &freeSlot, refusal)) {
            return false;
        }
        if (found.lsn >= 0) {
            if (!request.replace) {
                *refusal = "name taken: " + request.name;
                return false;
            }
            // The old file goes first, so its clusters and its slot can serve the new one. Should
            // the new content still not fit, change() drops the scratch copy and the old file
            // remains.
            writer.removeEntry(found);
            // Scanned again because the slot just freed may lie before the one found earlier, or
            // be the only one in a full directory.
            if (!writer.scan("", &found, &freeSlot, refusal)) {
                return false;
            }
        }
        if (freeSlot.lsn < 0) {
            *refusal = "the directory is full";
            return false;
        }
        std::int64_t start = 0;
        // Stored before the entry is written, as the entry needs the number of the first cluster.
        if (!writer.store(contentOf(request), &start, refusal)) {
            return false;
        }
        std::uint8_t* entry = writer.entryAt(freeSlot);
        // Clears whatever a deleted file left in the slot, and leaves the random-access byte at
        // zero, since it is not set below.
        std::memset(entry, 0, kEntryZeroedBytes);
        std::memset(entry + kEntryZeroedBytes, kEntryTail, kEntrySize - kEntryZeroedBytes);
        std::memcpy(entry, name.data(), kNameLength);
        entry[kTypeOffset] = type;
        entry[kAsciiOffset] = request.ascii ? kFlagSet : kFlagClear;
        entry[kClusterOffset] = static_cast<std::uint8_t>(start);
        return true;
    });
}

// The unnamed flag for recursive removal has no effect, as there are no directories to descend
// into.
bool remove(DiskCopy& disk, const std::string& path, bool, std::string* refusal) {
    std::string name;
    if (!diskNameOf(rootName(path), &name, refusal)) {
        return false;
    }
    return change(disk, refusal, [&](Writer& writer) {
        Slot found;
        if (!writer.existing(name, path, &found, refusal)) {
            return false;
        }
        writer.removeEntry(found);
        return true;
    });
}

bool makeDirectory(DiskCopy&, const std::string&, const Timestamp&, std::string* refusal) {
    *refusal = kNoDirectories;
    return false;
}

bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal) {
    std::string oldName;
    std::string newName;
    if (!diskNameOf(rootName(from), &oldName, refusal) ||
        !diskNameOf(rootName(to), &newName, refusal)) {
        return false;
    }
    return change(disk, refusal, [&](Writer& writer) {
        Slot moved;
        Slot taken;
        Slot unused;
        if (!writer.existing(oldName, from, &moved, refusal) ||
            !writer.scan(newName, &taken, &unused, refusal)) {
            return false;
        }
        // A match on the file's own slot is no conflict: names compare without regard to case, so
        // renaming "game" to "GAME" finds the file itself.
        if (taken.lsn >= 0 && !(taken.lsn == moved.lsn && taken.offset == moved.offset)) {
            *refusal = "name taken: " + to;
            return false;
        }
        // Only the name bytes change; the type, the flags, the first cluster and the FAT stay as
        // they are.
        std::memcpy(writer.entryAt(moved), newName.data(), kNameLength);
        return true;
    });
}

bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal) {
    if (!isWritten(disk.geometry) ||
        (!request.media.empty() && !sameIgnoringCase(request.media, kWritten.variant))) {
        *refusal =
            "F-BASIC disks are written on 2D media (" + geometryText(kWritten.geometry) + ") only";
        return false;
    }
    if (!canFormat(disk, request, "F-BASIC", refusal)) {
        return false;
    }
    DiskCopy scratch = disk;
    // Covers the whole disk first, so the ID sector and the system track must be written after it.
    std::fill(scratch.bytes.begin(), scratch.bytes.end(), kDataFill);
    const std::size_t sectorSize = static_cast<std::size_t>(scratch.sectorSize());
    std::uint8_t* id = scratch.sector(kWritten.idSector);
    std::memset(id, kIdFill, sectorSize);
    id[0] = static_cast<std::uint8_t>(kWritten.idLetter);
    id[1] = ' ';
    id[2] = ' ';
    // One fill runs across 64 - 32 = 32 sectors, which lie side by side in the copy. The same 0xFF
    // makes every cluster free, every directory entry unused and FAT bytes 1 to 4 what the reader
    // checks for.
    std::memset(scratch.sector(kWritten.fatSector), kSystemTrackFill,
                static_cast<std::size_t>(kWritten.dataSector - kWritten.fatSector) * sectorSize);
    scratch.sector(kWritten.fatSector)[0] = kFormattedFatStart;
    disk = std::move(scratch);
    return true;
}

bool geometryOfMedia(const std::string& media, Geometry* geometry) {
    // On any other name, an empty one included, *geometry is left as it was.
    if (!sameIgnoringCase(media, kWritten.variant)) {
        return false;
    }
    *geometry = kWritten.geometry;
    return true;
}

}  // namespace d88::fs::fbasic
