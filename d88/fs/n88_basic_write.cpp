// N88-BASIC written as its own DOS writes it: the layout of
// n88_basic_layout.h, one FAT written to all three copies, new clusters
// nearest the system track first, deleted entries 0x00.
#include <d88/fs/n88_basic_layout.h>
#include <d88/fs/n88_basic_write.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

namespace d88::fs::n88basic {
namespace {

// What fills the sectors a format writes (the ID sector aside), and the rest
// of a binary file's last sector.
constexpr std::uint8_t kFormatFill = 0xFF;
constexpr std::uint8_t kIdFill = 0x00;
constexpr std::uint8_t kBinaryPadding = 0x00;
// An ASCII file's text ends at it; it also fills the rest of the sector.
constexpr std::uint8_t kTextEnd = 0x1A;
// ASCII has no bit of its own. It is the absence of both type bits, which is how put and the
// reader test for it.
constexpr std::uint8_t kAscii = 0x00;
constexpr char kSpace = ' ';
constexpr char kNoDirectories[] = "N88-BASIC disks have no directories";

// All four values must match a row exactly, so a disk with one cylinder more is refused with
// nullptr, where the reader would settle for the nearest layout.
const Layout* layoutOf(const Geometry& geometry) {
    const auto found =
        std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const Layout& row) {
            const Geometry& known = row.geometry;
            return std::tie(known.cylinders, known.heads, known.sectors, known.sizeCode) ==
                   std::tie(geometry.cylinders, geometry.heads, geometry.sectors,
                            geometry.sizeCode);
        });
    return found == std::end(kLayouts) ? nullptr : found;
}

// Sector 605 of a 2D disk is on track 605 / 16 = 37, which is cylinder 18, head 1, and is sector
// 13 + 1 = 14 there, as sectors are numbered from 1.
std::string addressOfSector(const Geometry& geometry, std::int64_t lsn) {
    const std::int64_t track = lsn / geometry.sectors;
    return addressText({static_cast<std::int32_t>(track / geometry.heads),
                        static_cast<std::int32_t>(track % geometry.heads),
                        static_cast<std::int32_t>(lsn % geometry.sectors) + 1, 0});
}

// Works from the right, three digits at a time, and pads each lower group with zeros: 1005 splits
// into 1 and 5 and gives 1,005. The value must not be negative.
std::string grouped(std::int64_t value) {
    const std::string low = std::to_string(value % 1000);
    return value < 1000 ? low
                        : grouped(value / 1000) + "," + std::string(3 - low.size(), '0') + low;
}

// The JIS X 0201 byte of each character a name may hold, by its UTF-8: the
// reader's own mapping turned round, so that a name put is listed as given.
const std::map<std::string, char>& nameBytesByUtf8() {
    static const std::map<std::string, char> kBytes = [] {
        std::map<std::string, char> bytes;
        // The range leaves out 0x00 and 0xFF, so the first byte of a name can't make its entry
        // look deleted or unused.
        for (int byte = 0x20; byte <= 0xDF; ++byte) {
            // The slash separates directories in a path, and 0x7F to 0xA0 are no printable
            // characters of JIS X 0201.
            if (byte == '/' || (byte >= 0x7F && byte < 0xA1)) {
                continue;
            }
            const std::string one(1, static_cast<char>(byte));
            // emplace keeps the first byte if two should map to the same text.
            bytes.emplace(toUtf8(one, Charset::kJisX0201, "/"), one[0]);
        }
        return bytes;
    }();
    return kBytes;
}

