// X1 Hu-BASIC written as its own DOS writes it: the layout of
// hu_basic_layout.h, first-fit clusters from the lowest free one, the last
// cluster marked 0x80 + (sectors used - 1), deleted entries 0x00.
#include <d88/fs/chain.h>
#include <d88/fs/hu_basic_layout.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/write_support.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace d88::fs::hubasic {
namespace {

// Changes Hu-BASIC disks held in a DiskCopy: puts, removes and moves files, makes directories,
// formats, and places the boot program. Each public call picks a Layout row by the disk's geometry
// and edits FAT and directory bytes through a Writer. Steps that can fail halfway run on a scratch
// copy that replaces the disk only on success, so they return false without undoing anything. A
// batch shares one scratch copy among its items. A new file takes its steps in order: find a slot,
// claim and link clusters, then write the entry that names the first cluster.
constexpr std::uint8_t kTextEnd = 0x1A;
// Short names are filled up with this byte, and the comparison of names trims it off again, which
// is why a name ending in a space is refused.
constexpr std::uint8_t kPadding = 0x20;
// What fills a file's last sector after its bytes.
constexpr std::uint8_t kDataPadding = 0x00;
// A month byte is not needed to tell an absent date: fillEntry has zeroed the whole entry before
// it gets here.
constexpr std::uint8_t kNoSuchDate = 0x00;
// The entry holds the size in 16 bits, so 65,535 is the largest length it can state. ASCII files
// store 0 there instead and are not held to this limit.
constexpr std::int64_t kMaxSizeField = 0xFFFF;
// Every FAT holds 256 entries (one sector of bytes, or two of 128 pairs);
// those past the disk's clusters are marked as the system's.
constexpr std::int32_t kFatEntries = 256;

// All four geometry fields must match a row. The pointer returned points into the constant table,
// so it stays valid for the whole run; null means that no layout has this geometry.
const Layout* layoutOf(const Geometry& geometry) {
    for (const Layout& layout : kLayouts) {
        if (layout.geometry.cylinders == geometry.cylinders &&
            layout.geometry.heads == geometry.heads &&
            layout.geometry.sectors == geometry.sectors &&
            layout.geometry.sizeCode == geometry.sizeCode) {
            return &layout;
        }
    }
    return nullptr;
}

// Two decimal digits in one byte, tens in the high nibble: 59 becomes 0x59. Hundreds are dropped,
// so 124 would give 0x24.
std::uint8_t toBcd(std::int32_t value) {
    return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
}

// 0 for Sunday, by Sakamoto's method.
std::int32_t weekdayOf(std::int32_t year, std::int32_t month, std::int32_t day) {
    // The month indexes this table unchecked, so callers must pass 1 to 12; fillEntry tests that
    // first.
    static const std::int32_t kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year. For 1 March 2024 no year is taken off: 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and
    // 2518 % 7 is 5, a Friday.
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

// A name on the disk: its 13 and 3 bytes, space padded.
struct DiskName {
    std::uint8_t name[kNameLength];
    std::uint8_t extension[kExtensionLength];
    std::string shown;  // the UTF-8 name as given, for messages
};

// Turns one path part into its padded disk form. The lengths are tested on the converted bytes,
// not on the UTF-8, and before the copies below, which would otherwise run past the fixed arrays.
bool diskNameOf(const std::string& utf8, DiskName* made, std::string* refusal) {
    std::string bytes;
    if (!jisOfUtf8(utf8, "Hu-BASIC", &bytes, refusal)) {
        return false;
    }
    // The last dot divides the name, so "A.B.C" is the name "A.B" with the extension "C". A name
    // without a dot has no extension, while ".X" and "X." are refused.
    const std::size_t dot = bytes.rfind('.');
    const std::string name = dot == std::string::npos ? bytes : bytes.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : bytes.substr(dot + 1);
    if (name.empty() || (dot != std::string::npos && extension.empty())) {
        *refusal = "Hu-BASIC can't hold the name '" + utf8 +
                   "': it needs a name before the dot and an extension after it";
        return false;
    }
    if (name.size() > kNameLength || extension.size() > kExtensionLength) {
        *refusal = "the name is too long for Hu-BASIC (13 characters and 3 of extension): " + utf8;
        return false;
    }
    // Trailing spaces can't be told from the padding, so such a name would read back shorter than
    // it was given.
    if (name.back() == ' ' || (!extension.empty() && extension.back() == ' ')) {
        *refusal = "Hu-BASIC drops spaces at the end of a name: " + utf8;
        return false;
    }
    std::memset(made->name, kPadding, sizeof made->name);
    std::memset(made->extension, kPadding, sizeof made->extension);
    std::memcpy(made->name, name.data(), name.size());
    std::memcpy(made->extension, extension.data(), extension.size());
    made->shown = utf8;
    return true;
}

// The name in the form that nameBytes also gives: padding trimmed, and a dot only when there is an
// extension. The two must stay alike, since scan finds an entry by comparing one with the other.
std::string entryName(const std::uint8_t* entry) {
    const std::string name = trimmed(entry + kNameOffset, kNameLength);
    const std::string extension = trimmed(entry + kExtensionOffset, kExtensionLength);
    return extension.empty() ? name : name + "." + extension;
}

std::string nameBytes(const DiskName& name) {
    const std::string base = trimmed(name.name, kNameLength);
    const std::string extension = trimmed(name.extension, kExtensionLength);
    return extension.empty() ? base : base + "." + extension;
}

// Empty parts are dropped, so "/A//B/" gives A and B, and both "" and "/" give no parts, which
// directoryOf takes as the root.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// Where an entry lies.
struct Slot {
    // A negative sector means no slot; callers test it to tell "not found" or "directory full"
    // from a real place.
    std::int64_t lsn = -1;
    std::int32_t offset = 0;
};

// A directory: its sectors, and the start clusters of it and the
// directories above it (the root's is -1), so that a directory is not
// moved into itself.
struct Directory {
    std::vector<std::int64_t> sectors;
    std::vector<std::int64_t> starts;
};

// Edits a disk in place through the two references it keeps, so both the DiskCopy and the Layout
// must outlive it. It does not roll back: after a false return the copy may be half changed, and
// the caller has to discard it.
class Writer {
public:
    Writer(DiskCopy& target, const Layout& chosen) : work(target), layout(chosen) {}

    // Nothing is copied here: the FAT is read and written in the sectors themselves. The call only
    // makes sure that they are sound, and must come before links are followed or changed on an
    // existing disk.
    bool loadFat(std::string* refusal) {
        const std::int32_t fatSectors = layout.wideFat ? 2 : 1;
        for (std::int32_t i = 0; i < fatSectors; ++i) {
            if (!work.isSound(layout.fatSector + i)) {
                *refusal = "a FAT sector can't be read whole: " +
                           sectorText(work.geometry, layout.fatSector + i);
                return false;
            }
        }
        return true;
    }

    // Returns the bits above the low 7 and puts the low byte in *low. On a one-sector FAT the high
    // part is 0. The next cluster is high << 7 | low, valid only while low is below 0x80, as from
    // there on it is a last-cluster mark.
    std::int64_t linkOf(std::int64_t cluster, std::uint8_t* low) const {
        const std::uint8_t* at = fatByte(cluster);
        *low = at[0];
        return layout.wideFat ? at[kWideEntriesPerSector] : 0;
    }

    // Both parts must be 0. On a wide FAT a link to cluster 128 has a low byte of 0 and a high
    // byte of 1, so the low byte alone would pass an occupied cluster as free.
    bool isFree(std::int64_t cluster) const {
        std::uint8_t low = 0;
        return linkOf(cluster, &low) == 0 && low == kFree;
    }

    // The high byte is dropped on a one-sector FAT. That loses nothing for a link on 2D, whose
    // clusters end at 79 and fit in 7 bits.
    void setLink(std::int64_t cluster, std::uint8_t low, std::uint8_t high) {
        std::uint8_t* at = fatByte(cluster);
        at[0] = low;
        if (layout.wideFat) {
            at[kWideEntriesPerSector] = high;
        }
    }

    // Splits the number at bit 7, so the low byte can't reach 0x80 and be taken for a last-cluster
    // mark. A link to cluster 130 is stored as low 0x02 and high 0x01.
    void setNext(std::int64_t cluster, std::int64_t next) {
        setLink(cluster, static_cast<std::uint8_t>(next & kClusterGroupMask),
                static_cast<std::uint8_t>(next >> kClusterGroupBits));
    }

    // usedSectors runs from 1 to the sectors of a cluster. On 2D, 4 used sectors give 0x83 and a
    // full cluster of 16 gives 0x8F.
    void setLast(std::int64_t cluster, std::int32_t usedSectors) {
        setLink(cluster, static_cast<std::uint8_t>(kLastMark + usedSectors - 1), 0);
    }

    // Every sector of the cluster must be sound, even when the file would use only the first few,
    // because space is handed out in whole clusters.
    bool isUsable(std::int64_t cluster) const {
        for (std::int32_t i = 0; i < layout.clusterSectors; ++i) {
            if (!work.isSound(cluster * layout.clusterSectors + i)) {
                return false;
            }
        }
        return true;
    }

    // The sectors of the chain from start, as the reader takes them; the
    // walk is bounded by the clusters and stops at one seen before.
    std::vector<std::int64_t> chainSectors(std::int64_t start) const {
        std::vector<std::int64_t> sectors;
        // One flag a cluster keeps a looping chain from being walked forever. The range test in
        // the loop below comes before the lookup, so a link outside the disk ends the walk and
        // never indexes this vector.
        std::vector<bool> seen(static_cast<std::size_t>(layout.clusters), false);
        for (std::int64_t cluster = start; cluster >= kFirstFileCluster &&
                                           cluster < layout.clusters &&
                                           !seen[static_cast<std::size_t>(cluster)];) {
            seen[static_cast<std::size_t>(cluster)] = true;
            std::uint8_t low = 0;
            const std::int64_t high = linkOf(cluster, &low);
            std::int32_t used = layout.clusterSectors;
            const bool last = low >= kLastMark;
            if (last) {
                // A mark can claim more sectors than a cluster has. On 2D, 0xFF would mean 128,
                // and the limit keeps it to 16 so that the list does not run into the clusters
                // after it.
                used = std::min<std::int32_t>(low - kLastMark + 1, layout.clusterSectors);
            }
            for (std::int32_t i = 0; i < used; ++i) {
                sectors.push_back(cluster * layout.clusterSectors + i);
            }
            // A free entry ends the walk after its cluster's sectors have been listed in full. A
            // result is therefore no proof that the clusters are allocated; freeBootProgram checks
            // that separately.
            if (last || (low == kFree && high == 0)) {
                break;
            }
            cluster = high << kClusterGroupBits | low;
        }
        return sectors;
    }

    // Follows the same path as chainSectors. A start below 2 or past the disk's clusters frees
    // nothing, which keeps the system area's entries out of reach of an entry with such a start.
    void freeChain(std::int64_t start) {
        std::vector<bool> seen(static_cast<std::size_t>(layout.clusters), false);
        for (std::int64_t cluster = start; cluster >= kFirstFileCluster &&
                                           cluster < layout.clusters &&
                                           !seen[static_cast<std::size_t>(cluster)];) {
            seen[static_cast<std::size_t>(cluster)] = true;
            std::uint8_t low = 0;
            // The link has to be read before the entry is cleared, or the rest of the chain would
            // be lost.
            const std::int64_t high = linkOf(cluster, &low);
            setLink(cluster, kFree, 0);
            if (low >= kLastMark || (low == kFree && high == 0)) {
                break;
            }
            cluster = high << kClusterGroupBits | low;
        }
    }

    // The start cluster lies in three groups of 7 bits, lowest at 0x1E, then 0x1F, then 0x1D.
    // Bytes 0x02, 0x01 and 0x00 in that order give 1 << 7 | 2 = 130.
    static std::int64_t startOf(const std::uint8_t* entry) {
        return static_cast<std::int64_t>(entry[kStartOffset] & kClusterGroupMask) |
               static_cast<std::int64_t>(entry[kStartMiddleOffset] & kClusterGroupMask)
                   << kClusterGroupBits |
               static_cast<std::int64_t>(entry[kStartHighOffset] & kClusterGroupMask)
                   << 2 * kClusterGroupBits;
    }

    // The inverse of startOf. It writes bytes 0x1D to 0x1F only, so it can follow the date and
    // time fields, which end at 0x1C.
    static void setStart(std::uint8_t* entry, std::int64_t cluster) {
        entry[kStartOffset] = static_cast<std::uint8_t>(cluster & kClusterGroupMask);
        entry[kStartMiddleOffset] =
            static_cast<std::uint8_t>(cluster >> kClusterGroupBits & kClusterGroupMask);
        entry[kStartHighOffset] =
            static_cast<std::uint8_t>(cluster >> 2 * kClusterGroupBits & kClusterGroupMask);
    }

    // Points into the disk's own bytes, so writing through it changes the disk. The slot must be a
    // found one; a default Slot has no sector.
    std::uint8_t* entryAt(const Slot& slot) { return work.sector(slot.lsn) + slot.offset; }

    // The root lies in fixed sectors outside any chain. Its start of -1 can't equal a start read
    // from an entry, as startOf gives no negative number.
    Directory root() const {
        Directory directory;
        for (std::int32_t i = 0; i < layout.directorySectors; ++i) {
            directory.sectors.push_back(layout.directorySector + i);
        }
        directory.starts.push_back(-1);
        return directory;
    }

    // The live entry named name (bytes, matched without regard to case),
    // and the first slot a new entry may take. False when a sector of the
    // directory is not sound.
    bool scan(const Directory& directory, const std::string& name, Slot* found, Slot* freeSlot,
              std::string* refusal) {
        *found = Slot();
        *freeSlot = Slot();
        // The search goes on after a match, because the caller may also need a free slot that lies
        // further on. With neither found, both slots keep a sector of -1 and the result is still
        // true.
        for (const std::int64_t lsn : directory.sectors) {
            if (!work.isSound(lsn)) {
                *refusal =
                    "a directory sector can't be read whole: " + sectorText(work.geometry, lsn);
                return false;
            }
            const std::uint8_t* sector = work.sector(lsn);
            for (std::int32_t at = 0; at + kEntrySize <= work.sectorSize(); at += kEntrySize) {
                const std::uint8_t first = sector[at];
                // Deleted entries and the end mark can both take a new entry, and the earliest
                // wins. Nothing after the end mark counts as an entry, so the scan stops there.
                if (first == kEndOfDirectory || first == kDeletedEntry) {
                    if (freeSlot->lsn < 0) {
                        *freeSlot = {lsn, at};
                    }
                    if (first == kEndOfDirectory) {
                        return true;
                    }
                    continue;
                }
                // Only the first match is kept. An empty name matches nothing, which lets a caller
                // ask for the free slot alone.
                if (found->lsn < 0 && !name.empty() &&
                    sameIgnoringCase(entryName(sector + at), name)) {
                    *found = {lsn, at};
                }
            }
        }
        return true;
    }

    // The directory that path names ("" the root).
    bool directoryOf(const std::string& path, Directory* directory, std::string* refusal) {
        *directory = root();
        // Goes down one level a part: each directory found becomes the one searched for the next
        // part. With no parts the loop is skipped and the root stands.
        for (const std::string& part : partsOf(path)) {
            DiskName name;
            if (!diskNameOf(part, &name, refusal)) {
                return false;
            }
            Slot found;
            Slot unused;
            if (!scan(*directory, nameBytes(name), &found, &unused, refusal)) {
                return false;
            }
            if (found.lsn < 0) {
                *refusal = "no such directory: " + path;
                return false;
            }
            const std::uint8_t* entry = entryAt(found);
            if ((entry[0] & kDirectory) == 0) {
                *refusal = "not a directory: " + path;
                return false;
            }
            directory->sectors = chainSectors(startOf(entry));
            // The starts gather from the root down to the directory itself, and move looks a
            // directory's own start up in this list.
            directory->starts.push_back(startOf(entry));
        }
        return true;
    }

    // Splits path into its directory and the entry in it.
    bool locate(const std::string& path, Directory* directory, DiskName* name, Slot* found,
                Slot* freeSlot, std::string* refusal) {
        std::vector<std::string> parts = partsOf(path);
        if (parts.empty()) {
            *refusal = "no name given";
            return false;
        }
        // The last part names the entry and the others its directory, joined again without empty
        // parts. True does not mean that the entry exists: found->lsn is negative when it doesn't,
        // and each caller decides whether that is an error.
        const std::string last = parts.back();
        parts.pop_back();
        std::string parent;
        for (const std::string& part : parts) {
            parent += (parent.empty() ? "" : "/") + part;
        }
        return directoryOf(parent, directory, refusal) && diskNameOf(last, name, refusal) &&
               scan(*directory, nameBytes(*name), found, freeSlot, refusal);
    }

    // count usable free clusters, lowest first; false with the room there is.
    bool allocate(std::int64_t count, std::int64_t bytesNeeded, std::vector<std::int64_t>* clusters,
                  std::string* refusal) {
        // The loop goes on after count clusters are gathered, so that a refusal can state all the
        // room there is. Clusters with an unsound sector don't count as room. Nothing is marked in
        // the FAT here, so store must link the clusters before anything else allocates. The list
        // is expected to be empty at the call.
        std::int64_t available = 0;
        for (std::int64_t cluster = kFirstFileCluster; cluster < layout.clusters; ++cluster) {
            if (isFree(cluster) && isUsable(cluster)) {
                ++available;
                if (static_cast<std::int64_t>(clusters->size()) < count) {
                    clusters->push_back(cluster);
                }
            }
        }
        if (static_cast<std::int64_t>(clusters->size()) < count) {
            *refusal = "no room: " + withThousands(available * clusterBytes()) + " bytes free, " +
                       withThousands(bytesNeeded) + " needed";
            return false;
        }
        return true;
    }

    std::int64_t clusterBytes() const {
        return static_cast<std::int64_t>(layout.clusterSectors) * work.sectorSize();
    }

    // Writes content into new clusters; the first of them in *start.
    bool store(const std::vector<std::uint8_t>& content, std::uint8_t fill, bool wholeCluster,
               std::int64_t* start, std::string* refusal) {
        const std::int64_t size = work.sectorSize();
        // Even empty content takes one sector, since an entry needs a start cluster and the last
        // mark can't state 0 sectors. On 2D, 5,000 bytes need 20 sectors of 256 and so 2 clusters.
        // A whole cluster is asked for by makeDirectory, whose slots must all be filled.
        const std::int64_t sectors =
            wholeCluster ? layout.clusterSectors
                         : std::max<std::int64_t>(
                               1, (static_cast<std::int64_t>(content.size()) + size - 1) / size);
        const std::int64_t count = (sectors + layout.clusterSectors - 1) / layout.clusterSectors;
        std::vector<std::int64_t> clusters;
        // Room is settled before the first byte is written, so a refusal here leaves the contents
        // of the disk alone.
        if (!allocate(count, static_cast<std::int64_t>(content.size()), &clusters, refusal)) {
            return false;
        }
        for (std::int64_t i = 0; i < sectors; ++i) {
            const std::int64_t cluster =
                clusters[static_cast<std::size_t>(i / layout.clusterSectors)];
            std::uint8_t* sector =
                work.sector(cluster * layout.clusterSectors + i % layout.clusterSectors);
            // The fill goes in first and the content over it, which leaves the fill after the last
            // byte. With empty content the whole sector keeps the fill. Sectors of the last
            // cluster past the used ones are not touched.
            std::memset(sector, fill, static_cast<std::size_t>(size));
            const std::int64_t from = i * size;
            if (from < static_cast<std::int64_t>(content.size())) {
                const std::int64_t length =
                    std::min<std::int64_t>(size, static_cast<std::int64_t>(content.size()) - from);
                std::memcpy(sector, content.data() + from, static_cast<std::size_t>(length));
            }
        }
        // Each cluster but the last points to its successor; a single cluster skips the loop and
        // gets only the last mark. For 20 sectors on 2D the first cluster links to the second,
        // which holds 20 - 16 = 4 and is marked 0x83.
        for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
            setNext(clusters[i], clusters[i + 1]);
        }
        setLast(clusters.back(),
                static_cast<std::int32_t>(sectors - (count - 1) * layout.clusterSectors));
        *start = clusters.front();
        return true;
    }

    // A new entry in a free slot, the end mark moved on past it.
    void writeEntry(const Directory& directory, const Slot& slot, const std::uint8_t* entry) {
        std::uint8_t* at = entryAt(slot);
        // This must be noted before the copy overwrites the byte. Reusing a deleted slot leaves
        // the end mark where it is, further on.
        const bool wasEnd = at[0] == kEndOfDirectory;
        std::memcpy(at, entry, kEntrySize);
        if (!wasEnd) {
            return;
        }
        Slot next = slot;
        next.offset += kEntrySize;
        // With 256-byte sectors, an entry at offset 224 is the last of its sector, and the mark
        // goes to offset 0 of the directory's next sector. That one is looked up in the list, as a
        // subdirectory's sectors need not be adjacent. After the directory's very last slot there
        // is no place for a mark, and none is needed.
        if (next.offset + kEntrySize > work.sectorSize()) {
            const auto it = std::find(directory.sectors.begin(), directory.sectors.end(), slot.lsn);
            if (it == directory.sectors.end() || it + 1 == directory.sectors.end()) {
                return;
            }
            next = {*(it + 1), 0};
        }
        // The reader skips a sector it can't read; one that is not sound is
        // never written.
        if (work.isSound(next.lsn)) {
            entryAt(next)[0] = kEndOfDirectory;
        }
    }

    // Removes the entry at slot, and with recursive what a directory holds.
    bool removeEntry(const Slot& slot, bool recursive, const std::string& path, std::int32_t depth,
                     std::string* refusal) {
        // Works from the bottom up: what a directory holds goes first, then its own chain, then
        // its entry. A failure deep inside leaves the entries before it already removed, so the
        // call relies on its caller to drop the copy.
        std::uint8_t* entry = entryAt(slot);
        const std::int64_t start = startOf(entry);
        if ((entry[0] & kDirectory) != 0) {
            if (!recursive) {
                *refusal = "is a directory: " + path + " (rm -r removes it)";
                return false;
            }
            // Each level holds a directory cluster of its own, so the
            // depth can't pass the disk's clusters unless they loop.
            if (depth > layout.clusters) {
                *refusal = "the directories loop: " + path;
                return false;
            }
            // The sector list is complete before the loop starts, so entries can be freed while it
            // is walked.
            for (const std::int64_t lsn : chainSectors(start)) {
                if (!work.isSound(lsn)) {
                    *refusal =
                        "a directory sector can't be read whole: " + sectorText(work.geometry, lsn);
                    return false;
                }
                // The end mark ends the whole directory, not just this sector, so the flag carries
                // it to the outer loop. Without it, stale bytes in later sectors could be taken
                // for entries and their clusters freed.
                bool ended = false;
                for (std::int32_t at = 0; at + kEntrySize <= work.sectorSize(); at += kEntrySize) {
                    const std::uint8_t first = work.sector(lsn)[at];
                    if (first == kEndOfDirectory) {
                        ended = true;
                        break;
                    }
                    if (first != kDeletedEntry &&
                        !removeEntry({lsn, at}, true, path + "/" + entryName(work.sector(lsn) + at),
                                     depth + 1, refusal)) {
                        return false;
                    }
                }
                if (ended) {
                    break;
                }
            }
        }
        freeChain(start);
        // Only the first byte changes. It becomes a deleted mark and not an end mark, which would
        // hide the entries after it.
        entry[0] = kDeletedEntry;
        return true;
    }

    DiskCopy& work;

private:
    // On a wide FAT each sector pairs 128 low bytes with 128 high ones, so cluster 130 is byte 256
    // + 2 and its high part 128 bytes later. The plain offset into the second sector needs the two
    // FAT sectors to be adjacent in memory. The cluster is not range-checked here.
    std::uint8_t* fatByte(std::int64_t cluster) const {
        std::uint8_t* fat = const_cast<DiskCopy&>(work).sector(layout.fatSector);
        if (!layout.wideFat) {
            return fat + cluster;
        }
        return fat + cluster / kWideEntriesPerSector * kWideSectorSize +
               cluster % kWideEntriesPerSector;
    }

    const Layout& layout;
};

// Builds a whole 32-byte entry in the caller's buffer. Negative load and exec addresses mean "none
// given" and are stored as 0; only the low 16 bits of size and addresses are kept.
void fillEntry(std::uint8_t* entry, std::uint8_t attribute, const DiskName& name, std::int64_t size,
               std::int64_t load, std::int64_t exec, const Timestamp& date, std::int64_t start) {
    std::memset(entry, 0, kEntrySize);
    entry[0] = attribute;
    std::memcpy(entry + kNameOffset, name.name, kNameLength);
    std::memcpy(entry + kExtensionOffset, name.extension, kExtensionLength);
    entry[kPasswordOffset] = kNoPassword;
    const auto putLe16 = [entry](std::int32_t at, std::int64_t value) {
        entry[at] = static_cast<std::uint8_t>(value & 0xFF);
        entry[at + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    };
    putLe16(kSizeOffset, size);
    putLe16(kLoadOffset, load < 0 ? 0 : load);
    putLe16(kExecOffset, exec < 0 ? 0 : exec);
    // The date is tested because weekdayOf indexes its table by month. When the test fails, the
    // time is left at 0 as well.
    if (date.month >= 1 && date.month <= 12 && date.day >= 1) {
        entry[kDateOffset] = toBcd(date.year % 100);
        // Month and weekday share a byte, the month in the high nibble as plain binary, so
        // December fits as 0xC. With 1 March 2024 the three date bytes are 0x24, 0x35 and 0x01.
        entry[kDateOffset + 1] =
            static_cast<std::uint8_t>(date.month << 4 | weekdayOf(date.year, date.month, date.day));
        entry[kDateOffset + 2] = toBcd(date.day);
        entry[kHourOffset] = toBcd(date.hour);
        entry[kMinuteOffset] = toBcd(date.minute);
    } else {
        entry[kDateOffset] = kNoSuchDate;
    }
    Writer::setStart(entry, start);
}

// An explicit type wins and must be spelt in lower case. Otherwise the extension decides without
// regard to case: "READ.TXT" is ASCII, and an unknown or absent extension means binary.
bool typeOf(const PutRequest& request, std::uint8_t* attribute, std::string* refusal) {
    std::string type = request.type;
    if (type.empty()) {
        const std::size_t dot = request.name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : request.name.substr(dot + 1);
        type = sameIgnoringCase(extension, "bas")                                         ? "bas"
               : sameIgnoringCase(extension, "asc") || sameIgnoringCase(extension, "txt") ? "asc"
                                                                                          : "bin";
    }
    if (type == "bin") {
        *attribute = kBinary;
    } else if (type == "bas") {
        *attribute = kBasic;
    } else if (type == "asc") {
        *attribute = kAscii;
    } else {
        *refusal = "not a Hu-BASIC file type: " + type + " (bin, bas or asc)";
        return false;
    }
    return true;
}

// Opens the copy as a Hu-BASIC disk of a known layout, for the change.
const Layout* layoutForChange(const DiskCopy& disk, std::string* refusal) {
    // Only the geometry is looked at, not what the disk holds.
    const Layout* layout = layoutOf(disk.geometry);
    if (layout == nullptr) {
        *refusal = "not a Hu-BASIC layout: " + geometryText(disk.geometry);
    }
    return layout;
}

// A change made on a copy of the disk and kept only when every step of it
// succeeds, so that a refusal leaves the disk as it was; made in place on a
// disk that is itself such a copy, a batch's, which a refusal throws away.
bool change(DiskCopy& disk, const Layout& layout, bool inPlace, std::string* refusal,
            const std::function<bool(Writer&)>& steps) {
    if (inPlace) {
        Writer writer(disk, layout);
        return writer.loadFat(refusal) && steps(writer);
    }
    // The Writer refers to the scratch copy, so slots and pointers got from it during the steps
    // must not be used on the disk afterwards.
    DiskCopy scratch = disk;
    Writer writer(scratch, layout);
    if (!writer.loadFat(refusal) || !steps(writer)) {
        return false;
    }
    disk = std::move(scratch);
    return true;
}

// The FAT marks the system area as Hu-BASIC's formatter does; a disk
// without them has no file system to allocate the program in.
bool hasSystemMarks(const Writer& writer, std::string* refusal) {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    // The high parts are ignored; only the two low bytes are compared. Callers need loadFat to
    // have passed first, as change sees to.
    writer.linkOf(0, &first);
    writer.linkOf(1, &second);
    if (first != kSystemFirst || second != kSystemSecond) {
        *refusal = "not a Hu-BASIC disk: its FAT does not start with 0x01 0x8F";
        return false;
    }
    return true;
}

// The sectors the IPL record at LSN 0 names, when it names a program.
std::vector<std::int64_t> bootSectorsOf(const DiskCopy& disk) {
    const std::uint8_t* record = disk.sector(kIplSector);
    std::vector<std::int64_t> sectors;
    // The extension is compared byte for byte, so "SYS" does not count as a record. The caller
    // must know that the sector is sound before trusting these bytes.
    if (record[0] != kIplMark ||
        std::memcmp(record + kExtensionOffset, kIplExtension, kExtensionLength) != 0) {
        return sectors;
    }
    const std::int64_t start = readLe16(record + kIplStartSectorOffset);
    const std::int64_t size = readLe16(record + kSizeOffset);
    // Rounds up to whole sectors: 5,000 bytes from sector 32 give 32 to 51 at 256 bytes a sector.
    // A size of 0 gives an empty list, the same as no record.
    for (std::int64_t i = 0; i < (size + disk.sectorSize() - 1) / disk.sectorSize(); ++i) {
        sectors.push_back(start + i);
    }
    return sectors;
}

// Frees the clusters of the boot program the record names, which must be
// the whole of a chain the FAT holds: clusters that are not the program's
// are never freed.
bool freeBootProgram(Writer& writer, const Layout& layout, std::string* refusal) {
    const std::vector<std::int64_t> sectors = bootSectorsOf(writer.work);
    if (sectors.empty()) {
        return true;
    }
    const std::int64_t start = sectors.front() / layout.clusterSectors;
    // The record gives a sector and a size, and both must agree with the FAT: the start lies on a
    // cluster border, and the chain yields exactly the same sectors in the same order. For sectors
    // 32 to 51 on 2D, cluster 2 must link to 3, and 3 must be marked 0x83.
    const bool chained = sectors.front() % layout.clusterSectors == 0 &&
                         start >= kFirstFileCluster && start < layout.clusters &&
                         writer.chainSectors(start) == sectors;
    std::uint8_t last = 0;
    bool allocated = chained;
    // Equal sectors are not enough, as chainSectors also lists a free cluster in full. So each
    // cluster must be in use, and the low byte left over from the final one must be a last mark.
    // The clusters can be counted upwards because the match has shown them to be consecutive.
    for (std::int64_t cluster = start; chained && cluster <= sectors.back() / layout.clusterSectors;
         ++cluster) {
        allocated = allocated && !writer.isFree(cluster);
        writer.linkOf(cluster, &last);
    }
    if (!allocated || last < kLastMark) {
        *refusal = "the boot program there now is not a chain of the FAT (sector " +
                   std::to_string(sectors.front()) + " on), so its sectors can't be freed";
        return false;
    }
    writer.freeChain(start);
    return true;
}

bool change(DiskCopy& disk, const Layout& layout, std::string* refusal,
            const std::function<bool(Writer&)>& steps) {
    return change(disk, layout, false, refusal, steps);
}

bool putOn(DiskCopy& disk, const PutRequest& request, std::string* refusal, bool inPlace) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    std::uint8_t attribute = 0;
    if (!typeOf(request, &attribute, refusal)) {
        return false;
    }
    std::vector<std::uint8_t> content = request.data;
    std::int64_t size = static_cast<std::int64_t>(content.size());
    // ASCII content always goes to the disk with one 0x1A at its end, added when the data has
    // none, and the entry's size is 0. Data that goes on after a 0x1A is refused, since the rest
    // could not be read back.
    if (attribute == kAscii) {
        // Its text ends at the first end mark, which the disk holds in place
        // of a size.
        const auto end = std::find(content.begin(), content.end(), kTextEnd);
        if (end != content.end() && end + 1 != content.end()) {
            *refusal = "an ASCII file ends at its first 0x1A, and this one goes on after it: " +
                       request.name;
            return false;
        }
        if (end == content.end()) {
            content.push_back(kTextEnd);
        }
        size = 0;
    } else if (size > kMaxSizeField) {
        *refusal = "too large for a Hu-BASIC file (65,535 bytes at most): " + request.name;
        return false;
    }
    return change(disk, *layout, inPlace, refusal, [&](Writer& writer) {
        Directory directory;
        DiskName name;
        Slot found;
        Slot freeSlot;
        const std::string path =
            request.directory.empty() ? request.name : request.directory + "/" + request.name;
        if (!writer.directoryOf(request.directory, &directory, refusal) ||
            !diskNameOf(request.name, &name, refusal) ||
            !writer.scan(directory, nameBytes(name), &found, &freeSlot, refusal)) {
            return false;
        }
        if (found.lsn >= 0) {
            if (!request.replace) {
                *refusal = "name taken: " + path;
                return false;
            }
            if ((writer.entryAt(found)[0] & kDirectory) != 0) {
                *refusal = "a directory has the name: " + path;
                return false;
            }
            // Removing the old file first gives its clusters back, so the new content may reuse
            // them on a nearly full disk. The directory is then scanned again because the slot
            // just freed may now be the first one; the empty name asks for that slot only. If the
            // new content doesn't fit after all, the old file is still there on the caller's disk.
            if (!writer.removeEntry(found, false, path, 0, refusal) ||
                !writer.scan(directory, "", &found, &freeSlot, refusal)) {
                return false;
            }
        }
        if (freeSlot.lsn < 0) {
            *refusal = "the directory is full";
            return false;
        }
        std::int64_t start = 0;
        // The slot was secured before any cluster is claimed, and the entry is built after this
        // call because only now is the start cluster known.
        if (!writer.store(content, kDataPadding, false, &start, refusal)) {
            return false;
        }
        std::uint8_t entry[kEntrySize];
        fillEntry(entry, static_cast<std::uint8_t>(attribute | (request.readOnly ? kReadOnly : 0)),
                  name, size, request.load, request.exec, request.date, start);
        writer.writeEntry(directory, freeSlot, entry);
        return true;
    });
}

bool removeOn(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal,
              bool inPlace) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    return change(disk, *layout, inPlace, refusal, [&](Writer& writer) {
        Directory directory;
        DiskName name;
        Slot found;
        Slot freeSlot;
        // An empty path is refused in locate, so the root itself can't be removed.
        if (!writer.locate(path, &directory, &name, &found, &freeSlot, refusal)) {
            return false;
        }
        if (found.lsn < 0) {
            *refusal = "no such file: " + path;
            return false;
        }
        return writer.removeEntry(found, recursive, path, 0, refusal);
    });
}

