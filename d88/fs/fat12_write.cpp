// FAT12 writing over a disk in memory: the FAT and directories changed as
// MS-DOS changes them, with VFAT long names as mtools writes them.
#include <d88/fs/chain.h>
#include <d88/fs/fat12_layout.h>
#include <d88/fs/fat12_write.h>
#include <d88/fs/logical_disk.h>
#include <d88/fs/write_support.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace d88::fs::fat12 {
namespace {

using namespace fat12_layout;

constexpr std::int32_t kShortNameLength = kNameLength + kExtensionLength;
constexpr std::int32_t kMaxLongNameUnits = 255;
constexpr std::int32_t kFirstDosYear = 1980;
constexpr std::int32_t kLastDosYear = 2107;
// The entries a directory's listing makes room for beyond those it holds.
constexpr std::size_t kListingSpare = 16;

// What a format writes for each media, as MS-DOS's FORMAT lays them out.
struct MediaLayout {
    const char* media;
    Geometry geometry;
    std::int32_t sectorsPerCluster;
    std::int32_t rootEntries;
    std::int32_t sectorsPerFat;
    std::uint8_t mediaByte;
};
constexpr std::int32_t kReservedSectors = 1;
constexpr std::int32_t kFatCount = 2;
constexpr MediaLayout kMediaLayouts[] = {
    {"2DD", {80, 2, 9, 2}, 2, 112, 3, 0xF9},
    {"2HD", {80, 2, 18, 2}, 1, 224, 9, 0xF0},
    {"2HD-1.2M", {80, 2, 15, 2}, 1, 224, 7, 0xF9},
    {"2HD-1024", {77, 2, 8, 3}, 1, 192, 2, 0xFE},
};
// The boot sector a format writes: a jump over the BPB to a halt loop, the
// extended BPB's signature, and the boot signature at 510.
constexpr std::uint8_t kBootJump[] = {0xEB, 0x3C, 0x90};
constexpr char kOemName[] = "D88FS   ";
constexpr std::int32_t kOemOffset = 3;
constexpr std::int32_t kHiddenSectorsOffset = 0x1C;
constexpr std::int32_t kDriveNumberOffset = 0x24;
constexpr std::int32_t kExtendedSignatureOffset = 0x26;
constexpr std::uint8_t kExtendedSignature = 0x29;
constexpr std::int32_t kLabelOffset = 0x2B;
constexpr std::int32_t kFileSystemTypeOffset = 0x36;
constexpr std::int32_t kBootCodeOffset = 0x3E;
constexpr std::uint8_t kHaltLoop[] = {0xFA, 0xF4, 0xEB, 0xFD};
constexpr std::int32_t kBootSignatureOffset = 510;
constexpr char kNoLabel[] = "NO NAME    ";

void putLe16(std::uint8_t* at, std::int64_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void putLe32(std::uint8_t* at, std::int64_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, (value >> 16) & 0xFFFF);
}

// UTF-8 to code points; false for bytes that are no UTF-8.
bool decodeUtf8(const std::string& text, std::vector<std::uint32_t>* codes) {
    // No more codes than bytes: room once rather than growth on every name.
    codes->reserve(codes->size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > text.size()) {
            return false;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3Fu);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        codes->push_back(code);
        i += length;
    }
    return true;
}

std::string encodeUtf8(std::uint32_t code) {
    std::string out;
    appendUtf8(code, out);
    return out;
}

// The CP932 bytes of one character, empty when it has none.
std::string toCodePage932(std::uint32_t code) {
    if (code < 0x80) {
        return std::string(1, static_cast<char>(code));
    }
    // One converter per thread, closed when the thread ends.
    struct Converter {
        iconv_t handle = iconv_open("CP932", "UTF-8");
        ~Converter() {
            if (handle != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(handle);
            }
        }
    };
    thread_local Converter owner;
    const iconv_t converter = owner.handle;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "";
    }
    std::string in = encodeUtf8(code);
    char out[8];
    char* inPosition = in.data();
    std::size_t inLeft = in.size();
    char* outPosition = out;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPosition, &inLeft, &outPosition, &outLeft) ==
            static_cast<std::size_t>(-1) ||
        inLeft != 0) {
        return "";
    }
    return std::string(out, static_cast<std::size_t>(outPosition - out));
}