// The UTF-8 name as the 9 bytes of an entry: 6 of name and 3 of extension,
// space padded. False with the reason when it can't be made.
bool diskNameOf(const std::string& utf8, std::string* made, std::string* refusal) {
    // Each UTF-8 character is turned into its one disk byte first, so the length limits below
    // count characters as the disk stores them: a half-width katakana takes three bytes in UTF-8
    // and one here. GAME.BAS becomes GAME, two spaces and BAS.
    const std::map<std::string, char>& byUtf8 = nameBytesByUtf8();
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[at]);
        // The lead byte gives the width of the character. A sequence cut short at the end of the
        // string makes a shorter piece, which matches no key and is refused.
        const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const auto found = byUtf8.find(utf8.substr(at, width));
        if (found == byUtf8.end()) {
            *refusal = "the name has a character N88-BASIC can't hold: " + utf8;
            return false;
        }
        bytes.push_back(found->second);
        at += width;
    }
    // The last dot divides the name, so A.B.C is the name A.B with extension C. Without a dot
    // rfind gives npos, and substr then takes the whole string as the name.
    const std::size_t dot = bytes.rfind('.');
    const std::string name = bytes.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : bytes.substr(dot + 1);
    // An empty string is refused here as well, which the call to name.back() further down relies
    // on.
    if (name.empty() || (dot != std::string::npos && extension.empty())) {
        *refusal = "N88-BASIC can't hold the name '" + utf8 +
                   "': it needs a name before the dot and an extension after it";
        return false;
    }
    if (name.size() > static_cast<std::size_t>(kNameLength) ||
        extension.size() > static_cast<std::size_t>(kExtensionLength)) {
        *refusal = "the name is too long for N88-BASIC (6 characters and 3 of extension): " + utf8;
        return false;
    }
    if (name.back() == kSpace || (!extension.empty() && extension.back() == kSpace)) {
        *refusal = "N88-BASIC drops spaces at the end of a name: " + utf8;
        return false;
    }
    *made = name + std::string(static_cast<std::size_t>(kNameLength) - name.size(), kSpace) +
            extension +
            std::string(static_cast<std::size_t>(kExtensionLength) - extension.size(), kSpace);
    return true;
}

