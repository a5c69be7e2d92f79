// CP/M 2.2: extents joined into files, sizes in 128-byte records, user
// areas, attributes in the high bits of the name, blocks read through the
// format's skew; the layout is cpm_layout.h's.
#include <d88/fs/chain.h>
#include <d88/fs/cpm.h>
#include <d88/fs/cpm_layout.h>
#include <d88/text.h>

#include <algorithm>
#include <map>
#include <utility>

namespace d88::fs {
namespace {

using namespace cpm;

// CP/M 2.2 itself uses users 0-15; cpmtools and later systems 16-31 too.
constexpr std::uint8_t kLastUser = 31;
// A user area other than 0 is a directory on the host, userN, as a host name
// holds no ':'.
constexpr char kUserDirectory[] = "user";
// CP/M 3's disk label and time stamps share the directory.
constexpr std::uint8_t kLabel = 0x20;
constexpr std::uint8_t kTimeStamps = 0x21;

const std::vector<CpmFormat> kFormats = {
    {"x1turbo-2d", {40, 2, 16, 1}, 4, 2048, 64, 0},
    {"pc88-2d", {40, 2, 16, 1}, 4, 2048, 128, 0},
};

bool isPrintable(std::uint8_t byte) {
    const std::uint8_t low = byte & 0x7F;
    return low >= 0x20 && low < 0x7F;
}

// The entries of directory blocks first to last, 32 bytes each; unreadable
// sectors are zeros and are named in *unreadable.
std::vector<std::uint8_t> readEntries(LogicalDisk& disk, const Parameters& parameters,
                                      std::int32_t first, std::int32_t last,
                                      std::vector<std::int64_t>* unreadable) {
    const std::size_t sectorSize = static_cast<std::size_t>(disk.sectorSize());
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> sector(sectorSize);
    for (std::int32_t block = first; block <= last; ++block) {
        for (std::int32_t i = 0; i < parameters.sectorsPerBlock; ++i) {
            const std::int64_t lsn = parameters.blockSector(block, i);
            if (!isReadable(disk.read(lsn, sector.data())) && unreadable != nullptr) {
                unreadable->push_back(lsn);
            }
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
    }
    return bytes;
}

// An entry's numbers are in range, its name printable.
bool isPlausible(const std::uint8_t* entry, const Parameters& parameters) {
    if (entry[0] == kDeleted) {
        return true;
    }
    if (entry[0] > kLastUser || entry[kRecordCountOffset] > kRecordsPerExtent ||
        entry[kExtentLowOffset] > 0x1F ||
        !std::all_of(entry + kNameOffset, entry + kNameOffset + kNameLength + kTypeLength,
                     isPrintable)) {
        return false;
    }
    for (std::int32_t i = 0; i < parameters.blocksPerEntry(); ++i) {
        if (parameters.blockOf(entry, i) >= parameters.blocks) {
            return false;
        }
    }
    return true;
}

// Whether the entries are a directory; *live counts its files' extents and
// *claimed the blocks they list.
bool isDirectory(const std::vector<std::uint8_t>& bytes, const Parameters& parameters,
                 std::int32_t* live, std::vector<std::int64_t>* claimed) {
    *live = 0;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
        const std::uint8_t* entry = bytes.data() + at;
        if (!isPlausible(entry, parameters)) {
            return false;
        }
        if (entry[0] != kDeleted) {
            ++*live;
            for (std::int32_t i = 0; i < parameters.blocksPerEntry(); ++i) {
                claimed->push_back(parameters.blockOf(entry, i));
            }
        }
    }
    return true;
}

class CpmReader {
public:
    CpmReader(const Parameters& chosen, Volume* target) : parameters(chosen), volume(target) {}

