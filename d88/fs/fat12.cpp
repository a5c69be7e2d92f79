// FAT12: the BIOS parameter block of sector 0, the 12-bit FAT, the root
// directory and subdirectories of 32-byte entries with their VFAT names.
//
// BPB (sector 0): +0x0B bytes a sector, +0x0D sectors a cluster, +0x0E
// reserved sectors, +0x10 FATs, +0x11 root entries, +0x13 sectors (16 bits;
// 0: +0x20, 32 bits), +0x15 media, +0x16 sectors a FAT, +0x18 sectors a
// track, +0x1A heads. Entry: +0x00 name (8), +0x08 extension (3), +0x0B
// attributes, +0x16 time, +0x18 date, +0x1A first cluster, +0x1C size.
#include <d88/fs/chain.h>
#include <d88/fs/fat12.h>
#include <d88/fs/fat12_layout.h>
#include <d88/text.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace d88::fs {
namespace {

// The most root entries the list of files makes room for ahead.
constexpr std::int64_t kRootEntriesReservedAtMost = 256;

using namespace fat12_layout;

// Sector 0 at each size a FAT disk uses, largest first, as the layer reads it.
bool readBootSector(D88Image& image, std::int64_t dataEnd, std::vector<std::uint8_t>* sector,
                    std::int32_t* sizeCode) {
    for (const std::int32_t code : {3, 2, 1}) {
        LogicalDisk probe(image, {1, 1, 1, code}, dataEnd);
        sector->assign(static_cast<std::size_t>(probe.sectorSize()), 0);
        if (isReadable(probe.read(0, sector->data()))) {
            *sizeCode = code;
            return true;
        }
    }
    return false;
}

std::size_t unpaddedLength(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    return length;
}

// ASCII letters only: a byte of a Shift-JIS character may look like one.
void appendInCase(std::string& out, const std::uint8_t* bytes, std::size_t length, bool lower) {
    const std::size_t start = out.size();
    out.append(reinterpret_cast<const char*>(bytes), length);
    if (!lower) {
        return;
    }
    for (std::size_t i = start; i < out.size(); ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(out[i]);
        if (byte >= 0x81 && (byte <= 0x9F || byte >= 0xE0)) {
            ++i;
        } else if (byte >= 'A' && byte <= 'Z') {
            out[i] = static_cast<char>(byte - 'A' + 'a');
        }
    }
}

// Characters of a long name that a terminal would act on rather than show:
// controls (C0, DEL, C1), the bidirectional embeddings, overrides and
// isolates that reorder what follows them, and '/' and the backslash, which
// would make a name look like a path or like an escape.
bool isShownEscaped(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == '/' || code == '\\' ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The VFAT parts met so far, for the 8.3 entry that follows them.
struct LongName {
    std::int32_t parts = 0;     // that the first part announced
    std::int32_t expected = 0;  // the order number the next part must have
    std::uint8_t checksum = 0;
    std::vector<std::uint16_t> units;

    void clear() { *this = LongName(); }

    void add(const std::uint8_t* entry) {
        const std::int32_t order = entry[0] & 0x1F;
        if ((entry[0] & kLastLongEntry) != 0) {
            clear();
            if (order < 1 || order > kMaxLongEntries) {
                return;
            }
            parts = order;
            checksum = entry[kChecksumOffset];
            units.assign(static_cast<std::size_t>(order * kUnitsPerLongEntry), 0xFFFF);
        } else if (parts == 0 || order != expected || entry[kChecksumOffset] != checksum) {
            clear();
            return;
        }
        for (std::int32_t i = 0; i < kUnitsPerLongEntry; ++i) {
            units[static_cast<std::size_t>((order - 1) * kUnitsPerLongEntry + i)] =
                static_cast<std::uint16_t>(readLe16(entry + kUnitOffsets[i]));
        }
        expected = order - 1;
    }

    bool belongsTo(const std::uint8_t* entry) const {
        return parts != 0 && expected == 0 && shortNameChecksum(entry) == checksum;
    }

    // The long name's units up to its NUL, as stored (UTF-16LE), in hex.
    std::string hex() const {
        std::string text;
        for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(units[i] & 0xFF),
                                           static_cast<std::uint8_t>(units[i] >> 8)};
            text += hexBytes(bytes, 2);
        }
        return text;
    }
};

class FatReader {
public:
    FatReader(const Bpb& parameters, Volume* target)
        : bpb(parameters),
          volume(target),
          lastClusterNumber(parameters.clusters() + 1),
          firstDataSector(parameters.dataSector()) {}