std::vector<std::uint16_t> utf16Of(const std::vector<std::uint32_t>& codes) {
    std::vector<std::uint16_t> units;
    units.reserve(codes.size() * 2);
    for (const std::uint32_t code : codes) {
        if (code >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return units;
}

// Characters an 8.3 name may hold besides letters, digits and bytes of
// CP932 characters.
bool isShortNameSymbol(std::uint32_t code) {
    return code != 0 && code < 0x80 &&
           std::strchr("!#$%&'()-@^_`{}~", static_cast<int>(code)) != nullptr;
}

// A disk's name as bytes of the entry, with the VFAT entries it needs.
struct DiskName {
    std::uint8_t shortName[kShortNameLength];
    std::uint8_t caseBits = 0;
    std::vector<std::uint16_t> longName;  // empty where the 8.3 name says it all
};

// One character of a host name, as the short name takes it.
struct NameCharacter {
    std::uint32_t code;
    std::string bytes;  // CP932
};

// The 8.3 name's 11 bytes of a base and extension (CP932, upper case).
void fillShortName(const std::string& base, const std::string& extension, std::uint8_t* out) {
    std::fill(out, out + kShortNameLength, static_cast<std::uint8_t>(' '));
    std::copy(base.begin(), base.end(), out);
    std::copy(extension.begin(), extension.end(), out + kExtensionOffset);
    if (out[0] == kDeletedEntry) {
        out[0] = kEscapedE5;
    }
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// The bytes of characters first to last, cut to at most limit bytes
// without splitting a character.
std::string joined(const std::vector<NameCharacter>& characters, std::size_t first,
                   std::size_t last, std::size_t limit) {
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (out.size() + characters[i].bytes.size() > limit) {
            break;
        }
        out += characters[i].bytes;
    }
    return out;
}

struct EntryPlace {
    std::int64_t lsn = 0;
    std::int32_t offset = 0;
};

// An entry found in a directory, with its long-name entries.
struct FoundEntry {
    std::vector<EntryPlace> longEntries;
    EntryPlace place;
    // The slot of the 8.3 entry in its directory; its long-name entries lie
    // just before it.
    std::int64_t slot = 0;
    std::string listedName;  // as the reader lists it
    std::string shortName;   // the 8.3 name in UTF-8
    std::uint8_t attribute = 0;
    std::int64_t cluster = 0;
};

struct Directory {
    std::int64_t firstCluster = 0;  // 0 for the root
    std::vector<std::int64_t> sectors;
    std::int64_t entries = 0;
    std::int64_t lastCluster = 0;  // of its chain, 0 for the root
};

// The short name of an entry as the reader lists it, in UTF-8.
std::string shortNameOf(const std::uint8_t* entry) {
    return toUtf8(shortNameBytes(entry, false), Charset::kShiftJis);
}

bool samePlace(const EntryPlace& a, const EntryPlace& b) {
    return a.lsn == b.lsn && a.offset == b.offset;
}

// A directory's entries as list() gives them, kept up to date by the
// change's own writes: a change of many files lists each directory once
// and finds a name without walking the others.
struct Listing {
    std::vector<FoundEntry> entries;
    std::vector<bool> gone;
    // Upper case, as names match without regard to ASCII case: the listed
    // and the short name of each entry lead to it. A name leads to a chain
    // of links through the entries that answer to it, in the directory's
    // order; nearly every chain holds one entry, so no name costs a list
    // of its own.
    struct NameChain {
        std::size_t first = 0;
        std::size_t last = 0;  // into links
    };
    struct NameLink {
        std::size_t entry = 0;
        std::size_t next = 0;  // into links; kEndOfChain at the last
    };
    static constexpr std::size_t kEndOfChain = static_cast<std::size_t>(-1);
    std::unordered_map<std::string, NameChain> byName;
    std::vector<NameLink> links;
    // How many entries not gone hold each short name (upper case): counted
    // when a name is first made, which a remove never asks.
    std::unordered_map<std::string, std::int32_t> shortNames;
    bool shortNamesCounted = false;
    // By slot of the directory, the entry last listed there (kNoEntry for
    // none): an entry is found from its place without a table of places.
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    std::vector<std::size_t> bySlot;
    // No slot before it is free.
    std::int64_t firstFreeSlot = 0;
};

class Writer {
public:
    Writer(DiskCopy& target, std::string* why)
        : disk(target),
          refusal(why),
          saved(static_cast<std::size_t>(std::max<std::int64_t>(target.sectorCount(), 0)), false) {}

    bool load() {
        if (!disk.isSound(0)) {
            return refuse("the boot sector can't be read whole: " + sectorText(disk.geometry, 0));
        }
        const std::uint8_t* boot = disk.sector(0);
        const std::vector<std::uint8_t> bootSector(boot, boot + disk.sectorSize());
        std::string reason;
        if (!parseBpb(bootSector, disk.geometry.sizeCode, &bpb, &reason)) {
            return refuse("not a FAT12 disk: " + reason);
        }
        lastClusterNumber = bpb.clusters() + 1;
        firstDataSector = bpb.dataSector();
        const std::int64_t fatEnd =
            bpb.reservedSectors + static_cast<std::int64_t>(bpb.fatCount) * bpb.sectorsPerFat;
        for (std::int64_t lsn = bpb.reservedSectors; lsn < fatEnd; ++lsn) {
            if (!disk.isSound(lsn)) {
                return refuse("a FAT sector can't be read whole: " +
                              sectorText(disk.geometry, lsn));
            }
        }
        const std::uint8_t* bytes = disk.sector(bpb.reservedSectors);
        const std::int64_t fatBytes =
            static_cast<std::int64_t>(bpb.sectorsPerFat) * bpb.bytesPerSector;
        fat.assign(static_cast<std::size_t>(lastCluster() + 1), kBadCluster);
        decodeFat(bytes, fatBytes, fat);
        return true;
    }

    // Sector lsn, to be changed: what it held is kept for undo().
    // The first of count sectors written through one pointer (a cluster,
    // a FAT copy): each is saved, so that undo() and the count of what the
    // change wrote miss none of them.
    std::uint8_t* writable(std::int64_t lsn, std::int64_t count = 1) {
        std::uint8_t* bytes = disk.sector(lsn);
        for (std::int64_t at = lsn; bytes != nullptr && at < lsn + count; ++at) {
            std::uint8_t* sector = disk.sector(at);
            if (sector != nullptr && !saved[static_cast<std::size_t>(at)]) {
                saved[static_cast<std::size_t>(at)] = true;
                std::copy_n(sector, disk.sectorSize(), savedSlot(savedSectors.size()));
                savedSectors.push_back(at);
            }
        }
        return bytes;
    }

    // What the change wrote, told to the copy for the one who writes it out.
    void countWrites() {
        disk.writesCounted = true;
        disk.written.insert(disk.written.end(), savedSectors.begin(), savedSectors.end());
    }

    // Where the i-th sector saved lies: in blocks of kSavedPerBlock, so that
    // saving costs neither an allocation a sector nor a move of all saved.
    static constexpr std::size_t kSavedPerBlock = 64;
    std::uint8_t* savedSlot(std::size_t i) {
        const std::size_t size = static_cast<std::size_t>(disk.sectorSize());
        if (i / kSavedPerBlock >= savedBytes.size()) {
            savedBytes.emplace_back(new std::uint8_t[kSavedPerBlock * size]);
        }
        return savedBytes[i / kSavedPerBlock].get() + i % kSavedPerBlock * size;
    }

    // Puts back every sector the change wrote.
    void undo() {
        for (std::size_t i = 0; i < savedSectors.size(); ++i) {
            std::copy_n(savedSlot(i), disk.sectorSize(), disk.sector(savedSectors[i]));
            saved[static_cast<std::size_t>(savedSectors[i])] = false;
        }
        savedSectors.clear();
        savedBytes.clear();
    }

    // Every FAT copy alike from the clusters' values.
    void storeFat() {
        const std::int64_t fatBytes =
            static_cast<std::int64_t>(bpb.sectorsPerFat) * bpb.bytesPerSector;
        // The whole pairs of values, encoded once into the first copy and
        // copied to the others: two clusters share three bytes.
        const std::int64_t pairs =
            std::max<std::int64_t>(0, std::min((lastCluster() + 1) / 2, fatBytes / 3));
        const std::uint8_t* first = nullptr;
        for (std::int32_t copy = 0; copy < bpb.fatCount; ++copy) {
            std::uint8_t* bytes =
                writable(bpb.reservedSectors + static_cast<std::int64_t>(copy) * bpb.sectorsPerFat,
                         bpb.sectorsPerFat);
            if (first != nullptr) {
                std::copy_n(first, 3 * pairs, bytes);
            } else {
                const std::int32_t* value = fat.data();
                std::uint8_t* pair = bytes;
                for (std::int64_t i = 0; i < pairs; ++i, value += 2, pair += 3) {
                    pair[0] = static_cast<std::uint8_t>(value[0] & 0xFF);
                    pair[1] = static_cast<std::uint8_t>(((value[0] >> 8) & 0x0F) |
                                                        ((value[1] & 0x0F) << 4));
                    pair[2] = static_cast<std::uint8_t>(value[1] >> 4);
                }
                first = bytes;
            }
            // A last cluster without a pair shares a byte with what lies past
            // the table, which each copy keeps as it holds it.
            for (std::int64_t cluster = 2 * pairs; cluster <= lastCluster(); ++cluster) {
                const std::int64_t at = cluster * 3 / 2;
                if (at + 1 >= fatBytes) {
                    break;
                }
                const std::int32_t value = fat[static_cast<std::size_t>(cluster)];
                if ((cluster & 1) != 0) {
                    bytes[at] =
                        static_cast<std::uint8_t>((bytes[at] & 0x0F) | ((value & 0x0F) << 4));
                    bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
                } else {
                    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
                    bytes[at + 1] =
                        static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
                }
            }
        }
    }

    bool refuse(const std::string& reason) {
        if (refusal != nullptr) {
            *refusal = reason;
        }
        return false;
    }

    // Known once load has read the BPB: every walk asks it at every step.
    std::int64_t lastCluster() const { return lastClusterNumber; }
    std::int64_t clusterBytes() const {
        return static_cast<std::int64_t>(bpb.sectorsPerCluster) * bpb.bytesPerSector;
    }
    std::int64_t firstSectorOf(std::int64_t cluster) const {
        return firstDataSector + (cluster - kFirstCluster) * bpb.sectorsPerCluster;
    }

    bool isAllocatable(std::int64_t cluster) const {
        if (fat[static_cast<std::size_t>(cluster)] != kFree) {
            return false;
        }
        for (std::int32_t i = 0; i < bpb.sectorsPerCluster; ++i) {
            if (!disk.isSound(firstSectorOf(cluster) + i)) {
                return false;
            }
        }
        return true;
    }

    // Counted once a change: allocate and freeChain keep the count.
    std::int64_t freeClusters() {
        if (freeCount < 0) {
            freeCount = 0;
            for (std::int64_t cluster = kFirstCluster; cluster <= lastCluster(); ++cluster) {
                freeCount += isAllocatable(cluster) ? 1 : 0;
            }
        }
        return freeCount;
    }

    // count clusters, first-fit from cluster 2 as MS-DOS takes them, linked
    // into a chain; false (nothing taken) when there are not so many.
    bool allocate(std::int64_t count, std::vector<std::int64_t>* clusters, std::int64_t wanted) {
        clusters->clear();
        for (std::int64_t cluster = lowestFree;
             cluster <= lastCluster() && static_cast<std::int64_t>(clusters->size()) < count;
             ++cluster) {
            if (isAllocatable(cluster)) {
                clusters->push_back(cluster);
            }
        }
        if (static_cast<std::int64_t>(clusters->size()) < count) {
            return refuse("no room: " + withThousands(freeClusters() * clusterBytes()) +
                          " bytes free, " + withThousands(wanted) + " needed");
        }
        for (std::size_t i = 0; i < clusters->size(); ++i) {
            fat[static_cast<std::size_t>((*clusters)[i])] =
                i + 1 < clusters->size() ? static_cast<std::int32_t>((*clusters)[i + 1])
                                         : kEndOfChain;
        }
        if (!clusters->empty()) {
            lowestFree = clusters->back() + 1;
            freeCount -= freeCount >= 0 ? count : 0;
        }
        return true;
    }

    // The clusters of the chain from first, bounded by the disk's count;
    // false when it breaks, loops or leaves the disk.
    bool chainOf(std::int64_t first, std::vector<std::int64_t>* clusters) {
        clusters->clear();
        // One mark a cluster, kept from walk to walk: a walk of a file's
        // few clusters need not clear a mark for every cluster of the disk.
        ++walkNumber;
        if (walkNumber == 0) {
            std::fill(walkOfCluster.begin(), walkOfCluster.end(), 0);
            walkNumber = 1;
        }
        walkOfCluster.resize(fat.size(), 0);
        for (std::int64_t cluster = first;;) {
            if (cluster < kFirstCluster || cluster > lastCluster() ||
                walkOfCluster[static_cast<std::size_t>(cluster)] == walkNumber) {
                return false;
            }
            walkOfCluster[static_cast<std::size_t>(cluster)] = walkNumber;
            clusters->push_back(cluster);
            const std::int32_t value = fat[static_cast<std::size_t>(cluster)];
            if (value >= kFirstLastValue) {
                return true;
            }
            if (value < kFirstCluster || value >= kFirstReservedValue) {
                return false;
            }
            cluster = value;
        }
    }

    // Frees what the chain from first reaches, as far as it is whole.
    void freeChain(std::int64_t first) {
        chainOf(first, &freedClusters);
        for (const std::int64_t cluster : freedClusters) {
            fat[static_cast<std::size_t>(cluster)] = kFree;
            lowestFree = std::min(lowestFree, cluster);
            freeCount += freeCount >= 0 && isAllocatable(cluster) ? 1 : 0;
            // A directory whose clusters go is listed again if it is met.
            const auto listed = listedClusters.find(cluster);
            if (listed != listedClusters.end()) {
                forget(listed->second);
            }
        }
    }

    bool checkSound(const std::vector<std::int64_t>& sectors) {
        for (const std::int64_t lsn : sectors) {
            if (!disk.isSound(lsn)) {
                return refuse("a directory sector can't be read whole: " +
                              sectorText(disk.geometry, lsn));
            }
        }
        return true;
    }

    bool rootDirectory(Directory* directory) {
        // The root's place comes from the BPB, which no change writes: it
        // is worked out and its sectors checked once a change.
        if (root.sectors.empty()) {
            Directory found;
            for (std::int64_t i = 0; i < bpb.rootSectors(); ++i) {
                found.sectors.push_back(bpb.rootSector() + i);
            }
            found.entries = bpb.rootEntries;
            if (!checkSound(found.sectors)) {
                return false;
            }
            root = std::move(found);
        }
        *directory = root;
        return true;
    }

    // A subdirectory's place is worked out and its sectors checked once a
    // change, as the root's: a change of many files in one directory would
    // otherwise walk its chain for each. freeSlots keeps what it grows,
    // and forget drops it with its listing when its clusters go.
    bool subdirectory(std::int64_t first, const std::string& name, Directory* directory) {
        const auto known = subdirectories.find(first);
        if (known != subdirectories.end()) {
            *directory = known->second;
            return true;
        }
        std::vector<std::int64_t> clusters;
        if (!chainOf(first, &clusters)) {
            return refuse("the directory " + name + "'s cluster chain is broken");
        }
        directory->firstCluster = first;
        directory->lastCluster = clusters.back();
        directory->sectors.clear();
        for (const std::int64_t cluster : clusters) {
            for (std::int32_t i = 0; i < bpb.sectorsPerCluster; ++i) {
                directory->sectors.push_back(firstSectorOf(cluster) + i);
            }
        }
        directory->entries =
            static_cast<std::int64_t>(directory->sectors.size()) * bpb.bytesPerSector / kEntrySize;
        if (!checkSound(directory->sectors)) {
            return false;
        }
        for (const std::int64_t cluster : clusters) {
            listedClusters[cluster] = first;
        }
        subdirectories[first] = *directory;
        return true;
    }

    EntryPlace placeOf(const Directory& directory, std::int64_t slot) const {
        const std::int64_t perSector = bpb.bytesPerSector / kEntrySize;
        return {directory.sectors[static_cast<std::size_t>(slot / perSector)],
                static_cast<std::int32_t>(slot % perSector * kEntrySize)};
    }
    std::uint8_t* entryAt(const EntryPlace& place) { return writable(place.lsn) + place.offset; }
    // An entry only looked at: its sector is not saved for undo().
    const std::uint8_t* entryRead(const EntryPlace& place) const {
        return disk.sector(place.lsn) + place.offset;
    }

    // The entries of a directory up to its end mark, with their long names
    // as the reader joins them; labels and "." and ".." left out.
    std::vector<FoundEntry> list(const Directory& directory) {
        std::vector<FoundEntry> found;
        std::vector<EntryPlace> parts;
        std::vector<std::uint16_t> units;
        std::int32_t expected = 0;
        std::uint8_t checksum = 0;
        for (std::int64_t slot = 0; slot < directory.entries; ++slot) {
            const EntryPlace place = placeOf(directory, slot);
            const std::uint8_t* entry = entryRead(place);
            if (entry[0] == kEndOfDirectory) {
                break;
            }
            const std::uint8_t attribute = entry[kAttributeOffset];
            if (entry[0] == kDeletedEntry) {
                parts.clear();
                continue;
            }
            if (attribute == kLongName) {
                const std::int32_t order = entry[0] & 0x1F;
                if ((entry[0] & kLastLongEntry) != 0 && order >= 1 && order <= kMaxLongEntries) {
                    parts.assign(1, place);
                    units.assign(static_cast<std::size_t>(order * kUnitsPerLongEntry), 0xFFFF);
                    checksum = entry[kChecksumOffset];
                } else if (parts.empty() || order != expected ||
                           entry[kChecksumOffset] != checksum) {
                    parts.clear();
                    continue;
                } else {
                    parts.push_back(place);
                }
                for (std::int32_t i = 0; i < kUnitsPerLongEntry; ++i) {
                    units[static_cast<std::size_t>((order - 1) * kUnitsPerLongEntry + i)] =
                        static_cast<std::uint16_t>(readLe16(entry + kUnitOffsets[i]));
                }
                expected = order - 1;
                continue;
            }
            if ((attribute & kVolumeLabel) != 0 || entry[0] == kDot) {
                parts.clear();
                continue;
            }
            FoundEntry file;
            file.place = place;
            file.slot = slot;
            file.attribute = attribute;
            file.cluster = readLe16(entry + kClusterOffset);
            file.shortName = shortNameOf(entry);
            file.listedName = file.shortName;
            if (!parts.empty() && expected == 0 && shortNameChecksum(entry) == checksum) {
                file.longEntries = parts;
                const std::string longName = utf16ToUtf8(units, false);
                if (!longName.empty()) {
                    file.listedName = longName;
                }
            }
            parts.clear();
            found.push_back(std::move(file));
        }
        return found;
    }

    Listing& listingOf(const Directory& directory) {
        const auto cached = listings.find(directory.firstCluster);
        if (cached != listings.end()) {
            return cached->second;
        }
        Listing& listing = listings[directory.firstCluster];
        std::vector<FoundEntry> found = list(directory);
        // Room for what is found and a few more, so that neither the
        // entries nor the tables grow one entry at a time.
        const std::size_t room = found.size() + kListingSpare;
        listing.entries.reserve(room);
        listing.byName.reserve(room);
        listing.links.reserve(room);
        listing.bySlot.reserve(
            static_cast<std::size_t>(std::max<std::int64_t>(directory.entries, 0)));
        for (FoundEntry& entry : found) {
            remember(listing, std::move(entry));
        }
        // A subdirectory's clusters were noted when subdirectory found it.
        return listing;
    }

    static void remember(Listing& listing, FoundEntry entry) {
        const std::size_t index = listing.entries.size();
        std::string listed = upper(entry.listedName);
        std::string shortName = upper(entry.shortName);
        if (listing.shortNamesCounted) {
            ++listing.shortNames[shortName];
        }
        const std::size_t slot = static_cast<std::size_t>(entry.slot);
        if (slot >= listing.bySlot.size()) {
            listing.bySlot.resize(slot + 1, Listing::kNoEntry);
        }
        listing.bySlot[slot] = index;
        listing.entries.push_back(std::move(entry));
        listing.gone.push_back(false);
        if (shortName != listed) {
            linkName(listing, std::move(shortName), index);
        }
        linkName(listing, std::move(listed), index);
    }

    static void linkName(Listing& listing, std::string name, std::size_t index) {
        const std::size_t link = listing.links.size();
        listing.links.push_back({index, Listing::kEndOfChain});
        const auto [chain, isNew] = listing.byName.try_emplace(std::move(name));
        if (isNew) {
            chain->second.first = link;
        } else {
            listing.links[chain->second.last].next = link;
        }
        chain->second.last = link;
    }

    // The short names of the entries not gone, counted for the first name
    // made in the directory.
    static const std::unordered_map<std::string, std::int32_t>& shortNamesOf(Listing& listing) {
        if (!listing.shortNamesCounted) {
            listing.shortNamesCounted = true;
            listing.shortNames.reserve(listing.entries.size() + kListingSpare);
            for (std::size_t i = 0; i < listing.entries.size(); ++i) {
                if (!listing.gone[i]) {
                    ++listing.shortNames[upper(listing.entries[i].shortName)];
                }
            }
        }
        return listing.shortNames;
    }

    void forget(std::int64_t firstCluster) {
        // Every directory with clusters listed is known: its sectors lie a
        // cluster at a time, and its clusters are found from them, not by a
        // walk of every known directory's, which a remove of many
        // directories would make for each.
        const auto known = subdirectories.find(firstCluster);
        if (known != subdirectories.end()) {
            const std::vector<std::int64_t>& sectors = known->second.sectors;
            for (std::size_t i = 0; i < sectors.size();
                 i += static_cast<std::size_t>(bpb.sectorsPerCluster)) {
                const std::int64_t cluster =
                    (sectors[i] - firstDataSector) / bpb.sectorsPerCluster + kFirstCluster;
                const auto listed = listedClusters.find(cluster);
                if (listed != listedClusters.end() && listed->second == firstCluster) {
                    listedClusters.erase(listed);
                }
            }
            subdirectories.erase(known);
        }
        listings.erase(firstCluster);
    }

    bool findIn(const Directory& directory, const std::string& name, FoundEntry* result) {
        const Listing& listing = listingOf(directory);
        const auto named = listing.byName.find(upper(name));
        if (named == listing.byName.end()) {
            return false;
        }
        // The first of them listed, as a walk would meet it: a chain runs
        // in the order the entries were listed.
        const FoundEntry* first = nullptr;
        for (std::size_t link = named->second.first; link != Listing::kEndOfChain;
             link = listing.links[link].next) {
            const std::size_t index = listing.links[link].entry;
            if (!listing.gone[index]) {
                first = &listing.entries[index];
                break;
            }
        }
        if (first == nullptr) {
            return false;
        }
        *result = *first;
        return true;
    }

    // The directory a listed path names, "" the root; *clusters gets the
    // first cluster of each directory on the way.
    bool resolveDirectory(const std::string& path, Directory* directory,
                          std::vector<std::int64_t>* clusters = nullptr) {
        if (!rootDirectory(directory)) {
            return false;
        }
        std::string walked;
        for (const std::string& part : split(path)) {
            walked += (walked.empty() ? "" : "/") + part;
            FoundEntry entry;
            if (!findIn(*directory, part, &entry) || (entry.attribute & kDirectory) == 0) {
                return refuse("no such directory: " + walked);
            }
            if (!subdirectory(entry.cluster, walked, directory)) {
                return false;
            }
            if (clusters != nullptr) {
                clusters->push_back(entry.cluster);
            }
        }
        return true;
    }

    static std::vector<std::string> split(const std::string& path) {
        std::vector<std::string> parts;
        std::string part;
        for (const char c : path + "/") {
            if (c != '/') {
                part.push_back(c);
            } else if (!part.empty()) {
                parts.push_back(part);
                part.clear();
            }
        }
        return parts;
    }

    // The parent directory of a path and the last name in it.
    bool resolveParent(const std::string& path, Directory* parent, std::string* name,
                       std::vector<std::int64_t>* clusters = nullptr) {
        // A name in the root, as most are, has no parts to split.
        if (!path.empty() && path.find('/') == std::string::npos) {
            *name = path;
            return rootDirectory(parent);
        }
        std::vector<std::string> parts = split(path);
        if (parts.empty()) {
            return refuse("no name given");
        }
        *name = parts.back();
        parts.pop_back();
        std::string parentPath;
        for (const std::string& part : parts) {
            parentPath += (parentPath.empty() ? "" : "/") + part;
        }
        return resolveDirectory(parentPath, parent, clusters);
    }

    bool makeName(const std::string& name, const Directory& directory, DiskName* diskName) {
        std::vector<std::uint32_t> codes;
        if (!decodeUtf8(name, &codes)) {
            return refuse(name + ": not a UTF-8 name");
        }
        if (codes.empty() || name == "." || name == "..") {
            return refuse("\"" + name + "\" can't be a file's name");
        }
        std::vector<NameCharacter> characters;
        characters.reserve(codes.size());
        for (const std::uint32_t code : codes) {
            if (code < 0x20 || code == 0x7F) {
                return refuse(name + ": a control character can't be in a name");
            }
            if (code < 0x80 && std::strchr("/\\:*?\"<>|", static_cast<int>(code)) != nullptr) {
                return refuse(name + ": '" + encodeUtf8(code) + "' can't be in a FAT name");
            }
            const std::string bytes = toCodePage932(code);
            if (bytes.empty()) {
                return refuse(name + ": '" + encodeUtf8(code) + "' has no mapping in CP932");
            }
            characters.push_back({code, bytes});
        }
        if (codes.back() == '.' || codes.back() == ' ') {
            return refuse(name + ": a FAT name can't end with a dot or a space");
        }
        const std::vector<std::uint16_t> units = utf16Of(codes);
        if (static_cast<std::int32_t>(units.size()) > kMaxLongNameUnits) {
            return refuse(name + ": longer than a FAT long name's 255 characters");
        }
        // The extension follows the last dot that has a name before it:
        // leading dots are dropped, as ".profile" gives "PROFIL~1".
        std::size_t dot = characters.size();
        std::int32_t dots = 0;
        std::size_t leadingDots = 0;
        while (leadingDots < characters.size() && characters[leadingDots].code == '.') {
            ++leadingDots;
        }
        for (std::size_t i = leadingDots; i < characters.size(); ++i) {
            if (characters[i].code == '.') {
                dot = i;
                ++dots;
            }
        }
        // The short name's form: what it drops or changes decides whether
        // a long name must keep the rest.
        bool lossy = dots > 1 || leadingDots > 0;
        bool hasLower[2] = {false, false};
        bool hasUpper[2] = {false, false};
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (i == dot || (characters[i].code == '.' && i < dot)) {
                continue;
            }
            const std::uint32_t code = characters[i].code;
            const std::size_t part = i > dot ? 1 : 0;
            std::string bytes = characters[i].bytes;
            if (code >= 'a' && code <= 'z') {
                hasLower[part] = true;
                bytes = upper(bytes);
            } else if (code >= 'A' && code <= 'Z') {
                hasUpper[part] = true;
            } else if (code == ' ') {
                lossy = true;
                continue;
            } else if (code < 0x80 && !(code >= '0' && code <= '9') && !isShortNameSymbol(code)) {
                lossy = true;
                bytes = "_";
            }
            characters[i].bytes = bytes;
        }
        // Dots but the extension's and spaces are dropped from the short name.
        std::vector<NameCharacter> kept;
        std::vector<NameCharacter> keptExtension;
        kept.reserve(characters.size());
        std::string base;
        std::string extension;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (i == dot || characters[i].code == ' ' || (characters[i].code == '.' && i < dot)) {
                continue;
            }
            (i < dot ? kept : keptExtension).push_back(characters[i]);
            (i < dot ? base : extension) += characters[i].bytes;
        }
        lossy = lossy || base.empty() || base.size() > kNameLength ||
                extension.size() > kExtensionLength;
        const bool mixedCase = (hasLower[0] && hasUpper[0]) || (hasLower[1] && hasUpper[1]);
        const std::unordered_map<std::string, std::int32_t>& shortNames =
            shortNamesOf(listingOf(directory));
        const auto isTaken = [&shortNames](const std::string& base83,
                                           const std::string& extension83) {
            const std::string shown = toUtf8(
                extension83.empty() ? base83 : base83 + "." + extension83, Charset::kShiftJis);
            const auto taken = shortNames.find(upper(shown));
            return taken != shortNames.end() && taken->second > 0;
        };
        diskName->caseBits = 0;
        diskName->longName.clear();
        if (!lossy && !mixedCase) {
            fillShortName(base, extension, diskName->shortName);
            diskName->caseBits = static_cast<std::uint8_t>((hasLower[0] ? kLowerCaseBase : 0) |
                                                           (hasLower[1] ? kLowerCaseExtension : 0));
            return true;
        }
        diskName->longName = units;
        if (!lossy && !isTaken(base, extension)) {
            fillShortName(base, extension, diskName->shortName);
            return true;
        }
        // "~N" after as much of the base as leaves room for it, N the
        // lowest number whose name is free.
        const std::string shortExtension =
            joined(keptExtension, 0, keptExtension.size(), kExtensionLength);
        for (std::int64_t number = 1; number <= directory.entries + 1; ++number) {
            const std::string tail = "~" + std::to_string(number);
            std::string shortBase = joined(kept, 0, kept.size(), kNameLength - tail.size());
            if (shortBase.empty()) {
                shortBase = "_";
            }
            shortBase += tail;
            if (!isTaken(shortBase, shortExtension)) {
                fillShortName(shortBase, shortExtension, diskName->shortName);
                return true;
            }
        }
        return refuse(name + ": no short name is free for it");
    }

    // count consecutive free slots, growing a subdirectory by a cluster
    // where it has none; the slot of the first.
    bool freeSlots(Directory& directory, std::int64_t count, std::int64_t* first) {
        Listing& listing = listingOf(directory);
        for (;;) {
            std::int64_t run = 0;
            bool ended = false;
            std::int64_t firstFree = -1;
            for (std::int64_t slot = listing.firstFreeSlot; slot < directory.entries; ++slot) {
                const std::uint8_t mark = entryRead(placeOf(directory, slot))[0];
                ended = ended || mark == kEndOfDirectory;
                run = ended || mark == kDeletedEntry ? run + 1 : 0;
                firstFree = firstFree < 0 && run > 0 ? slot : firstFree;
                if (run == count) {
                    *first = slot - count + 1;
                    listing.firstFreeSlot = firstFree == *first ? slot + 1 : firstFree;
                    // Past the end mark the bytes may be anything: the
                    // slot after the new entries ends the directory.
                    if (ended && slot + 1 < directory.entries) {
                        std::uint8_t* next = entryAt(placeOf(directory, slot + 1));
                        std::fill(next, next + kEntrySize, 0);
                    }
                    return true;
                }
            }
            if (directory.firstCluster == 0) {
                return refuse("the directory is full");
            }
            std::vector<std::int64_t> cluster;
            if (!allocate(1, &cluster, clusterBytes())) {
                return false;
            }
            fat[static_cast<std::size_t>(directory.lastCluster)] =
                static_cast<std::int32_t>(cluster[0]);
            directory.lastCluster = cluster[0];
            listedClusters[cluster[0]] = directory.firstCluster;
            for (std::int32_t i = 0; i < bpb.sectorsPerCluster; ++i) {
                const std::int64_t lsn = firstSectorOf(cluster[0]) + i;
                std::fill_n(writable(lsn), bpb.bytesPerSector, 0);
                directory.sectors.push_back(lsn);
            }
            directory.entries += clusterBytes() / kEntrySize;
            const auto known = subdirectories.find(directory.firstCluster);
            if (known != subdirectories.end()) {
                known->second = directory;
            }
        }
    }

    // The entries of name: its long-name parts, then the 8.3 entry with
    // the fields given (bytes 0x0B to 0x1F of it); where it went.
    bool addEntry(Directory& directory, const DiskName& name, const std::uint8_t* fields,
                  EntryPlace* where) {
        const std::int64_t parts =
            (static_cast<std::int64_t>(name.longName.size()) + kUnitsPerLongEntry - 1) /
            kUnitsPerLongEntry;
        std::int64_t slot = 0;
        if (!freeSlots(directory, parts + 1, &slot)) {
            return false;
        }
        std::uint8_t entry[kEntrySize];
        std::copy(name.shortName, name.shortName + kShortNameLength, entry);
        std::copy(fields, fields + kEntrySize - kShortNameLength, entry + kShortNameLength);
        entry[kCaseOffset] = name.caseBits;
        const std::uint8_t checksum = shortNameChecksum(entry);
        for (std::int64_t part = parts; part >= 1; --part, ++slot) {
            std::uint8_t* longEntry = entryAt(placeOf(directory, slot));
            std::fill(longEntry, longEntry + kEntrySize, 0);
            longEntry[0] = static_cast<std::uint8_t>(part | (part == parts ? kLastLongEntry : 0));
            longEntry[kAttributeOffset] = kLongName;
            longEntry[kChecksumOffset] = checksum;
            for (std::int32_t i = 0; i < kUnitsPerLongEntry; ++i) {
                const std::size_t at =
                    static_cast<std::size_t>((part - 1) * kUnitsPerLongEntry + i);
                const std::uint16_t unit = at < name.longName.size()    ? name.longName[at]
                                           : at == name.longName.size() ? 0x0000
                                                                        : 0xFFFF;
                putLe16(longEntry + kUnitOffsets[i], unit);
            }
        }
        *where = placeOf(directory, slot);
        std::copy(entry, entry + kEntrySize, entryAt(*where));
        FoundEntry added;
        for (std::int64_t part = slot - parts; part < slot; ++part) {
            added.longEntries.push_back(placeOf(directory, part));
        }
        added.place = *where;
        added.slot = slot;
        added.shortName = shortNameOf(entry);
        added.listedName = added.shortName;
        const std::string longName = utf16ToUtf8(name.longName, false);
        if (parts > 0 && !longName.empty()) {
            added.listedName = longName;
        }
        added.attribute = entry[kAttributeOffset];
        added.cluster = readLe16(entry + kClusterOffset);
        remember(listingOf(directory), std::move(added));
        return true;
    }

    // Sets the first cluster of the entry addEntry made last in directory.
    void setFirstCluster(const Directory& directory, const EntryPlace& where,
                         std::int64_t cluster) {
        putLe16(entryAt(where) + kClusterOffset, cluster);
        listingOf(directory).entries.back().cluster = cluster;
    }

    void markDeleted(const FoundEntry& entry) {
        for (const EntryPlace& part : entry.longEntries) {
            entryAt(part)[0] = kDeletedEntry;
        }
        entryAt(entry.place)[0] = kDeletedEntry;
        for (auto& cached : listings) {
            Listing& listing = cached.second;
            // The slot is of the entry's own directory: in another, the
            // entry found there stands elsewhere.
            const std::size_t slot = static_cast<std::size_t>(entry.slot);
            const std::size_t index =
                slot < listing.bySlot.size() ? listing.bySlot[slot] : Listing::kNoEntry;
            if (index == Listing::kNoEntry ||
                !samePlace(listing.entries[index].place, entry.place) || listing.gone[index]) {
                continue;
            }
            listing.gone[index] = true;
            if (listing.shortNamesCounted) {
                --listing.shortNames[upper(listing.entries[index].shortName)];
            }
            listing.firstFreeSlot =
                std::min(listing.firstFreeSlot,
                         entry.slot - static_cast<std::int64_t>(entry.longEntries.size()));
        }
    }

    // Everything below a directory, depth levels down, then its clusters.
    bool removeTree(const FoundEntry& directoryEntry, const std::string& path, std::int32_t depth,
                    std::vector<bool>& seen) {
        if (depth > kMaxDirectoryDepth) {
            return refuse(path + ": deeper than a DOS path reaches");
        }
        if (directoryEntry.cluster >= kFirstCluster && directoryEntry.cluster <= lastCluster()) {
            if (seen[static_cast<std::size_t>(directoryEntry.cluster)]) {
                return refuse(path + ": the directory is inside itself");
            }
            seen[static_cast<std::size_t>(directoryEntry.cluster)] = true;
        }
        Directory directory;
        if (!subdirectory(directoryEntry.cluster, path, &directory)) {
            return false;
        }
        for (const FoundEntry& entry : list(directory)) {
            const std::string inner = path + "/" + entry.listedName;
            if ((entry.attribute & kDirectory) != 0) {
                if (!removeTree(entry, inner, depth + 1, seen)) {
                    return false;
                }
            } else {
                freeChain(entry.cluster);
            }
            markDeleted(entry);
        }
        freeChain(directoryEntry.cluster);
        return true;
    }

    DiskCopy& disk;
    std::string* refusal;
    // What each sector held before this change first wrote it, so that a
    // refused change puts back only what it touched: copying the whole disk
    // for every change would cost a disk's bytes a file.
    std::vector<bool> saved;
    std::vector<std::int64_t> savedSectors;
    std::vector<std::unique_ptr<std::uint8_t[]>> savedBytes;
    Bpb bpb;
    std::int64_t lastClusterNumber = 0;
    std::int64_t firstDataSector = 0;
    std::vector<std::int32_t> fat;
    // No cluster below it can be allocated; -1: the free clusters not yet
    // counted.
    std::int64_t lowestFree = kFirstCluster;
    std::int64_t freeCount = -1;
    // By the directory's first cluster, 0 the root; and which listed or
    // known directory each of their clusters is part of.
    std::map<std::int64_t, Listing> listings;
    std::map<std::int64_t, std::int64_t> listedClusters;
    Directory root;  // no sectors until rootDirectory first finds them
    // By first cluster, as subdirectory found them.
    std::map<std::int64_t, Directory> subdirectories;
    // Per cluster, the number of the chain walk that last met it.
    std::vector<std::uint32_t> walkOfCluster;
    std::uint32_t walkNumber = 0;
    std::vector<std::int64_t> freedClusters;  // of the chain freeChain frees
};