// Each call of a batch in place on one copy of the disk, kept when all are
// done.
template <typename Item, typename Call>
bool changeEach(DiskCopy& disk, const std::vector<Item>& items, const Call& call) {
    // Later items see the changes of earlier ones, so a second file finds the slots and clusters
    // the first left. The first failure ends the batch, and nothing of it reaches the disk.
    DiskCopy scratch = disk;
    for (const Item& item : items) {
        if (!call(scratch, item)) {
            return false;
        }
    }
    disk = std::move(scratch);
    return true;
}

}  // namespace

bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    return putOn(disk, request, refusal, false);
}

bool putAll(DiskCopy& disk, const std::vector<PutRequest>& requests, std::string* refusal) {
    return changeEach(disk, requests, [refusal](DiskCopy& scratch, const PutRequest& request) {
        // True makes each put work directly on the shared copy; false would copy the whole disk
        // again for every item.
        return putOn(scratch, request, refusal, true);
    });
}

bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal) {
    return removeOn(disk, path, recursive, refusal, false);
}

bool removeAll(DiskCopy& disk, const std::vector<std::string>& paths, bool recursive,
               std::string* refusal) {
    return changeEach(disk, paths,
                      [recursive, refusal](DiskCopy& scratch, const std::string& path) {
                          return removeOn(scratch, path, recursive, refusal, true);
                      });
}

bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    return change(disk, *layout, refusal, [&](Writer& writer) {
        Directory directory;
        DiskName name;
        Slot found;
        Slot freeSlot;
        if (!writer.locate(path, &directory, &name, &found, &freeSlot, refusal)) {
            return false;
        }
        if (found.lsn >= 0) {
            *refusal = "name taken: " + path;
            return false;
        }
        if (freeSlot.lsn < 0) {
            *refusal = "the directory is full";
            return false;
        }
        std::int64_t start = 0;
        // A directory takes one full cluster filled with 0xFF, so every slot in it reads as an end
        // mark and it starts out empty. On 2D that is 16 sectors of 8 entries, or 128 slots.
        if (!writer.store({}, kEndOfDirectory, true, &start, refusal)) {
            return false;
        }
        std::uint8_t entry[kEntrySize];
        fillEntry(entry, kDirectory, name, 0, -1, -1, date, start);
        writer.writeEntry(directory, freeSlot, entry);
        return true;
    });
}

bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    return change(disk, *layout, refusal, [&](Writer& writer) {
        Directory source;
        DiskName sourceName;
        Slot moved;
        Slot unused;
        if (!writer.locate(from, &source, &sourceName, &moved, &unused, refusal)) {
            return false;
        }
        if (moved.lsn < 0) {
            *refusal = "no such file: " + from;
            return false;
        }
        std::uint8_t entry[kEntrySize];
        // Works on a copy of the entry, which carries attributes, size, dates and start cluster
        // along unchanged. Only the name is replaced, and the file's clusters and FAT links are
        // not touched.
        std::memcpy(entry, writer.entryAt(moved), kEntrySize);
        // Into `to` itself when it is a directory, else to its name in its parent.
        Directory target;
        DiskName targetName;
        Slot taken;
        Slot freeSlot;
        std::string intoRefusal;
        // Tries the target as a directory first, with a message of its own so that a failed try
        // leaves nothing in *refusal. The entry then keeps its name; otherwise the last part of
        // the target is the new name, and locate reports what is wrong with the path.
        if (writer.directoryOf(to, &target, &intoRefusal)) {
            std::memcpy(targetName.name, entry + kNameOffset, kNameLength);
            std::memcpy(targetName.extension, entry + kExtensionOffset, kExtensionLength);
            if (!writer.scan(target, nameBytes(targetName), &taken, &freeSlot, refusal)) {
                return false;
            }
        } else if (!writer.locate(to, &target, &targetName, &taken, &freeSlot, refusal)) {
            return false;
        }
        // The target's starts include its own and those of every directory above it. Finding the
        // moved directory among them means that it would end up inside itself, cut off from the
        // root.
        if ((entry[0] & kDirectory) != 0 &&
            std::find(target.starts.begin(), target.starts.end(), Writer::startOf(entry)) !=
                target.starts.end()) {
            *refusal = "a directory can't move into itself: " + from;
            return false;
        }
        const bool sameDirectory = target.sectors == source.sectors;
        // The match may be the entry itself, as when "a.bin" is renamed "A.BIN": names are
        // compared without regard to case. Only a match in another slot counts as taken.
        if (taken.lsn >= 0 &&
            !(sameDirectory && taken.lsn == moved.lsn && taken.offset == moved.offset)) {
            *refusal = "name taken: " + to;
            return false;
        }
        std::memcpy(entry + kNameOffset, targetName.name, kNameLength);
        std::memcpy(entry + kExtensionOffset, targetName.extension, kExtensionLength);
        // A rename within one directory rewrites the entry where it stands, so it works even when
        // the directory is full and leaves the order of entries as it was.
        if (sameDirectory) {
            std::memcpy(writer.entryAt(moved), entry, kEntrySize);
        } else {
            if (freeSlot.lsn < 0) {
                *refusal = "the directory is full";
                return false;
            }
            // The clusters are not freed, as the new entry goes on to own them. This is why the
            // old entry is only marked deleted and removeEntry is not used.
            writer.entryAt(moved)[0] = kDeletedEntry;
            writer.writeEntry(target, freeSlot, entry);
        }
        return true;
    });
}

bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    // The media name is only checked against the layout that the geometry gave; it does not choose
    // one. Left empty, it accepts whatever the geometry says.
    if (!request.media.empty() && !sameIgnoringCase(request.media, layout->variant)) {
        *refusal = "a Hu-BASIC " + request.media + " disk has another layout than " +
                   geometryText(disk.geometry);
        return false;
    }
    if (!canFormat(disk, request, "Hu-BASIC", refusal)) {
        return false;
    }
    DiskCopy scratch = disk;
    // The fill covers the whole disk first, then the FAT is zeroed and the directory set to end
    // marks over it. In another order the fill would wipe them out.
    std::fill(scratch.bytes.begin(), scratch.bytes.end(), layout->dataFill);
    const std::int32_t fatSectors = layout->wideFat ? 2 : 1;
    std::memset(scratch.sector(layout->fatSector), 0,
                static_cast<std::size_t>(fatSectors * scratch.sectorSize()));
    for (std::int32_t i = 0; i < layout->directorySectors; ++i) {
        std::memset(scratch.sector(layout->directorySector + i), kEndOfDirectory,
                    static_cast<std::size_t>(scratch.sectorSize()));
    }
    Writer writer(scratch, *layout);
    writer.setLink(0, kSystemFirst, 0);
    // System clusters and numbers past the disk's end both get 0x8F, so no allocation finds them
    // free. On 2D these are cluster 1 and 80 to 255; on 2HD 1, 2 and 154 to 255, so the first file
    // there goes to cluster 3. Cluster 0 has its own mark, set before the loop.
    for (std::int64_t cluster = 1; cluster < kFatEntries; ++cluster) {
        if (cluster < layout->systemClusters || cluster >= layout->clusters) {
            writer.setLink(cluster, kSystemSecond, 0);
        }
    }
    disk = std::move(scratch);
    return true;
}