    // Each FAT sector from the first copy that can read it, and
    // fat-copies-differ when another copy's readable sector holds other
    // bytes. Only the sectors that hold entries of the disk's clusters are
    // read: a BPB may claim FATs far larger than FAT12 needs.
    void readFat() {
        LogicalDisk& disk = *volume->disk;
        const std::int64_t sectorSize = disk.sectorSize();
        const std::int64_t entryBytes = (lastCluster() + 1) * 3 / 2 + 1;
        const std::int32_t sectors = static_cast<std::int32_t>(
            std::min<std::int64_t>(bpb.sectorsPerFat, (entryBytes + sectorSize - 1) / sectorSize));
        fat.assign(static_cast<std::size_t>(sectors * sectorSize), 0);
        std::vector<std::uint8_t> other(static_cast<std::size_t>(sectorSize));
        std::vector<std::int32_t> used;
        bool differ = false;
        for (std::int32_t i = 0; i < sectors; ++i) {
            std::uint8_t* bytes = fat.data() + static_cast<std::size_t>(i * sectorSize);
            std::int32_t from = -1;
            for (std::int32_t copy = 0; copy < bpb.fatCount; ++copy) {
                const std::int64_t lsn =
                    bpb.reservedSectors + static_cast<std::int64_t>(copy) * bpb.sectorsPerFat + i;
                if (from < 0) {
                    from = isReadable(disk.read(lsn, bytes)) ? copy : -1;
                } else if (isReadable(disk.read(lsn, other.data()))) {
                    differ = differ || !std::equal(other.begin(), other.end(), bytes);
                }
            }
            if (from < 0) {
                volume->findings.push_back(
                    volumeFinding(Severity::kError, "fat-unreadable",
                                  "FAT sector " + std::to_string(i) +
                                      " can't be read in any copy: its clusters read as free"));
            } else if (std::find(used.begin(), used.end(), from + 1) == used.end()) {
                used.push_back(from + 1);
            }
        }
        if (differ) {
            std::sort(used.begin(), used.end());
            std::string copies;
            for (const std::int32_t copy : used) {
                copies += (copies.empty() ? "" : ", ") + std::to_string(copy);
            }
            volume->findings.push_back(volumeFinding(
                Severity::kWarning, "fat-copies-differ",
                "the " + std::to_string(bpb.fatCount) + " FAT copies are not the same: " +
                    (used.size() == 1 ? "copy " + copies + " is used"
                                      : "copies " + copies +
                                            " are used, each sector from the first that can "
                                            "be read")));
        }
        decodeValues();
    }

    std::uint8_t firstFatByte() const { return fat.empty() ? 0 : fat[0]; }

    // Every walk and the count of free space ask a cluster's value again and
    // again: each is taken from the FAT's bytes once. A cluster whose value
    // lies past the sectors read reads as reserved.
    void decodeValues() {
        values.assign(static_cast<std::size_t>(lastCluster() + 1), kFirstReservedValue);
        decodeFat(fat.data(), static_cast<std::int64_t>(fat.size()), values);
    }

    std::int32_t valueOf(std::int64_t cluster) const {
        return cluster >= 0 && static_cast<std::size_t>(cluster) < values.size()
                   ? values[static_cast<std::size_t>(cluster)]
                   : kFirstReservedValue;
    }

    Link linkOf(std::int64_t cluster) const {
        const std::int32_t value = valueOf(cluster);
        Link link;
        if (value == kFree) {
            link.kind = Link::kFree;
        } else if (value >= kFirstLastValue) {
            link.kind = Link::kLast;
        } else if (value >= kFirstReservedValue || value < kFirstCluster) {
            link.kind = Link::kReserved;
        } else {
            link.kind = Link::kNext;
            link.next = value;
        }
        return link;
    }

    void describeDisk() {
        describeAllocation(*volume, kFirstCluster, lastCluster(),
                           [this](std::int64_t cluster) { return linkOf(cluster); });
        volume->systemAreas = {{"IPL", 0, bpb.reservedSectors},
                               {"FAT", bpb.reservedSectors,
                                static_cast<std::int64_t>(bpb.fatCount) * bpb.sectorsPerFat},
                               {"directory", bpb.rootSector(), bpb.rootSectors()}};
    }