// Compares all nine padded bytes, ignoring case for the letters a to z only; katakana bytes must
// be equal. Two names that differ just in case therefore count as the same file.
bool sameName(const std::uint8_t* entry, const std::string& name) {
    const auto folded = [](std::uint8_t c) {
        return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (folded(entry[i]) != folded(static_cast<std::uint8_t>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The attribute of the type asked for (by the extension when none is), with
// the read-only and protected bits.
bool attributeOf(const PutRequest& request, std::uint8_t* attribute, std::string* refusal) {
    // The order of the rows matters when no type is given: the bin row accepts whatever extension
    // is left, so it has to be last. readme.TXT gives 0x00, while GAME.DAT gives 0x01, or 0x11
    // when read-only.
    static const struct {
        const char* type;
        const char* extensions[2];
        std::uint8_t attribute;
    } kTypes[] = {{"bas", {"bas", nullptr}, kBasic},
                  {"asc", {"asc", "txt"}, kAscii},
                  {"bin", {nullptr, nullptr}, kMachineCode}};
    const std::size_t dot = request.name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : request.name.substr(dot + 1);
    // Unused places in a row are null and are skipped, as strcasecmp can't take a null pointer.
    const auto byExtension = [&extension](const char* const* extensions) {
        return std::any_of(extensions, extensions + 2, [&extension](const char* known) {
            return known != nullptr && strcasecmp(known, extension.c_str()) == 0;
        });
    };
    for (const auto& row : kTypes) {
        // A type that is given decides alone: the extension is not looked at, and the type must
        // match in lower case.
        const bool chosen = request.type.empty()
                                ? byExtension(row.extensions) || row.attribute == kMachineCode
                                : request.type == row.type;
        if (chosen) {
            *attribute =
                static_cast<std::uint8_t>(row.attribute | (request.readOnly ? kReadOnly : 0) |
                                          (request.protectedFile ? kProtected : 0));
            return true;
        }
    }
    *refusal = "not an N88-BASIC file type: " + request.type + " (bas, bin or asc)";
    return false;
}

// The clusters in the order the DOS takes them: those of the tracks nearest
// the system track first, the track below before the one above, a track's
// clusters in ascending order.
std::vector<std::int64_t> allocationOrder(const Layout& layout) {
    const std::int64_t tracks =
        static_cast<std::int64_t>(layout.geometry.cylinders) * layout.geometry.heads;
    const std::int64_t trackSectors = layout.geometry.sectors;
    std::vector<std::int64_t> order;
    // Starting at distance 1 leaves out the system track itself. On 2D, with system track 37, the
    // order is track 36 (clusters 72 and 73), track 38 (76 and 77), track 35 (70 and 71) and so
    // on.
    for (std::int64_t distance = 1; distance < tracks; ++distance) {
        for (const std::int64_t track :
             {layout.systemTrack - distance, layout.systemTrack + distance}) {
            // The system track is not quite in the middle, so one side runs out first; from there
            // the other side alone goes on.
            if (track < 0 || track >= tracks) {
                continue;
            }
            // Rounding up finds the first cluster that starts on this track, and the loop ends
            // with the last one that does, so each cluster is listed under one track.
            for (std::int64_t cluster =
                     (track * trackSectors + layout.clusterSectors - 1) / layout.clusterSectors;
                 cluster < layout.clusters &&
                 cluster * layout.clusterSectors < (track + 1) * trackSectors;
                 ++cluster) {
                order.push_back(cluster);
            }
        }
    }
    return order;
}

// Where an entry lies: its first byte's place in the copy, kNoEntry for none.
constexpr std::int64_t kNoEntry = -1;

// The system track of a copy being changed: its one FAT (copy 1, the others
// made equal to it when done) and its directory.
class SystemTrack {
public:
    // Holds only references, so the copy and the layout must outlive it. The other methods take a
    // sound, unambiguous FAT for granted, so check has to pass first, and copyFat has to come
    // after the last change.
    SystemTrack(DiskCopy& target, const Layout& chosen) : work(target), layout(chosen) {}

    // The FAT and directory sectors must be whole, and the FAT copies the
    // same, or which one the DOS follows is a guess.
    bool check(std::string* refusal) const {
        // Copy 0 is tested for soundness before any other is compared with it; its comparison with
        // itself can't fail. This is stricter than the reader, which can outvote a damaged copy,
        // because writing would overwrite the evidence.
        for (std::int32_t copy = 0; copy < kFatCopies; ++copy) {
            const std::int64_t lsn = fatSectorOf(layout, copy);
            if (!work.isSound(lsn)) {
                *refusal =
                    "a FAT sector can't be read whole: " + addressOfSector(work.geometry, lsn);
                return false;
            }
            if (std::memcmp(work.sector(lsn), fat(), static_cast<std::size_t>(work.sectorSize())) !=
                0) {
                *refusal = "the FAT copies are not the same (d88fs check says which is read)";
                return false;
            }
        }
        for (std::int32_t i = 0; i < layout.directorySectors; ++i) {
            if (!work.isSound(systemSectorOf(layout) + i)) {
                *refusal = "a directory sector can't be read whole: " +
                           addressOfSector(work.geometry, systemSectorOf(layout) + i);
                return false;
            }
        }
        return true;
    }

    // Changes go to copy 0 alone, so the other two are out of date until this runs.
    void copyFat() {
        for (std::int32_t copy = 1; copy < kFatCopies; ++copy) {
            std::memcpy(work.sector(fatSectorOf(layout, copy)), fat(),
                        static_cast<std::size_t>(work.sectorSize()));
        }
    }

    // The live entry of the 9 name bytes, and the first place free for one.
    void scan(const std::string& name, std::int64_t* found, std::int64_t* free) const {
        *found = kNoEntry;
        *free = kNoEntry;
        // Positions are byte offsets into the whole disk, so a result can be handed straight to
        // entryAt.
        const std::int64_t first = systemSectorOf(layout) * work.sectorSize();
        const std::int64_t end = first + std::int64_t{layout.directorySectors} * work.sectorSize();
        // Runs to the end of the directory instead of stopping at the first unused entry, because
        // a free place can come before the live entry looked for.
        for (std::int64_t at = first; at < end; at += kEntrySize) {
            const std::uint8_t* entry = work.bytes.data() + at;
            const bool unused = entry[0] == kUnusedEntry || entry[0] == kDeletedEntry;
            // A free place is never compared by name, so a deleted entry is not found again. In
            // both roles the first one met is kept.
            std::int64_t* kept = unused ? free : sameName(entry, name) ? found : nullptr;
            if (kept != nullptr && *kept == kNoEntry) {
                *kept = at;
            }
        }
    }

    // No range check is made: callers must rule out kNoEntry first.
    std::uint8_t* entryAt(std::int64_t at) { return work.bytes.data() + at; }

    // Frees the chain from start, bounded by the clusters; it stops at its
    // last cluster or at a value no chain holds.
    void freeChain(std::int64_t start) {
        // With 76 leading to 77 and 77 holding 0xC3, both become 0xFF and the walk ends at 77. A
        // start byte at or above the cluster count frees nothing.
        std::uint8_t* table = fat();
        for (std::int64_t cluster = start, steps = 0;
             cluster < layout.clusters && steps < layout.clusters; ++steps) {
            const std::uint8_t value = table[cluster];
            // A chain that runs into the system track must not free it, or store would later put
            // file data over the directory.
            if (value == kReserved || value == kFree) {
                break;
            }
            // Freed before the link is followed, so a chain that loops back meets 0xFF and stops.
            table[cluster] = kFree;
            // A value of exactly 0xC0 is no end mark, but taken as a cluster it is above every
            // layout's count, so the loop ends there too.
            if (value > kLastBase) {
                break;
            }
            cluster = value;
        }
    }

    // Writes content into free clusters, sectors sound, in the DOS's order;
    // the first in *start.
    bool store(const std::vector<std::uint8_t>& content, std::uint8_t padding, std::int64_t* start,
               std::string* refusal) {
        // Sizes are rounded up twice, to sectors and then to clusters. 3000 bytes in 256-byte
        // sectors take 12 sectors, which is 2 clusters of 8. Empty content still takes one sector,
        // because the end mark 0xC0 + k needs k to be at least 1.
        const std::int64_t sectorSize = work.sectorSize();
        const std::int64_t size = static_cast<std::int64_t>(content.size());
        const std::int64_t sectors =
            std::max<std::int64_t>(1, (size + sectorSize - 1) / sectorSize);
        const std::int64_t count = (sectors + layout.clusterSectors - 1) / layout.clusterSectors;
        std::vector<std::int64_t> clusters;
        std::int64_t available = 0;
        // The loop goes on after enough clusters are found so that the refusal can state all the
        // room there is.
        for (const std::int64_t cluster : allocationOrder(layout)) {
            if (fat()[cluster] == kFree && isUsable(cluster)) {
                ++available;
                if (static_cast<std::int64_t>(clusters.size()) < count) {
                    clusters.push_back(cluster);
                }
            }
        }
        // Nothing has been written up to this point.
        if (static_cast<std::int64_t>(clusters.size()) < count) {
            *refusal = "no room: " + grouped(available * layout.clusterSectors * sectorSize) +
                       " bytes free, " + grouped(size) + " needed";
            return false;
        }
        for (std::int64_t i = 0; i < sectors; ++i) {
            // Sector 9 of the content, on clusters of 8, goes to the second cluster in the list,
            // one sector in.
            std::uint8_t* sector =
                work.sector(clusters[static_cast<std::size_t>(i / layout.clusterSectors)] *
                                layout.clusterSectors +
                            i % layout.clusterSectors);
            const std::int64_t from = i * sectorSize;
            const std::int64_t length = std::clamp<std::int64_t>(size - from, 0, sectorSize);
            // The sector is filled first and the content laid over it, so a short last sector
            // keeps the padding as its tail. Sectors of the last cluster beyond those used are
            // left as they were.
            std::memset(sector, padding, static_cast<std::size_t>(work.sectorSize()));
            if (length > 0) {
                std::memcpy(sector, content.data() + from, static_cast<std::size_t>(length));
            }
        }
        // Each cluster but the last holds the number of the one after it. Numbers stay below 160
        // in every layout, under 0xC0, so a link can't be read as an end mark.
        for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
            fat()[clusters[i]] = static_cast<std::uint8_t>(clusters[i + 1]);
        }
        // Takes the sectors of the full clusters off the total: 12 sectors in 2 clusters of 8
        // leave 12 - 8 = 4, stored as 0xC4.
        fat()[clusters.back()] =
            static_cast<std::uint8_t>(kLastBase + sectors - (count - 1) * layout.clusterSectors);
        *start = clusters.front();
        return true;
    }

private:
    std::uint8_t* fat() const { return const_cast<DiskCopy&>(work).sector(fatSectorOf(layout, 0)); }

    // The whole cluster must be sound even if the file would use only part of it.
    bool isUsable(std::int64_t cluster) const {
        for (std::int64_t i = 0; i < layout.clusterSectors; ++i) {
            if (!work.isSound(cluster * layout.clusterSectors + i)) {
                return false;
            }
        }
        return true;
    }

    DiskCopy& work;
    const Layout& layout;
};

// Runs steps on a scratch copy of the disk's system track and data, and
// keeps it, its FAT written to all three copies, only when they succeed.
bool changed(DiskCopy& disk, std::string* refusal, const std::function<bool(SystemTrack&)>& steps) {
    // The steps may fail halfway, after freeing or deleting something, and the disk still keeps
    // its old state, since only the scratch copy was touched. That is what lets put free the old
    // file before it knows whether the new one fits.
    const Layout* layout = layoutOf(disk.geometry);
    if (layout == nullptr) {
        *refusal = "not an N88-BASIC layout: " + geometryText(disk.geometry);
        return false;
    }
    DiskCopy scratch = disk;
    SystemTrack track(scratch, *layout);
    if (!track.check(refusal) || !steps(track)) {
        return false;
    }
    // Has to come before the move, or the disk would be left with FAT copies that differ and the
    // next check would refuse it.
    track.copyFat();
    disk = std::move(scratch);
    return true;
}

// The file a path names: no directory, a name N88-BASIC can hold.
bool fileNameOf(const std::string& path, std::string* name, std::string* refusal) {
    // Tested first to give the right reason; diskNameOf would refuse the slash too, but as a
    // character the disk can't hold.
    if (path.find('/') != std::string::npos) {
        *refusal = kNoDirectories;
        return false;
    }
    return diskNameOf(path, name, refusal);
}

}  // namespace

bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    if (!request.directory.empty()) {
        *refusal = kNoDirectories;
        return false;
    }
    std::uint8_t attribute = 0;
    std::string name;
    if (!attributeOf(request, &attribute, refusal) || !fileNameOf(request.name, &name, refusal)) {
        return false;
    }
    // A copy, because an end mark may be added to it.
    std::vector<std::uint8_t> content = request.data;
    std::uint8_t padding = kBinaryPadding;
    if ((attribute & (kBasic | kMachineCode)) == 0) {
        const auto end = std::find(content.begin(), content.end(), kTextEnd);
        // A 0x1A as the very last byte is accepted as the text's own end mark. An earlier one is
        // refused, since the reader would end the file there and the rest would be lost from view.
        if (end != content.end() && end + 1 != content.end()) {
            *refusal = "an ASCII file ends at its first 0x1A, and this one goes on after it: " +
                       request.name;
            return false;
        }
        // A text that fills its last sector needs no end mark.
        if (end == content.end() &&
            (content.empty() ||
             content.size() % static_cast<std::size_t>(disk.sectorSize()) != 0)) {
            // 300 bytes of text become 301, the size the reader then reports, and an empty text
            // becomes the mark alone.
            content.push_back(kTextEnd);
        }
        padding = kTextEnd;
    }
    return changed(disk, refusal, [&](SystemTrack& track) {
        std::int64_t found = kNoEntry;
        std::int64_t freeEntry = kNoEntry;
        track.scan(name, &found, &freeEntry);
        if (found != kNoEntry) {
            if (!request.replace) {
                *refusal = "name taken: " + request.name;
                return false;
            }
            std::uint8_t* old = track.entryAt(found);
            // Freed before store runs, so the clusters of the old file count as room for the new
            // one.
            track.freeChain(old[kClusterOffset]);
            old[0] = kDeletedEntry;
            // Scanned again because the place just freed may be the first free one, or the only
            // one in a full directory.
            track.scan(name, &found, &freeEntry);
        }
        if (freeEntry == kNoEntry) {
            *refusal = "the directory is full";
            return false;
        }
        std::int64_t start = 0;
        if (!track.store(content, padding, &start, refusal)) {
            return false;
        }
        std::uint8_t* entry = track.entryAt(freeEntry);
        // Fills the entry with 0xFF first, so the five bytes after the first cluster end up as the
        // entry layout wants them. The nine name bytes then cover name and extension together.
        std::memset(entry, kUnusedEntry, kEntrySize);
        std::memcpy(entry, name.data(), name.size());
        entry[kAttributeOffset] = attribute;
        // Fits in one byte because cluster numbers are at most 159.
        entry[kClusterOffset] = static_cast<std::uint8_t>(start);
        return true;
    });
}

// The unnamed flag has no effect here.
bool remove(DiskCopy& disk, const std::string& path, bool, std::string* refusal) {
    std::string name;
    if (!fileNameOf(path, &name, refusal)) {
        return false;
    }
    return changed(disk, refusal, [&](SystemTrack& track) {
        std::int64_t found = kNoEntry;
        std::int64_t unused = kNoEntry;
        track.scan(name, &found, &unused);
        if (found == kNoEntry) {
            *refusal = "no such file: " + path;
            return false;
        }
        std::uint8_t* entry = track.entryAt(found);
        track.freeChain(entry[kClusterOffset]);
        // Only the first byte changes. The rest of the name and the first cluster stay, and the
        // reader uses them to list the file as deleted.
        entry[0] = kDeletedEntry;
        return true;
    });
}

// The one directory is a fixed run of sectors on the system track, so this refuses without
// touching the disk.
bool makeDirectory(DiskCopy&, const std::string&, const Timestamp&, std::string* refusal) {
    *refusal = kNoDirectories;
    return false;
}

bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal) {
    std::string source;
    std::string target;
    if (!fileNameOf(from, &source, refusal) || !fileNameOf(to, &target, refusal)) {
        return false;
    }
    return changed(disk, refusal, [&](SystemTrack& track) {
        std::int64_t moved = kNoEntry;
        std::int64_t taken = kNoEntry;
        std::int64_t unused = kNoEntry;
        // Both names are looked up before anything is changed; the free place each scan also gives
        // is not used.
        track.scan(source, &moved, &unused);
        track.scan(target, &taken, &unused);
        if (moved == kNoEntry) {
            *refusal = "no such file: " + from;
            return false;
        }
        // Finding the same entry twice is allowed: sameName ignores case, so renaming game to GAME
        // meets the file itself.
        if (taken != kNoEntry && taken != moved) {
            *refusal = "name taken: " + to;
            return false;
        }
        // Just the nine name bytes are replaced. The attribute stays, so a BASIC file renamed from
        // .BAS to .TXT is still listed as bas.
        std::memcpy(track.entryAt(moved), target.data(), target.size());
        return true;
    });
}