    void readDirectory(bool deleted) {
        readDeleted = deleted;
        LogicalDisk& disk = *volume->disk;
        std::vector<std::int64_t> unreadable;
        const std::vector<std::uint8_t> bytes =
            readEntries(disk, parameters, 0, parameters.directoryBlocks - 1, &unreadable);
        for (const std::int64_t lsn : unreadable) {
            volume->findings.push_back(unreadableDirectory(disk, lsn));
        }
        // Files in the order of their first extent, each with its extents.
        std::vector<std::string> order;
        std::map<std::string, std::vector<const std::uint8_t*>> extents;
        std::vector<std::string> deletedOrder;
        std::map<std::string, std::vector<const std::uint8_t*>> deletedExtents;
        const std::size_t size =
            std::min(bytes.size(),
                     static_cast<std::size_t>(parameters.format.directoryEntries) * kEntrySize);
        for (std::size_t at = 0; at + kEntrySize <= size; at += kEntrySize) {
            const std::uint8_t* entry = bytes.data() + at;
            std::string key(reinterpret_cast<const char*>(entry) + kNameOffset,
                            kNameLength + kTypeLength);
            for (char& character : key) {
                character = static_cast<char>(character & 0x7F);
            }
            if (entry[0] == kDeleted) {
                if (std::all_of(entry + kNameOffset, entry + kNameOffset + kNameLength,
                                isPrintable)) {
                    if (deletedExtents.count(key) == 0) {
                        deletedOrder.push_back(key);
                    }
                    deletedExtents[key].push_back(entry);
                }
                continue;
            }
            if (entry[0] == kLabel || entry[0] == kTimeStamps) {
                continue;
            }
            if (!isPlausible(entry, parameters)) {
                volume->findings.push_back(
                    volumeFinding(Severity::kWarning, "bad-entry",
                                  "directory entry " + std::to_string(at / kEntrySize) + " (user " +
                                      std::to_string(entry[0]) +
                                      "): numbers out of range or a name that can't be printed"));
                if (entry[0] > kLastUser) {
                    continue;
                }
            }
            key.insert(key.begin(), static_cast<char>(entry[0]));
            if (extents.count(key) == 0) {
                order.push_back(key);
            }
            extents[key].push_back(entry);
        }
        for (const std::string& key : order) {
            volume->files.push_back(fileOf(extents[key]));
        }
        std::vector<bool> used(static_cast<std::size_t>(parameters.blocks), false);
        for (const FileEntry& file : volume->files) {
            for (const std::int64_t block : file.clusters) {
                used[static_cast<std::size_t>(block)] = true;
            }
        }
        for (const std::string& key : deletedOrder) {
            if (readDeleted) {
                noteDeleted(deletedExtents[key], used);
            }
        }
        std::int32_t free = 0;
        for (std::int32_t block = parameters.directoryBlocks; block < parameters.blocks; ++block) {
            free += used[static_cast<std::size_t>(block)] ? 0 : 1;
        }
        volume->freeClusters = free;
        const std::int64_t reserved = static_cast<std::int64_t>(parameters.format.reservedTracks) *
                                      parameters.format.geometry.sectors;
        volume->systemAreas = {
            {"IPL", 0, reserved},
            {"directory", reserved,
             static_cast<std::int64_t>(parameters.directoryBlocks) * parameters.sectorsPerBlock}};
    }

private:
    std::string pathOf(const std::uint8_t* entry, bool withUser, std::string* raw) const {
        std::uint8_t name[kNameLength + kTypeLength];
        for (std::int32_t i = 0; i < kNameLength + kTypeLength; ++i) {
            name[i] = entry[kNameOffset + i] & 0x7F;
        }
        const std::string base = trimmed(name, kNameLength);
        const std::string type = trimmed(name + kNameLength, kTypeLength);
        const std::string user = withUser && entry[0] != 0 ? std::to_string(entry[0]) + ":" : "";
        *raw = user + base + (type.empty() ? "" : "." + type);
        return user + toUtf8(base, Charset::kJisX0201, "/") +
               (type.empty() ? "" : "." + toUtf8(type, Charset::kJisX0201, "/"));
    }

    std::vector<std::string> hostPathOf(const std::uint8_t* entry) const {
        std::string name;
        pathOf(entry, false, &name);
        std::vector<std::string> path;
        if (entry[0] != 0) {
            path.push_back(kUserDirectory + std::to_string(entry[0]));
        }
        path.push_back(hostName(name, Charset::kJisX0201));
        return path;
    }

    // The extents in order and the size they give: whole records, or, where
    // the last extent counts the bytes of its last record (CP/M 3, cpmtools),
    // those.
    static std::int64_t sizeOf(const std::vector<const std::uint8_t*>& sorted, const char** rule) {
        const std::uint8_t* last = sorted.back();
        const std::int64_t records = extentOf(last) * kRecordsPerExtent + last[kRecordCountOffset];
        const std::uint8_t lastBytes = last[kLastRecordBytesOffset];
        if (records > 0 && lastBytes > 0 && lastBytes < kRecordSize) {
            *rule = "record-bytes";
            return (records - 1) * kRecordSize + lastBytes;
        }
        *rule = "records";
        return records * kRecordSize;
    }