// Bytes 0x0B to 0x1F of an entry: attribute, dates, cluster and size.
void entryFields(std::uint8_t attribute, const Timestamp& date, std::int64_t cluster,
                 std::int64_t size, std::uint8_t* fields) {
    std::fill(fields, fields + kEntrySize - kShortNameLength, 0);
    std::uint8_t* entry = fields - kShortNameLength;
    entry[kAttributeOffset] = attribute;
    std::int32_t dosDate = 0;
    std::int32_t dosTime = 0;
    if (date.year >= kFirstDosYear && date.year <= kLastDosYear && date.month >= 1 &&
        date.month <= 12 && date.day >= 1 && date.day <= 31) {
        dosDate = (date.year - kFirstDosYear) << 9 | date.month << 5 | date.day;
        dosTime = date.hour << 11 | date.minute << 5 | date.second / 2;
    } else {
        dosDate = 1 << 5 | 1;
    }
    putLe16(entry + kCreateTimeOffset, dosTime);
    putLe16(entry + kCreateDateOffset, dosDate);
    putLe16(entry + kAccessDateOffset, dosDate);
    putLe16(entry + kTimeOffset, dosTime);
    putLe16(entry + kDateOffset, dosDate);
    putLe16(entry + kClusterOffset, cluster);
    putLe32(entry + kSizeOffset, size);
}