bool writeBootProgram(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    const Layout* layout = layoutForChange(disk, refusal);
    if (layout == nullptr) {
        return false;
    }
    const std::int64_t size = static_cast<std::int64_t>(request.data.size());
    if (size == 0 || size > kMaxSizeField) {
        *refusal =
            "a boot program is 1 to 65,535 bytes: " + request.name + " has " + withThousands(size);
        return false;
    }
    std::string bytes;
    if (!jisOfUtf8(request.name, "Hu-BASIC", &bytes, refusal)) {
        return false;
    }
    // The whole name goes into the 13-byte field and is not split at a dot, because the extension
    // field is taken by "Sys". The length test guards the copy below.
    if (bytes.empty() || bytes.size() > kNameLength || bytes.back() == ' ') {
        *refusal =
            "a boot program's name is 1 to 13 characters, no space at its end: " + request.name;
        return false;
    }
    DiskName name;
    std::memset(name.name, kPadding, sizeof name.name);
    std::memcpy(name.name, bytes.data(), bytes.size());
    std::memcpy(name.extension, kIplExtension, kExtensionLength);
    return change(disk, *layout, refusal, [&](Writer& writer) {
        // Must come before freeBootProgram, which acts on the record read from this sector.
        if (!writer.work.isSound(kIplSector)) {
            *refusal =
                "the IPL sector can't be read whole: " + sectorText(disk.geometry, kIplSector);
            return false;
        }
        // The old program is freed before the search, so its clusters can be part of the new run.
        // A refusal later on still leaves the old program in place on the caller's disk, as all
        // this happens on the scratch copy.
        if (!hasSystemMarks(writer, refusal) || !freeBootProgram(writer, *layout, refusal)) {
            return false;
        }
        const std::int64_t sectorSize = disk.sectorSize();
        const std::int64_t sectors = (size + sectorSize - 1) / sectorSize;
        const std::int64_t count = (sectors + layout->clusterSectors - 1) / layout->clusterSectors;
        // The IPL reads sector after sector: the lowest run of free clusters
        // long enough, every sector of it sound.
        std::int64_t first = -1;
        std::int64_t run = 0;
        std::int64_t longest = 0;
        for (std::int64_t cluster = kFirstFileCluster; cluster < layout->clusters && first < 0;
             ++cluster) {
            // Counts free, sound clusters in a row and starts again at 0 on any other. With 2
            // clusters needed and 2, 4 and 5 free, the run goes 1, 0, 1, 2 and the first is 5 - 2
            // + 1 = 4, which is sector 64 on 2D. The longest run is kept for the refusal.
            run = writer.isFree(cluster) && writer.isUsable(cluster) ? run + 1 : 0;
            longest = std::max(longest, run);
            if (run == count) {
                first = cluster - count + 1;
            }
        }
        if (first < 0) {
            *refusal = "no room: the longest run of free clusters holds " +
                       withThousands(longest * writer.clusterBytes()) + " bytes, " +
                       withThousands(size) + " needed";
            return false;
        }
        const std::int64_t startSector = first * layout->clusterSectors;
        std::uint8_t* data = writer.work.sector(startSector);
        // One fill and one copy cover all sectors, which needs consecutive sectors to be adjacent
        // in the copy's bytes. The fill runs to the end of the last used sector: 5,000 bytes take
        // 5,120, so 120 of padding remain.
        std::memset(data, kDataPadding, static_cast<std::size_t>(sectors * sectorSize));
        std::memcpy(data, request.data.data(), request.data.size());
        // The chain is what makes the program's clusters count as occupied for later files, and
        // what lets freeBootProgram recognise them. No directory entry is made for the program.
        for (std::int64_t cluster = first; cluster + 1 < first + count; ++cluster) {
            writer.setNext(cluster, cluster + 1);
        }
        writer.setLast(first + count - 1,
                       static_cast<std::int32_t>(sectors - (count - 1) * layout->clusterSectors));
        std::uint8_t record[kEntrySize];
        fillEntry(record, kIplMark, name, size, request.load, request.exec, request.date, 0);
        // Overwrites the start cluster of 0 that fillEntry put there with a plain 16-bit sector
        // number, low byte first. On 2HD, cluster 10 begins at sector 260, stored as 0x04 0x01.
        // The largest start on these layouts is below 4,004, so 16 bits are enough.
        record[kIplStartSectorOffset] = static_cast<std::uint8_t>(startSector & 0xFF);
        record[kIplStartSectorOffset + 1] = static_cast<std::uint8_t>(startSector >> 8);
        // Only the first 32 bytes of the sector are replaced; the rest of it stays as it was.
        std::memcpy(writer.work.sector(kIplSector), record, kEntrySize);
        return true;
    });
}

}  // namespace d88::fs::hubasic