    // The blocks of the extents in order, up to a problem.
    std::vector<std::int64_t> blocksOf(const std::vector<const std::uint8_t*>& sorted,
                                       ChainProblem* problem) {
        std::vector<std::int64_t> blocks;
        std::int64_t expected = 0;
        for (const std::uint8_t* entry : sorted) {
            const std::int64_t first =
                extentOf(entry) & ~static_cast<std::int64_t>(parameters.extentMask);
            if (first != expected) {
                *problem = {"chain-broken",
                            first < expected
                                ? "extent " + std::to_string(extentOf(entry)) + " is there twice"
                                : "extent " + std::to_string(expected) + " is missing"};
                return blocks;
            }
            expected = extentOf(entry) + 1;
            for (std::int32_t i = 0; i < parameters.blocksPerEntry(); ++i) {
                const std::int64_t block = parameters.blockOf(entry, i);
                if (block == 0) {
                    continue;
                }
                if (block >= parameters.blocks) {
                    *problem = {"chain-out-of-range", "block " + std::to_string(block) +
                                                          " is past the disk's " +
                                                          std::to_string(parameters.blocks)};
                    return blocks;
                }
                if (block < parameters.directoryBlocks) {
                    *problem = {"chain-broken",
                                "block " + std::to_string(block) + " is the directory's"};
                    return blocks;
                }
                if (budget.left <= 0) {
                    *problem = {"cross-linked", "earlier files already list the disk's blocks " +
                                                    std::to_string(ClusterBudget::kTimesTheDisk) +
                                                    " times over: not followed past block " +
                                                    std::to_string(block)};
                    return blocks;
                }
                --budget.left;
                blocks.push_back(block);
            }
        }
        return blocks;
    }

    std::vector<std::int64_t> sectorsOf(const std::vector<std::int64_t>& blocks) const {
        std::vector<std::int64_t> sectors;
        for (const std::int64_t block : blocks) {
            for (std::int32_t i = 0; i < parameters.sectorsPerBlock; ++i) {
                sectors.push_back(parameters.blockSector(block, i));
            }
        }
        return sectors;
    }

    FileEntry fileOf(std::vector<const std::uint8_t*> entries) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const std::uint8_t* a, const std::uint8_t* b) { return extentOf(a) < extentOf(b); });
        const std::uint8_t* entry = entries.front();
        FileEntry file;
        std::string raw;
        file.path = pathOf(entry, true, &raw);
        file.hostPath = hostPathOf(entry);
        file.nameHex = hexBytes(entry + kNameOffset, kNameLength + kTypeLength);
        file.type = "file";
        const std::pair<std::int32_t, const char*> names[] = {
            {kTypeOffset, "read-only"}, {kTypeOffset + 1, "system"}, {kTypeOffset + 2, "archive"}};
        for (const auto& [offset, word] : names) {
            if ((entry[offset] & kHighBit) != 0) {
                file.attributes.push_back(word);
            }
        }
        const std::int64_t size = sizeOf(entries, &file.sizeRule);
        ChainProblem problem;
        file.clusters = blocksOf(entries, &problem);
        if (problem.code[0] != '\0') {
            file.problems.push_back(problem);
        }
        file.firstCluster = file.clusters.empty() ? -1 : file.clusters.front();
        file.sectors = sectorsOf(file.clusters);
        finishEntry(*volume->disk, size, file);
        file.size = size;
        return file;
    }

    // Recoverable when none of its blocks is a file's and each can be read.
    void noteDeleted(std::vector<const std::uint8_t*> entries, const std::vector<bool>& used) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const std::uint8_t* a, const std::uint8_t* b) { return extentOf(a) < extentOf(b); });
        DeletedEntry deleted;
        std::string raw;
        deleted.path = pathOf(entries.front(), false, &raw);
        const char* rule = "";
        deleted.size = sizeOf(entries, &rule);
        ClusterBudget spare(parameters.blocks);
        std::swap(spare, budget);
        ChainProblem problem;
        deleted.clusters = blocksOf(entries, &problem);
        std::swap(spare, budget);
        deleted.recoverable = problem.code[0] == '\0' && !deleted.clusters.empty();
        for (const std::int64_t block : deleted.clusters) {
            deleted.recoverable = deleted.recoverable && !used[static_cast<std::size_t>(block)];
        }
        for (const std::int64_t lsn : sectorsOf(deleted.clusters)) {
            deleted.recoverable = deleted.recoverable && isReadable(volume->disk->stateOf(lsn));
        }
        volume->deleted.push_back(std::move(deleted));
    }

    const Parameters& parameters;
    Volume* volume;
    ClusterBudget budget{parameters.blocks};
    bool readDeleted = true;
};

Volume volumeOf(D88Image& image, const Parameters& parameters,
                std::int64_t dataEnd = LogicalDisk::kAskTheReader, bool readDeleted = true) {
    Volume read;
    read.family = "cpm";
    read.variant = parameters.format.name;
    read.charset = Charset::kJisX0201;
    read.text = {true, Charset::kAscii, CarriageReturns::kLoneKept};
    read.clusterSize = parameters.format.blockSize;
    read.clusters = parameters.blocks;
    read.disk = std::make_unique<LogicalDisk>(image, parameters.format.geometry, dataEnd);
    CpmReader reader(parameters, &read);
    reader.readDirectory(readDeleted);
    return read;
}