    // A BPB that claims more sectors than the disk's tracks hold: the
    // clusters past the last sector the disk has can hold nothing, so they
    // are not free space.
    void noteDiskEnd(std::int64_t diskSectors) {
        if (bpb.sectorCount <= diskSectors) {
            return;
        }
        std::int64_t firstMissing = -1;
        for (std::int64_t cluster = kFirstCluster; cluster <= lastCluster(); ++cluster) {
            if (firstSectorOf(cluster) + bpb.sectorsPerCluster <= diskSectors) {
                continue;
            }
            firstMissing = firstMissing < 0 ? cluster : firstMissing;
            volume->freeClusters -= linkOf(cluster).kind == Link::kFree ? 1 : 0;
        }
        volume->findings.push_back(volumeFinding(
            Severity::kWarning, "bpb-beyond-disk",
            "its BPB says " + std::to_string(bpb.sectorCount) + " sectors, the disk holds " +
                std::to_string(diskSectors) + ": clusters " + std::to_string(firstMissing) +
                " to " + std::to_string(lastCluster()) + " lie past its end"));
    }

    void readDirectories(bool subdirectories, bool deleted, bool fileSectors) {
        walkSubdirectories = subdirectories;
        readDeleted = deleted;
        readFileSectors = fileSectors;
        std::vector<bool> directoryClusters(static_cast<std::size_t>(lastCluster() + 1), false);
        std::vector<std::int64_t> root;
        for (std::int64_t i = 0; i < bpb.rootSectors(); ++i) {
            root.push_back(bpb.rootSector() + i);
        }
        // Room for the root's files at once rather than a growth a file;
        // the BPB's count is not trusted beyond a few hundred.
        volume->files.reserve(static_cast<std::size_t>(
            std::min<std::int64_t>(bpb.rootEntries, kRootEntriesReservedAtMost)));
        readDirectory(root, bpb.rootEntries, "", {}, directoryClusters, 0);
    }

private:
    // Worked out once: every step of every walk asks them.
    std::int64_t lastCluster() const { return lastClusterNumber; }

    Chain walk(std::int64_t start) {
        return walkChain(
            start, kFirstCluster, lastCluster(),
            [this](std::int64_t cluster) { return linkOf(cluster); }, budget);
    }