// Runs change on a scratch copy and keeps it only when change succeeds.
bool transaction(DiskCopy& disk, std::string* refusal, const std::function<bool(Writer&)>& change) {
    Writer writer(disk, refusal);
    if (!writer.load()) {
        return false;
    }
    if (!change(writer)) {
        writer.undo();
        return false;
    }
    writer.storeFat();
    writer.countWrites();
    // A step may have asked a question whose "no" was a refusal's text
    // (move asks whether its target is a directory): a change has none.
    if (refusal != nullptr) {
        refusal->clear();
    }
    return true;
}

// One file of a put, in the change that writer makes.
bool putOne(Writer& writer, const PutRequest& request) {
    Directory directory;
    if (!writer.resolveDirectory(request.directory, &directory)) {
        return false;
    }
    FoundEntry old;
    if (writer.findIn(directory, request.name, &old)) {
        if ((old.attribute & kDirectory) != 0 || !request.replace) {
            return writer.refuse("name taken: " + old.listedName);
        }
        writer.freeChain(old.cluster);
        writer.markDeleted(old);
    }
    DiskName name;
    if (!writer.makeName(request.name, directory, &name)) {
        return false;
    }
    const std::int64_t size = static_cast<std::int64_t>(request.data.size());
    const std::int64_t clusters = (size + writer.clusterBytes() - 1) / writer.clusterBytes();
    if (clusters > writer.freeClusters()) {
        return writer.refuse(
            "no room: " + withThousands(writer.freeClusters() * writer.clusterBytes()) +
            " bytes free, " + withThousands(size) + " needed");
    }
    std::uint8_t fields[kEntrySize - kShortNameLength];
    entryFields(kArchive, request.date, 0, size, fields);
    EntryPlace where;
    if (!writer.addEntry(directory, name, fields, &where)) {
        return false;
    }
    std::vector<std::int64_t> taken;
    if (!writer.allocate(clusters, &taken, size)) {
        return false;
    }
    const std::int64_t clusterBytes = writer.clusterBytes();
    for (std::size_t i = 0; i < taken.size(); ++i) {
        std::uint8_t* at =
            writer.writable(writer.firstSectorOf(taken[i]), writer.bpb.sectorsPerCluster);
        const std::int64_t from = static_cast<std::int64_t>(i) * clusterBytes;
        const std::int64_t length = std::min(clusterBytes, size - from);
        std::copy_n(request.data.begin() + from, length, at);
        std::fill(at + length, at + clusterBytes, 0);
    }
    writer.setFirstCluster(directory, where, taken.empty() ? 0 : taken[0]);
    return true;
}