// Works on the disk directly, without the scratch copy that changed uses, so all refusals have to
// come before the first write.
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal) {
    const Layout* layout = layoutOf(disk.geometry);
    if (layout == nullptr) {
        *refusal = "not an N88-BASIC layout: " + geometryText(disk.geometry);
        return false;
    }
    // The media name is optional and only confirms what the geometry already decided.
    if (!request.media.empty() && strcasecmp(request.media.c_str(), layout->variant) != 0) {
        *refusal = "an N88-BASIC " + request.media + " disk has another layout than " +
                   geometryText(disk.geometry);
        return false;
    }
    if (!request.label.empty()) {
        *refusal = "N88-BASIC disks have no label";
        return false;
    }
    // Data sectors are tested as well as the system track, since the fill below writes to all of
    // them.
    for (std::int64_t lsn = 0; lsn < disk.sectorCount(); ++lsn) {
        if (!disk.isSound(lsn)) {
            *refusal = "a sector can't be read whole: " + addressOfSector(disk.geometry, lsn);
            return false;
        }
    }
    // One fill does two jobs: 0xFF is an unused entry in the directory and a free cluster in the
    // FAT.
    std::fill(disk.bytes.begin(), disk.bytes.end(), kFormatFill);
    std::uint8_t* id = disk.sector(idSectorOf(*layout));
    std::fill(id, id + disk.sectorSize(), kIdFill);
    for (std::int32_t copy = 0; copy < kFatCopies; ++copy) {
        std::uint8_t* fat = disk.sector(fatSectorOf(*layout, copy));
        // Must follow the fill, which marked these clusters free. On 2D it sets bytes 74 and 75;
        // without them the reader would find no consistent copy. The + 1 is there because the end
        // of the range is exclusive.
        std::fill(fat + firstSystemClusterOf(*layout), fat + lastSystemClusterOf(*layout) + 1,
                  kReserved);
    }
    return true;
}

// Gives a geometry that layoutOf will find again. Case is ignored, so 2hd works, and for an
// unknown name the geometry is left unchanged.
bool geometryOfMedia(const std::string& media, Geometry* geometry) {
    for (const Layout& layout : kLayouts) {
        if (strcasecmp(layout.variant, media.c_str()) == 0) {
            *geometry = layout.geometry;
            return true;
        }
    }
    return false;
}

}  // namespace d88::fs::n88basic