    // Reads at most entries entries (-1: all that the sectors hold) of the
    // directory depth levels below the root.
    void readDirectory(const std::vector<std::int64_t>& sectors, std::int64_t entries,
                       const std::string& prefix, const std::vector<std::string>& hostPrefix,
                       std::vector<bool>& directoryClusters, std::int32_t depth) {
        LogicalDisk& disk = *volume->disk;
        std::vector<std::uint8_t> sector(static_cast<std::size_t>(disk.sectorSize()));
        LongName longName;
        std::vector<FileEntry> directories;
        std::int64_t left = entries >= 0 ? entries : std::numeric_limits<std::int64_t>::max();
        for (const std::int64_t lsn : sectors) {
            if (!isReadable(disk.read(lsn, sector.data()))) {
                volume->findings.push_back(unreadableDirectory(disk, lsn));
                longName.clear();
                left -= static_cast<std::int64_t>(sector.size()) / kEntrySize;
                continue;
            }
            for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize) {
                const std::uint8_t* entry = sector.data() + at;
                // The root's last sector may hold more than its count of
                // entries: what lies past them is not the directory's.
                if (entry[0] == kEndOfDirectory || left <= 0) {
                    readSubdirectories(directories, directoryClusters, depth + 1);
                    return;
                }
                --left;
                const std::uint8_t attribute = entry[kAttributeOffset];
                if (entry[0] == kDeletedEntry) {
                    if (attribute != kLongName && (attribute & kVolumeLabel) == 0) {
                        if (readDeleted) {
                            noteDeleted(entry, prefix);
                        }
                    }
                    longName.clear();
                } else if (attribute == kLongName) {
                    longName.add(entry);
                } else if ((attribute & kVolumeLabel) != 0 || entry[0] == kDot) {
                    // A label, or "." and "..", whose names are empty once
                    // their padding is gone.
                    longName.clear();
                } else {
                    if ((attribute & kUnusedAttributes) != 0) {
                        volume->findings.push_back(volumeFinding(
                            Severity::kWarning, "bad-entry",
                            prefix + toUtf8(trimmed(entry, kNameLength), Charset::kShiftJis, "/") +
                                ": attribute " + hexByte(attribute) +
                                " has bits FAT does not use"));
                    }
                    volume->files.push_back(entryOf(entry,
                                                    longName.belongsTo(entry) ? &longName : nullptr,
                                                    prefix, hostPrefix));
                    longName.clear();
                    const FileEntry& file = volume->files.back();
                    if (file.isDirectory && file.problems.empty()) {
                        directories.push_back(file);
                    }
                }
            }
        }
        readSubdirectories(directories, directoryClusters, depth + 1);
    }

    // The first byte of the name is lost: "?ELLO.TXT".
    void noteDeleted(const std::uint8_t* entry, const std::string& prefix) {
        std::string name = trimmed(entry, kNameLength);
        const std::string extension = trimmed(entry + kExtensionOffset, kExtensionLength);
        name[0] = '?';
        const std::string path =
            prefix + toUtf8(name, Charset::kShiftJis, "/") +
            (extension.empty() ? "" : "." + toUtf8(extension, Charset::kShiftJis, "/"));
        const std::int64_t size = static_cast<std::uint32_t>(readLe32(entry + kSizeOffset));
        volume->deleted.push_back(deletedEntry(
            *volume->disk, path, size, readLe16(entry + kClusterOffset), kFirstCluster,
            lastCluster(), bpb.sectorsPerCluster,
            [this](std::int64_t cluster) { return valueOf(cluster) == kFree; },
            [this](std::int64_t cluster) { return firstSectorOf(cluster); }));
    }

    std::int64_t firstSectorOf(std::int64_t cluster) const {
        return firstDataSector + (cluster - kFirstCluster) * bpb.sectorsPerCluster;
    }

    // After the entries of their parent, so that a listing shows a
    // directory's files together. Each directory cluster is read once: one
    // that points back at its parent does not make the walk go round.
    void readSubdirectories(const std::vector<FileEntry>& directories,
                            std::vector<bool>& directoryClusters, std::int32_t depth) {
        if (!walkSubdirectories) {
            return;
        }
        for (const FileEntry& directory : directories) {
            if (depth > kMaxDirectoryDepth) {
                volume->findings.push_back(volumeFinding(
                    Severity::kWarning, "directory-too-deep",
                    directory.path + ": more than " + std::to_string(kMaxDirectoryDepth) +
                        " levels below the root, deeper than a DOS path reaches: not read"));
                continue;
            }
            const Chain chain = walk(directory.firstCluster);
            bool seen = false;
            for (const std::int64_t cluster : chain.clusters) {
                seen = seen || directoryClusters[static_cast<std::size_t>(cluster)];
                directoryClusters[static_cast<std::size_t>(cluster)] = true;
            }
            if (seen) {
                continue;
            }
            readDirectory(directory.sectors, -1, directory.path + "/", directory.hostPath,
                          directoryClusters, depth);
        }
    }

    // longName: the VFAT parts that belong to the entry, if any.
    FileEntry entryOf(const std::uint8_t* entry, const LongName* longName,
                      const std::string& prefix, const std::vector<std::string>& hostPrefix) {
        FileEntry file;
        const std::string raw = shortNameBytes(entry, true);
        const std::string shortName = toUtf8(raw, Charset::kShiftJis, "/");
        file.nameHex = hexBytes(entry, kNameLength + kExtensionLength);
        // Room for the entry's own name too, which would grow it at once.
        file.hostPath.reserve(hostPrefix.size() + 1);
        file.hostPath.assign(hostPrefix.begin(), hostPrefix.end());
        if (longName == nullptr || utf16ToUtf8(longName->units, false).empty()) {
            file.path = prefix + shortName;
            file.hostPath.push_back(hostName(raw, Charset::kShiftJis));
        } else {
            file.path = prefix + utf16ToUtf8(longName->units, true);
            file.shortName = shortName;
            file.longNameHex = longName->hex();
            file.hostPath.push_back(hostNameOfUtf8(utf16ToUtf8(longName->units, false)));
        }
        const std::uint8_t attribute = entry[kAttributeOffset];
        file.isDirectory = (attribute & kDirectory) != 0;
        file.type = file.isDirectory ? "dir" : "file";
        const std::pair<std::uint8_t, const char*> names[] = {{kReadOnly, "read-only"},
                                                              {kHidden, "hidden"},
                                                              {kSystem, "system"},
                                                              {kArchive, "archive"}};
        for (const auto& [bit, word] : names) {
            if ((attribute & bit) != 0) {
                file.attributes.push_back(word);
            }
        }
        readDate(entry, &file);
        file.firstCluster = readLe16(entry + kClusterOffset);
        const std::int64_t size = static_cast<std::uint32_t>(readLe32(entry + kSizeOffset));
        if (!file.isDirectory && ((size == 0 && file.firstCluster == 0) || !readFileSectors)) {
            file.sizeRule = "directory-entry";
            file.size = size;
            return file;
        }
        Chain chain = walk(file.firstCluster);
        if (chain.problem.code[0] != '\0') {
            file.problems.push_back(std::move(chain.problem));
        }
        file.sectors = chainSectors(chain, bpb.sectorsPerCluster, [this](std::int64_t cluster) {
            return firstSectorOf(cluster);
        });
        // Moved once its sectors are known: the entry keeps the only copy.
        file.clusters = std::move(chain.clusters);
        if (file.isDirectory) {
            file.sizeRule = "used-sectors";
            finishEntry(*volume->disk, -1, file);
            file.size = static_cast<std::int64_t>(file.sectors.size()) * volume->disk->sectorSize();
        } else {
            file.sizeRule = "directory-entry";
            finishEntry(*volume->disk, size, file);
            file.size = size;
        }
        return file;
    }

    static void readDate(const std::uint8_t* entry, FileEntry* file) {
        const std::int32_t time = readLe16(entry + kTimeOffset);
        const std::int32_t date = readLe16(entry + kDateOffset);
        const std::int32_t month = (date >> 5) & 0x0F;
        const std::int32_t day = date & 0x1F;
        const std::int32_t hour = time >> 11;
        const std::int32_t minute = (time >> 5) & 0x3F;
        const std::int32_t second = (time & 0x1F) * 2;
        if (date == 0 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
            second > 59) {
            return;
        }
        file->hasDate = true;
        file->date = {1980 + (date >> 9), month, day, hour, minute, second};
    }

    const Bpb& bpb;
    Volume* volume;
    std::int64_t lastClusterNumber;
    std::int64_t firstDataSector;
    std::vector<std::uint8_t> fat;
    std::vector<std::int32_t> values;  // by cluster, 0 to the last
    ClusterBudget budget{bpb.clusters()};
    bool walkSubdirectories = true;
    bool readDeleted = true;
    bool readFileSectors = true;
};

}  // namespace