// One path of a remove, in the change that writer makes.
bool removeOne(Writer& writer, const std::string& path, bool recursive) {
    Directory parent;
    std::string name;
    if (!writer.resolveParent(path, &parent, &name)) {
        return false;
    }
    FoundEntry entry;
    if (!writer.findIn(parent, name, &entry)) {
        return writer.refuse("no such file: " + path);
    }
    if ((entry.attribute & kDirectory) != 0) {
        if (!recursive) {
            return writer.refuse(path + " is a directory: only a recursive remove takes it");
        }
        std::vector<bool> seen(static_cast<std::size_t>(writer.lastCluster() + 1), false);
        if (!writer.removeTree(entry, path, 1, seen)) {
            return false;
        }
    } else {
        writer.freeChain(entry.cluster);
    }
    writer.markDeleted(entry);
    return true;
}

}  // namespace

bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    return transaction(disk, refusal,
                       [&request](Writer& writer) { return putOne(writer, request); });
}

bool putAll(DiskCopy& disk, const std::vector<PutRequest>& requests, std::string* refusal) {
    return transaction(disk, refusal, [&requests](Writer& writer) {
        for (const PutRequest& request : requests) {
            if (!putOne(writer, request)) {
                return false;
            }
        }
        return true;
    });
}

bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal) {
    return transaction(disk, refusal, [&path, recursive](Writer& writer) {
        return removeOne(writer, path, recursive);
    });
}