bool sameGeometry(const Geometry& a, const Geometry& b) {
    return a.cylinders == b.cylinders && a.heads == b.heads && a.sectors == b.sectors &&
           a.sizeCode == b.sizeCode;
}

}  // namespace

const std::vector<CpmFormat>& cpmFormats() { return kFormats; }

bool openCpm(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
             std::string* reason) {
    // The formats of the disk's geometry, smallest directory first.
    std::vector<const CpmFormat*> candidates;
    for (const CpmFormat& format : kFormats) {
        if (forced || (shape.inferred && sameGeometry(format.geometry, shape.geometry))) {
            candidates.push_back(&format);
        }
    }
    if (!forced) {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const CpmFormat* a, const CpmFormat* b) {
                             return a->directoryEntries < b->directoryEntries;
                         });
    }
    if (candidates.empty()) {
        *reason = "its tracks are no CP/M format's (" + std::to_string(kFormats.size()) + " known)";
        return false;
    }
    const Parameters first(*candidates.front());
    if (!forced) {
        LogicalDisk probe(image, first.format.geometry, shape.dataEnd);
        const std::vector<std::uint8_t> bytes =
            readEntries(probe, first, 0, first.directoryBlocks - 1, nullptr);
        std::int32_t live = 0;
        std::vector<std::int64_t> claimed;
        if (!isDirectory(bytes, first, &live, &claimed) || live == 0) {
            *reason = live == 0 ? "its directory holds no file" : "its directory is not CP/M's";
            return false;
        }
        // A larger directory only where its further blocks hold entries and
        // no file of the smaller one keeps its data there.
        const CpmFormat* chosen = candidates.front();
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const Parameters larger(*candidates[i]);
            const bool claimedByFile =
                std::any_of(claimed.begin(), claimed.end(), [&](std::int64_t block) {
                    return block >= first.directoryBlocks && block < larger.directoryBlocks;
                });
            std::int32_t more = 0;
            std::vector<std::int64_t> moreClaimed;
            const std::vector<std::uint8_t> further = readEntries(
                probe, larger, first.directoryBlocks, larger.directoryBlocks - 1, nullptr);
            if (!claimedByFile && isDirectory(further, larger, &more, &moreClaimed) && more > 0) {
                chosen = candidates[i];
            }
        }
        *volume = volumeOf(image, Parameters(*chosen), shape.dataEnd, shape.readDeleted);
        return true;
    }
    *volume = volumeOf(image, first, shape.dataEnd, shape.readDeleted);
    return true;
}

bool openCpmFormat(D88Image& image, const char* formatName, Volume* volume, std::string* reason,
                   bool readDeleted) {
    for (const CpmFormat& format : kFormats) {
        if (formatName == std::string(format.name)) {
            *volume = volumeOf(image, Parameters(format), LogicalDisk::kAskTheReader, readDeleted);
            addFileFindings(*volume);
            return true;
        }
    }
    *reason = "unknown CP/M format '" + std::string(formatName) + "'";
    return false;
}

std::vector<const CpmFormat*> fittingCpmFormats(D88Image& image) {
    const DiskShape shape = shapeOf(image);
    // Each format that reads a directory, with the files' extents it finds.
    std::vector<std::pair<const CpmFormat*, std::int32_t>> read;
    for (const CpmFormat& format : kFormats) {
        if (!shape.inferred || !sameGeometry(format.geometry, shape.geometry)) {
            continue;
        }
        const Parameters parameters(format);
        LogicalDisk probe(image, format.geometry, shape.dataEnd);
        const std::vector<std::uint8_t> bytes =
            readEntries(probe, parameters, 0, parameters.directoryBlocks - 1, nullptr);
        std::int32_t live = 0;
        std::vector<std::int64_t> claimed;
        if (!isDirectory(bytes, parameters, &live, &claimed)) {
            continue;
        }
        // Block 0 in an extent's list is no block: the directory is there.
        const bool dataInDirectory = std::any_of(
            claimed.begin(), claimed.end(),
            [&](std::int64_t block) { return block > 0 && block < parameters.directoryBlocks; });
        if (!dataInDirectory) {
            read.emplace_back(&format, live);
        }
    }
    // Files in blocks that only a larger directory reads rule out the
    // smaller one, as detection takes them.
    std::vector<const CpmFormat*> fitting;
    for (const auto& [format, live] : read) {
        const std::int32_t found = live;
        if (std::none_of(read.begin(), read.end(),
                         [found](const auto& other) { return other.second > found; })) {
            fitting.push_back(format);
        }
    }
    return fitting;
}

}  // namespace d88::fs