namespace fat12_layout {

// UTF-16 units to UTF-8, up to a NUL; a lone surrogate becomes U+FFFD.
// shown: each character isShownEscaped gives is written as \xHH of its
// UTF-8 bytes, as toUtf8 writes a byte without a mapping.
std::string utf16ToUtf8(const std::vector<std::uint16_t>& units, bool shown) {
    std::string out;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        std::uint32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (!shown || !isShownEscaped(code)) {
            appendUtf8(code, out);
            continue;
        }
        std::string bytes;
        appendUtf8(code, bytes);
        for (const char byte : bytes) {
            out += "\\x" + hexByte(static_cast<std::uint8_t>(byte)).substr(2);
        }
    }
    return out;
}

std::string shortNameBytes(const std::uint8_t* entry, bool withCase) {
    std::uint8_t name[kNameLength + kExtensionLength];
    std::copy(entry, entry + kNameLength + kExtensionLength, name);
    if (name[0] == kEscapedE5) {
        name[0] = kDeletedEntry;
    }
    const std::uint8_t caseBits = withCase ? entry[kCaseOffset] : 0;
    // At most 12 bytes: the string's own room holds them.
    std::string raw;
    appendInCase(raw, name, unpaddedLength(name, kNameLength), (caseBits & kLowerCaseBase) != 0);
    const std::size_t extension = unpaddedLength(name + kExtensionOffset, kExtensionLength);
    if (extension > 0) {
        raw.push_back('.');
        appendInCase(raw, name + kExtensionOffset, extension,
                     (caseBits & kLowerCaseExtension) != 0);
    }
    return raw;
}