bool removeAll(DiskCopy& disk, const std::vector<std::string>& paths, bool recursive,
               std::string* refusal) {
    return transaction(disk, refusal, [&paths, recursive](Writer& writer) {
        for (const std::string& path : paths) {
            if (!removeOne(writer, path, recursive)) {
                return false;
            }
        }
        return true;
    });
}

bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal) {
    return transaction(disk, refusal, [&path, &date](Writer& writer) {
        Directory parent;
        std::string name;
        if (!writer.resolveParent(path, &parent, &name)) {
            return false;
        }
        FoundEntry old;
        if (writer.findIn(parent, name, &old)) {
            return writer.refuse("name taken: " + old.listedName);
        }
        DiskName diskName;
        if (!writer.makeName(name, parent, &diskName)) {
            return false;
        }
        std::uint8_t fields[kEntrySize - kShortNameLength];
        entryFields(kDirectory, date, 0, 0, fields);
        EntryPlace where;
        if (!writer.addEntry(parent, diskName, fields, &where)) {
            return false;
        }
        std::vector<std::int64_t> cluster;
        if (!writer.allocate(1, &cluster, writer.clusterBytes())) {
            return false;
        }
        for (std::int32_t i = 0; i < writer.bpb.sectorsPerCluster; ++i) {
            std::fill_n(writer.writable(writer.firstSectorOf(cluster[0]) + i),
                        writer.bpb.bytesPerSector, 0);
        }
        std::uint8_t* dots = writer.writable(writer.firstSectorOf(cluster[0]));
        for (std::int32_t i = 0; i < 2; ++i) {
            std::uint8_t* entry = dots + i * kEntrySize;
            std::fill(entry, entry + kShortNameLength, static_cast<std::uint8_t>(' '));
            std::fill(entry, entry + i + 1, kDot);
            entryFields(kDirectory, date, i == 0 ? cluster[0] : parent.firstCluster, 0,
                        entry + kShortNameLength);
        }
        writer.setFirstCluster(parent, where, cluster[0]);
        return true;
    });
}

bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal) {
    return transaction(disk, refusal, [&from, &to](Writer& writer) {
        Directory source;
        std::string sourceName;
        if (!writer.resolveParent(from, &source, &sourceName)) {
            return false;
        }
        FoundEntry entry;
        if (!writer.findIn(source, sourceName, &entry)) {
            return writer.refuse("no such file: " + from);
        }
        Directory target;
        std::string targetName;
        // Into a directory that to names, keeping the name; else to is
        // the new path.
        std::vector<std::int64_t> path;
        if (!to.empty() && writer.resolveDirectory(to, &target, &path) &&
            target.firstCluster != entry.cluster) {
            targetName = entry.listedName;
        } else {
            path.clear();
            if (!writer.resolveParent(to, &target, &targetName, &path)) {
                return false;
            }
        }
        const bool isDirectory = (entry.attribute & kDirectory) != 0;
        if (isDirectory && std::find(path.begin(), path.end(), entry.cluster) != path.end()) {
            return writer.refuse("can't move " + from + " into itself");
        }
        FoundEntry other;
        if (writer.findIn(target, targetName, &other) &&
            (other.place.lsn != entry.place.lsn || other.place.offset != entry.place.offset)) {
            return writer.refuse("name taken: " + other.listedName);
        }
        std::uint8_t fields[kEntrySize - kShortNameLength];
        const std::uint8_t* old = writer.entryAt(entry.place);
        std::copy(old + kShortNameLength, old + kEntrySize, fields);
        writer.markDeleted(entry);
        // The source directory's entries may be the target's too: read
        // it again now that the old ones are gone.
        if (target.firstCluster == 0 ? !writer.rootDirectory(&target)
                                     : !writer.subdirectory(target.firstCluster, to, &target)) {
            return false;
        }
        DiskName name;
        if (!writer.makeName(targetName, target, &name)) {
            return false;
        }
        EntryPlace where;
        if (!writer.addEntry(target, name, fields, &where)) {
            return false;
        }
        if (isDirectory && target.firstCluster != source.firstCluster) {
            const std::int64_t lsn = writer.firstSectorOf(entry.cluster);
            if (entry.cluster < kFirstCluster || entry.cluster > writer.lastCluster() ||
                !writer.disk.isSound(lsn)) {
                return writer.refuse("the directory " + from + " can't be read whole");
            }
            std::uint8_t* dotDot = writer.writable(lsn) + kEntrySize;
            if (dotDot[0] == kDot && dotDot[1] == kDot) {
                putLe16(dotDot + kClusterOffset, target.firstCluster);
            }
        }
        return true;
    });
}