bool parseBpb(const std::vector<std::uint8_t>& sector, std::int32_t sizeCode, Bpb* bpb,
              std::string* reason) {
    const std::uint8_t* bytes = sector.data();
    bpb->bytesPerSector = readLe16(bytes + kBytesPerSectorOffset);
    bpb->sectorsPerCluster = bytes[kSectorsPerClusterOffset];
    bpb->reservedSectors = readLe16(bytes + kReservedSectorsOffset);
    bpb->fatCount = bytes[kFatCountOffset];
    bpb->rootEntries = readLe16(bytes + kRootEntriesOffset);
    bpb->sectorCount = readLe16(bytes + kSectorCountOffset);
    if (bpb->sectorCount == 0 && static_cast<std::int32_t>(sector.size()) >= kBpbEnd) {
        bpb->sectorCount = static_cast<std::uint32_t>(readLe32(bytes + kLargeSectorCountOffset));
    }
    bpb->media = bytes[kMediaOffset];
    bpb->sectorsPerFat = readLe16(bytes + kSectorsPerFatOffset);
    bpb->sectorsPerTrack = readLe16(bytes + kSectorsPerTrackOffset);
    bpb->heads = readLe16(bytes + kHeadsOffset);
    if (bpb->bytesPerSector != 128 << sizeCode) {
        *reason = "its BPB says " + std::to_string(bpb->bytesPerSector) +
                  " bytes a sector, its sectors hold " + std::to_string(128 << sizeCode);
        return false;
    }
    if (!isPowerOfTwo(bpb->sectorsPerCluster) || bpb->reservedSectors < 1 || bpb->fatCount < 1 ||
        bpb->fatCount > 4 || bpb->rootEntries < 1 || bpb->sectorsPerFat < 1 ||
        bpb->media < kLowestMedia || bpb->sectorsPerTrack < 1 ||
        bpb->sectorsPerTrack > kMaxSectors || bpb->heads < 1 || bpb->heads > kMaxHeads) {
        *reason = "its BPB holds impossible values";
        return false;
    }
    const std::int64_t trackSectors = static_cast<std::int64_t>(bpb->sectorsPerTrack) * bpb->heads;
    if (bpb->sectorCount % trackSectors != 0 || bpb->sectorCount / trackSectors > kMaxCylinders ||
        bpb->dataSector() >= bpb->sectorCount) {
        *reason = "its BPB's " + std::to_string(bpb->sectorCount) + " sectors are no disk of " +
                  std::to_string(bpb->sectorsPerTrack) + " sectors a track";
        return false;
    }
    if (bpb->clusters() < 1 || bpb->clusters() > kMaxClusters) {
        *reason = "its BPB names " + std::to_string(bpb->clusters()) + " clusters, not FAT12";
        return false;
    }
    return true;
}

}  // namespace fat12_layout

bool openFat12(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
               std::string* reason) {
    std::vector<std::uint8_t> bootSector;
    std::int32_t sizeCode = 0;
    if (!readBootSector(image, shape.dataEnd, &bootSector, &sizeCode)) {
        *reason = "its first sector (C0 H0 R1) can't be read";
        return false;
    }
    Bpb bpb;
    if (!parseBpb(bootSector, sizeCode, &bpb, reason)) {
        return false;
    }
    const Geometry geometry = {
        static_cast<std::int32_t>(bpb.sectorCount / (bpb.sectorsPerTrack * bpb.heads)), bpb.heads,
        bpb.sectorsPerTrack, sizeCode};
    if (!forced && shape.inferred &&
        (shape.geometry.sectors != geometry.sectors ||
         shape.geometry.sizeCode != geometry.sizeCode)) {
        *reason = "its BPB's " + std::to_string(geometry.sectors) +
                  " sectors a track are not the disk's " + std::to_string(shape.geometry.sectors);
        return false;
    }
    Volume read;
    read.family = "fat12";
    read.variant = std::to_string(geometry.imageSize() / 1024) + "K, media " + hexByte(bpb.media);
    read.charset = Charset::kShiftJis;
    read.text = {true, Charset::kShiftJis, CarriageReturns::kDropped};
    read.clusterSize = bpb.sectorsPerCluster * bpb.bytesPerSector;
    read.clusters = static_cast<std::int32_t>(bpb.clusters());
    read.disk = std::make_unique<LogicalDisk>(image, geometry, shape.dataEnd);
    FatReader reader(bpb, &read);
    reader.readFat();
    if (!forced && reader.firstFatByte() != bpb.media) {
        *reason = "its FAT does not start with the media byte " + hexByte(bpb.media);
        return false;
    }
    if (shape.readFiles) {
        reader.readDirectories(shape.walkSubdirectories, shape.readDeleted, shape.readFileSectors);
    }
    reader.describeDisk();
    if (shape.inferred) {
        reader.noteDiskEnd(static_cast<std::int64_t>(shape.geometry.cylinders) * bpb.heads *
                           bpb.sectorsPerTrack);
    }
    *volume = std::move(read);
    return true;
}

}  // namespace d88::fs