bool geometryOfMedia(const std::string& media, Geometry* geometry) {
    for (const MediaLayout& row : kMediaLayouts) {
        if (media == row.media) {
            *geometry = row.geometry;
            return true;
        }
    }
    return false;
}

bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal) {
    const MediaLayout* layout = nullptr;
    std::string names;
    for (const MediaLayout& row : kMediaLayouts) {
        layout = request.media == row.media ? &row : layout;
        names += (names.empty() ? "" : ", ") + std::string(row.media);
    }
    const auto refuse = [refusal](const std::string& reason) {
        if (refusal != nullptr) {
            *refusal = reason;
        }
        return false;
    };
    if (layout == nullptr) {
        return refuse("no FAT12 layout for media " + request.media + " (there are: " + names + ")");
    }
    const Geometry& geometry = layout->geometry;
    if (disk.sectorCount() == 0) {
        disk = diskCopyOfFlat(geometry, {});
    }
    if (disk.geometry.cylinders != geometry.cylinders || disk.geometry.heads != geometry.heads ||
        disk.geometry.sectors != geometry.sectors || disk.geometry.sizeCode != geometry.sizeCode) {
        return refuse("the disk is " + geometryText(disk.geometry) + ", " + request.media + " is " +
                      geometryText(geometry));
    }
    std::string label = kNoLabel;
    if (!request.label.empty()) {
        std::vector<std::uint32_t> codes;
        label.clear();
        if (!decodeUtf8(request.label, &codes)) {
            return refuse(request.label + ": not a UTF-8 label");
        }
        for (const std::uint32_t code : codes) {
            const std::string bytes = toCodePage932(code);
            if (code < 0x20 || code == 0x7F || bytes.empty() ||
                (code < 0x80 && std::string("/\\:*?\"<>|.+,;=[]").find(static_cast<char>(code)) !=
                                    std::string::npos)) {
                return refuse(request.label + ": '" + encodeUtf8(code) + "' can't be in a label");
            }
            label += upper(bytes);
        }
        if (static_cast<std::int32_t>(label.size()) > kShortNameLength) {
            return refuse(request.label + ": a label holds at most 11 bytes");
        }
        label.resize(kShortNameLength, ' ');
    }
    Bpb bpb;
    bpb.bytesPerSector = geometry.sectorSize();
    bpb.sectorsPerCluster = layout->sectorsPerCluster;
    bpb.reservedSectors = kReservedSectors;
    bpb.fatCount = kFatCount;
    bpb.rootEntries = layout->rootEntries;
    bpb.sectorCount = disk.sectorCount();
    bpb.sectorsPerFat = layout->sectorsPerFat;
    for (std::int64_t lsn = 0; lsn < bpb.dataSector(); ++lsn) {
        if (!disk.isSound(lsn)) {
            return refuse("a system sector can't be written whole: " +
                          sectorText(disk.geometry, lsn));
        }
    }
    DiskCopy scratch = disk;
    std::fill(
        scratch.bytes.begin(),
        scratch.bytes.begin() + static_cast<std::ptrdiff_t>(bpb.dataSector() * bpb.bytesPerSector),
        0);
    std::uint8_t* boot = scratch.sector(0);
    std::copy(std::begin(kBootJump), std::end(kBootJump), boot);
    std::copy(kOemName, kOemName + 8, boot + kOemOffset);
    putLe16(boot + kBytesPerSectorOffset, bpb.bytesPerSector);
    boot[kSectorsPerClusterOffset] = static_cast<std::uint8_t>(bpb.sectorsPerCluster);
    putLe16(boot + kReservedSectorsOffset, bpb.reservedSectors);
    boot[kFatCountOffset] = static_cast<std::uint8_t>(bpb.fatCount);
    putLe16(boot + kRootEntriesOffset, bpb.rootEntries);
    putLe16(boot + kSectorCountOffset, bpb.sectorCount);
    boot[kMediaOffset] = layout->mediaByte;
    putLe16(boot + kSectorsPerFatOffset, bpb.sectorsPerFat);
    putLe16(boot + kSectorsPerTrackOffset, geometry.sectors);
    putLe16(boot + kHeadsOffset, geometry.heads);
    putLe32(boot + kHiddenSectorsOffset, 0);
    boot[kDriveNumberOffset] = 0;
    boot[kExtendedSignatureOffset] = kExtendedSignature;
    std::copy(label.begin(), label.end(), boot + kLabelOffset);
    std::copy_n("FAT12   ", 8, boot + kFileSystemTypeOffset);
    std::copy(std::begin(kHaltLoop), std::end(kHaltLoop), boot + kBootCodeOffset);
    boot[kBootSignatureOffset] = 0x55;
    boot[kBootSignatureOffset + 1] = 0xAA;
    if (!request.label.empty()) {
        std::uint8_t* entry = scratch.sector(bpb.rootSector());
        std::copy(label.begin(), label.end(), entry);
        entryFields(kVolumeLabel, {}, 0, 0, entry + kShortNameLength);
    }
    Writer writer(scratch, refusal);
    if (!writer.load()) {
        return false;
    }
    writer.fat[0] = 0xF00 | layout->mediaByte;
    writer.fat[1] = kEndOfChain;
    for (std::int64_t cluster = kFirstCluster; cluster <= writer.lastCluster(); ++cluster) {
        writer.fat[static_cast<std::size_t>(cluster)] = 0;
        writer.fat[static_cast<std::size_t>(cluster)] =
            writer.isAllocatable(cluster) ? kFree : kBadCluster;
    }
    writer.storeFat();
    disk = std::move(scratch);
    return true;
}

}  // namespace d88::fs::fat12
