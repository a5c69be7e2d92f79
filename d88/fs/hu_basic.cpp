// X1 Hu-BASIC: the FAT of one byte a cluster, the directory of 32-byte
// entries, and the size rules of its binary, BASIC and ASCII files.
//
// Entry layout: +0x00 attribute, +0x01 name (13 bytes, space padded), +0x0E
// extension (3), +0x11 password (0x20 none), +0x12 size (16 bits), +0x14
// load address, +0x16 execution address, +0x18 date (year BCD, month << 4 |
// weekday, day BCD), +0x1B hour BCD, +0x1C minute BCD, +0x1E, +0x1F and
// +0x1D the start cluster in groups of 7 bits, lowest first. First byte 0x00
// marks a deleted entry, 0xFF the end of the directory.
#include <d88/fs/chain.h>
#include <d88/fs/hu_basic.h>
#include <d88/fs/hu_basic_layout.h>
#include <d88/text.h>

#include <algorithm>
#include <cstring>

namespace d88::fs {
namespace {

using namespace hubasic;

// The layout that the disk's tracks suggest: 26 sectors a track is 2HD,
// more than 42 cylinders of 16 is 2DD.
const Layout& layoutOfDisk(const DiskShape& shape) {
    // The sector count is tested before the cylinder count, since a disk matching kLayouts[2] may
    // also have more than 42 cylinders and would otherwise be taken for kLayouts[1]. A shape that
    // was not inferred falls through to kLayouts[0].
    if (shape.inferred) {
        if (shape.geometry.sectors == kLayouts[2].geometry.sectors) {
            return kLayouts[2];
        }
        if (shape.geometry.cylinders > 42) {
            return kLayouts[1];
        }
    }
    return kLayouts[0];
}

// Each nibble must be a decimal digit: 0x85 gives 85, while 0x1A gives -1, which readDate's range
// checks then refuse.
std::int32_t fromBcd(std::uint8_t value) {
    const std::int32_t high = value >> 4;
    const std::int32_t low = value & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

// Reads one volume through the LogicalDisk already set in the target. readFat must succeed before
// linkOf or whatever walks chains through it: the plausibility test, the directories and the
// allocation. readBootProgram needs only the disk and the layout, so it can run on a reader whose
// FAT was never read.
class HuBasicReader {
public:
    HuBasicReader(const Layout& chosen, Volume* target) : layout(chosen), volume(target) {}

    // Reads the FAT; false when it can't be read or lacks the system marks.
    bool readFat(std::string* reason) {
        LogicalDisk& disk = *volume->disk;
        const std::int32_t fatSectors = layout.wideFat ? 2 : 1;
        // Sized in whole sectors, so that a wide FAT's two sectors lie back to back as linkOf
        // indexes them.
        fat.assign(static_cast<std::size_t>(fatSectors * disk.sectorSize()), 0);
        for (std::int32_t i = 0; i < fatSectors; ++i) {
            if (!isReadable(
                    disk.read(layout.fatSector + i,
                              fat.data() + static_cast<std::size_t>(i * disk.sectorSize())))) {
                *reason = "its FAT (" + addressText(disk.addressOf(layout.fatSector + i)) +
                          ") can't be read: " + disk.reasonOf(layout.fatSector + i);
                return false;
            }
        }
        // These two bytes are required even of a forced open, which skips only rootIsPlausible.
        if (fat[0] != kSystemFirst || fat[1] != kSystemSecond) {
            *reason = "its FAT does not start with 0x01 0x8F";
            return false;
        }
        return true;
    }

    // Turns a cluster's FAT entry into a link. The cluster is not checked against the table's size
    // here, so callers must keep it inside the disk; walk does so by passing its bounds to
    // walkChain.
    Link linkOf(std::int64_t cluster) const {
        std::uint8_t low = fat[static_cast<std::size_t>(cluster)];
        std::uint8_t high = 0;
        if (layout.wideFat) {
            // Each sector of a wide FAT holds the low bytes of kWideEntriesPerSector clusters,
            // then their high bytes in the same order. Cluster kWideEntriesPerSector + 3 thus has
            // its low byte at kWideSectorSize + 3, and its high byte kWideEntriesPerSector further
            // on.
            const std::size_t at =
                static_cast<std::size_t>(cluster / kWideEntriesPerSector * kWideSectorSize +
                                         cluster % kWideEntriesPerSector);
            low = fat[at];
            high = fat[at + kWideEntriesPerSector];
        }
        Link link;
        // The high byte counts too: a low byte of kFree under a high byte that is not zero does
        // not make the cluster free. In a narrow FAT high stays 0 and the low byte decides alone.
        if (low == kFree && high == 0) {
            link.kind = Link::kFree;
        } else if (low < kLastMark) {
            link.kind = Link::kNext;
            // The high byte carries the bits above the low 7: high 1 and low 5 lead to cluster 1 *
            // 128 + 5 = 133.
            link.next = static_cast<std::int64_t>(high) << kClusterGroupBits | low;
        } else if (low - kLastMark < layout.clusterSectors) {
            link.kind = Link::kLast;
            // The mark counts from zero: kLastMark itself means one sector used, and kLastMark +
            // 15 means 16, the most that a cluster of 16 sectors accepts. Anything higher is
            // reserved.
            link.usedSectors = low - kLastMark + 1;
        } else {
            link.kind = Link::kReserved;
        }
        if (link.kind == Link::kLast) {
            link.usedSectors = std::min(link.usedSectors, layout.clusterSectors);
        }
        return link;
    }

    // Whether each live entry of the root directory could be a file's:
    // known attribute bits, a start cluster and a chain inside the disk.
    bool rootIsPlausible(std::string* reason) {
        // A budget of its own, so that detection does not spend what the files' chains need when
        // the directories are read afterwards.
        ClusterBudget detectionBudget(layout.clusters);
        // Findings are off: a disk turned down here should gather none, and one accepted has its
        // root read again by readDirectories. Unreadable sectors are passed over, and a root
        // without live entries is plausible.
        for (const std::vector<std::uint8_t>& entry : entriesOf(rootSectors(), false)) {
            const std::uint8_t attribute = entry[0];
            const std::int64_t start = startOf(entry.data());
            // Two ways to fail: a bit outside the known ones, or known bits of which none gives a
            // type, such as a read-only mark alone.
            if ((attribute & ~kKnownAttributes) != 0 ||
                (attribute & (kBinary | kBasic | kAscii | kDirectory)) == 0) {
                *reason = "an entry's attribute " + hexByte(attribute) + " is none of Hu-BASIC's";
                return false;
            }
            // Checked before the walk, as a start field can hold 21 bits, far more than the disk
            // has clusters.
            if (start < kFirstFileCluster || start >= layout.clusters) {
                *reason =
                    "an entry starts at cluster " + std::to_string(start) + ", outside the disk";
                return false;
            }
            // Only a chain that leaves the disk counts against the family. Other chain problems
            // may be damage to a real Hu-BASIC disk, and entryOf records them on the file. The
            // std::string makes this compare the text of the codes, not their pointers.
            if (walk(start, detectionBudget).problem.code == std::string("chain-out-of-range")) {
                *reason = "an entry's chain leaves the disk";
                return false;
            }
        }
        return true;
    }

    void readDirectories(bool subdirectories, bool deleted) {
        // Kept as members because readDirectory and entriesOf consult them at every depth of the
        // recursion.
        walkSubdirectories = subdirectories;
        readDeleted = deleted;
        // One flag a cluster, shared by the whole recursion, so that a directory reached by two
        // routes is noticed wherever the second one lies.
        std::vector<bool> directoryClusters(static_cast<std::size_t>(layout.clusters), false);
        readDirectory(rootSectors(), "", {}, directoryClusters);
    }

    void describeDisk() {
        // Works from the FAT alone, so the allocation is known even when no directory was read.
        describeAllocation(*volume, kFirstFileCluster, layout.clusters - 1,
                           [this](std::int64_t cluster) { return linkOf(cluster); });
        volume->systemAreas = {{"IPL", 0, 1},
                               {"FAT", layout.fatSector, layout.wideFat ? 2 : 1},
                               {"directory", layout.directorySector, layout.directorySectors}};
    }

    // The IPL record at LSN 0, when it names a program: byte 0x01, the
    // extension "Sys" and a size (a record of no bytes has the IPL load
    // nothing). The program runs on from its start sector as the IPL reads
    // it, up to the disk's end.
    bool readBootProgram() {
        LogicalDisk& disk = *volume->disk;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(disk.sectorSize()));
        // The read comes first, as the other tests look at bytes it fills in. An unreadable IPL
        // sector counts as naming no program.
        if (!isReadable(disk.read(kIplSector, record.data())) || record[0] != kIplMark ||
            std::memcmp(record.data() + kExtensionOffset, kIplExtension, kExtensionLength) != 0 ||
            readLe16(record.data() + kSizeOffset) == 0) {
            return false;
        }
        BootProgram boot;
        const std::string name = trimmed(record.data() + kNameOffset, kNameLength);
        boot.name = toUtf8(name, Charset::kJisX0201, "/");
        boot.startSector = readLe16(record.data() + kIplStartSectorOffset);
        FileEntry& file = boot.file;
        file.path = "(boot) " + boot.name;
        file.hostPath = {hostName(name, Charset::kJisX0201)};
        file.nameHex = hexBytes(record.data() + kNameOffset, kNameLength + kExtensionLength);
        file.type = "boot";
        file.load = readLe16(record.data() + kLoadOffset);
        file.exec = readLe16(record.data() + kExecOffset);
        readDate(record.data(), &file);
        // Clusters are counted from LSN 0, so a program starting at sector 40 of a disk with 16
        // sectors a cluster lies in cluster 2, though not at its beginning.
        file.firstCluster = boot.startSector / layout.clusterSectors;
        const std::int64_t size = readLe16(record.data() + kSizeOffset);
        // Rounded up to whole sectors: 513 bytes in sectors of 256 need (513 + 255) / 256 = 3.
        const std::int64_t needed = (size + disk.sectorSize() - 1) / disk.sectorSize();
        for (std::int64_t lsn = boot.startSector; lsn < boot.startSector + needed; ++lsn) {
            // The start sector is any 16-bit number, so the run may pass the disk's end or begin
            // beyond it. Such sectors are counted, not listed, which keeps file.sectors to those
            // that exist.
            if (lsn >= disk.sectorCount()) {
                ++boot.sectorsBeyondDisk;
                continue;
            }
            file.sectors.push_back(lsn);
            const std::int64_t cluster = lsn / layout.clusterSectors;
            // Sectors rise one by one, so comparing with the last cluster is enough to list each
            // once: with 16 sectors a cluster, sectors 46 to 49 give clusters 2 and 3. Sectors
            // outside the file clusters stay in file.sectors but add no cluster.
            if (cluster >= kFirstFileCluster && cluster < layout.clusters &&
                (file.clusters.empty() || file.clusters.back() != cluster)) {
                file.clusters.push_back(cluster);
            }
        }
        file.sizeRule = "size-field";
        finishEntry(disk, size, file);
        // The record's own size, kept even when some sectors lie beyond the disk; the bytes that
        // can be read are then fewer.
        file.size = size;
        // file refers into boot, so nothing may be set through it after this move.
        volume->bootProgram = std::move(boot);
        return true;
    }

private:
    // The root lies in a fixed run of sectors, outside any chain. Listing them lets entriesOf and
    // readDirectory treat it as they do a subdirectory, whose sectors come from the FAT.
    std::vector<std::int64_t> rootSectors() const {
        std::vector<std::int64_t> sectors;
        for (std::int32_t i = 0; i < layout.directorySectors; ++i) {
            sectors.push_back(layout.directorySector + i);
        }
        return sectors;
    }

    // The mask drops the top bit of each byte before the groups are joined: a low group of 5 and a
    // middle group of 1 give 5 + 128 = 133. The result may lie outside the disk.
    static std::int64_t startOf(const std::uint8_t* entry) {
        return static_cast<std::int64_t>(entry[kStartOffset] & kClusterGroupMask) |
               static_cast<std::int64_t>(entry[kStartMiddleOffset] & kClusterGroupMask)
                   << kClusterGroupBits |
               static_cast<std::int64_t>(entry[kStartHighOffset] & kClusterGroupMask)
                   << 2 * kClusterGroupBits;
    }

    // The budget is the caller's, taken by reference, so that many walks can draw on one.
    // Detection and the reading of files each bring their own.
    Chain walk(std::int64_t start, ClusterBudget& spending) const {
        return walkChain(
            start, kFirstFileCluster, layout.clusters - 1,
            [this](std::int64_t cluster) { return linkOf(cluster); }, spending);
    }

    // The live entries of a directory's sectors, up to the end mark; an
    // unreadable sector is a finding and its entries are skipped.
    std::vector<std::vector<std::uint8_t>> entriesOf(const std::vector<std::int64_t>& sectors,
                                                     bool noteFindings,
                                                     const std::string& prefix = "") {
        LogicalDisk& disk = *volume->disk;
        std::vector<std::vector<std::uint8_t>> entries;
        std::vector<std::uint8_t> sector(static_cast<std::size_t>(disk.sectorSize()));
        for (const std::int64_t lsn : sectors) {
            if (!isReadable(disk.read(lsn, sector.data()))) {
                if (noteFindings) {
                    volume->findings.push_back(unreadableDirectory(disk, lsn));
                }
                // Goes on to the next sector, so that one bad sector costs only the entries it
                // held.
                continue;
            }
            for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize) {
                if (sector[at] == kEndOfDirectory) {
                    // The mark ends the whole directory, not just this sector: the sectors after
                    // it are not even read.
                    return entries;
                }
                if (sector[at] != kDeletedEntry) {
                    // Copied out, as the sector buffer is overwritten by the next read.
                    entries.emplace_back(
                        sector.begin() + static_cast<std::ptrdiff_t>(at),
                        sector.begin() + static_cast<std::ptrdiff_t>(at + kEntrySize));
                } else if (noteFindings && sector[at + kNameOffset] != kDeletedEntry) {
                    // Reached only where the name's first byte is not zero too, so a zeroed slot
                    // is not listed as a deleted file.
                    if (readDeleted) {
                        noteDeleted(sector.data() + at, prefix);
                    }
                }
            }
        }
        return entries;
    }

    // The attribute byte is what marks an entry deleted: the type is lost,
    // the name, size and start stay.
    void noteDeleted(const std::uint8_t* entry, const std::string& prefix) {
        const std::string name = trimmed(entry + kNameOffset, kNameLength);
        const std::string extension = trimmed(entry + kExtensionOffset, kExtensionLength);
        const std::string path =
            prefix + toUtf8(name, Charset::kJisX0201, "/") +
            (extension.empty() ? "" : "." + toUtf8(extension, Charset::kJisX0201, "/"));
        // A zero size field says nothing of the length, as entryOf also finds with ASCII files, so
        // it is passed on as -1, unknown.
        const std::int32_t size = readLe16(entry + kSizeOffset);
        volume->deleted.push_back(deletedEntry(
            *volume->disk, path, size > 0 ? size : -1, startOf(entry), kFirstFileCluster,
            layout.clusters - 1, layout.clusterSectors,
            [this](std::int64_t cluster) { return linkOf(cluster).kind == Link::kFree; },
            [this](std::int64_t cluster) { return cluster * layout.clusterSectors; }));
    }

    // Adds a directory's entries to volume->files depth first: each subdirectory is followed at
    // once by what it holds, before its next sibling. The two prefixes carry the path so far, as
    // listed and as host names.
    void readDirectory(const std::vector<std::int64_t>& sectors, const std::string& prefix,
                       const std::vector<std::string>& hostPrefix,
                       std::vector<bool>& directoryClusters) {
        for (const std::vector<std::uint8_t>& entry : entriesOf(sectors, true, prefix)) {
            // Only a warning, and the entry is still read. In the root this arises on a forced
            // open, since rootIsPlausible refuses such bits; subdirectories are not tested there.
            if ((entry[0] & ~kKnownAttributes) != 0) {
                volume->findings.push_back(volumeFinding(
                    Severity::kWarning, "bad-entry",
                    prefix +
                        toUtf8(trimmed(entry.data() + kNameOffset, kNameLength), Charset::kJisX0201,
                               "/") +
                        ": attribute " + hexByte(entry[0]) + " has bits Hu-BASIC does not use"));
            }
            FileEntry file = entryOf(entry.data(), prefix, hostPrefix);
            // The volume holds a copy of file from here on, so a problem found later must be added
            // through this index to be seen.
            const std::size_t at = volume->files.size();
            volume->files.push_back(file);
            // A directory whose chain has a problem is listed but not entered.
            if (!file.isDirectory || !file.problems.empty() || !walkSubdirectories) {
                continue;
            }
            // A directory's clusters are walked once, so that one pointing
            // back at its parent does not make the walk go round.
            bool seen = false;
            // Say a directory at cluster 5 holds an entry that starts at cluster 5 again: entering
            // the first set the flag, so the second is found seen, gets a chain-loop problem and
            // is not entered. The flags are set before the recursion for that reason.
            for (const std::int64_t cluster : file.clusters) {
                const std::size_t slot = static_cast<std::size_t>(cluster);
                seen = seen || directoryClusters[slot];
                directoryClusters[slot] = true;
            }
            if (seen) {
                volume->files[at].problems.push_back(
                    {"chain-loop", "the directory holds a directory already read"});
                continue;
            }
            readDirectory(file.sectors, file.path + "/", file.hostPath, directoryClusters);
        }
    }

    FileEntry entryOf(const std::uint8_t* entry, const std::string& prefix,
                      const std::vector<std::string>& hostPrefix) {
        LogicalDisk& disk = *volume->disk;
        FileEntry file;
        const std::uint8_t attribute = entry[0];
        const std::string name = trimmed(entry + kNameOffset, kNameLength);
        const std::string extension = trimmed(entry + kExtensionOffset, kExtensionLength);
        // hostName does its own escaping, so it is given the stored bytes and not the listed form,
        // whose \xHH would be escaped a second time.
        const std::string raw = extension.empty() ? name : name + "." + extension;
        file.hostPath = hostPrefix;
        file.hostPath.push_back(hostName(raw, Charset::kJisX0201));
        // A '/' inside a name is escaped, as a bare one would look like the separator between
        // directories.
        const std::string shown = extension.empty()
                                      ? toUtf8(name, Charset::kJisX0201, "/")
                                      : toUtf8(name, Charset::kJisX0201, "/") + "." +
                                            toUtf8(extension, Charset::kJisX0201, "/");
        file.path = prefix + shown;
        file.nameHex = hexBytes(entry + kNameOffset, kNameLength + kExtensionLength);
        file.isDirectory = (attribute & kDirectory) != 0;
        // Binary and BASIC bits outrank the ASCII bit here as they do in the type below, so isText
        // holds exactly when the type is "asc".
        file.isText =
            !file.isDirectory && (attribute & kAscii) != 0 && (attribute & (kBinary | kBasic)) == 0;
        file.type = file.isDirectory             ? "dir"
                    : (attribute & kBinary) != 0 ? "bin"
                    : (attribute & kBasic) != 0  ? "bas"
                    : (attribute & kAscii) != 0  ? "asc"
                                                 : "none";
        if ((attribute & kReadOnly) != 0) {
            file.attributes.push_back("read-only");
        }
        if ((attribute & kHidden) != 0) {
            file.attributes.push_back("hidden");
        }
        if ((attribute & kVerify) != 0) {
            file.attributes.push_back("verify");
        }
        if (entry[kPasswordOffset] != kNoPassword) {
            file.attributes.push_back("password");
        }
        // A directory keeps -1 in both, the value for having no address.
        if (!file.isDirectory) {
            file.load = readLe16(entry + kLoadOffset);
            file.exec = readLe16(entry + kExecOffset);
        }
        readDate(entry, &file);
        file.firstCluster = startOf(entry);

        // Draws on the member budget, shared by the chains of all entries read.
        const Chain chain = walk(file.firstCluster, budget);
        if (chain.problem.code[0] != '\0') {
            file.problems.push_back(chain.problem);
        }
        // Kept even when the chain has a problem, so that the part that was reached can still be
        // read.
        file.clusters = chain.clusters;
        file.sectors = chainSectors(chain, layout.clusterSectors, [this](std::int64_t cluster) {
            return cluster * layout.clusterSectors;
        });
        const std::int32_t sizeField = readLe16(entry + kSizeOffset);
        std::int64_t size = sizeField;
        file.sizeRule = "size-field";
        // A size of -1 stands for "as long as its sectors" until the end of this method. A
        // directory takes that rule whatever its size field holds.
        if (file.isDirectory) {
            size = -1;
            file.sizeRule = "used-sectors";
        } else if (file.isText && sizeField == 0) {
            // Only ASCII files read a zero field as unknown; a binary or BASIC file with zero
            // there is empty. The search for the end needs file.sectors, so it must follow the
            // chain walk.
            size = -1;
            file.sizeRule = "used-sectors";
            const std::int64_t end = textEnd(disk, file.sectors);
            if (end >= 0) {
                // The position counts from zero and the marker belongs to the file: found at 99,
                // it makes a size of 100. textOfFile drops it again.
                size = end + 1;
                file.sizeRule = "end-marker";
            }
        }
        finishEntry(disk, size, file);
        // Without a size the sectors decide: three of 256 bytes make 768.
        file.size =
            size >= 0 ? size : static_cast<std::int64_t>(file.sectors.size()) * disk.sectorSize();
        return file;
    }

    // Serves directory entries and the IPL record alike, which share these offsets. Unless every
    // field is in range the file is left without a date, rather than with part of one.
    static void readDate(const std::uint8_t* entry, FileEntry* file) {
        const std::int32_t year = fromBcd(entry[kDateOffset]);
        // Not BCD: the month is the high nibble alone, so 0xC3 is December, and the weekday in the
        // low nibble is dropped.
        const std::int32_t month = entry[kDateOffset + 1] >> 4;
        const std::int32_t day = fromBcd(entry[kDateOffset + 2]);
        const std::int32_t hour = fromBcd(entry[kHourOffset]);
        const std::int32_t minute = fromBcd(entry[kMinuteOffset]);
        if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
            minute < 0 || minute > 59) {
            return;
        }
        // Two digits of year: the X1 came out in 1982.
        file->hasDate = true;
        // Years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s: 85 is 1985, 79 is 2079. No
        // seconds are read, hence the 0.
        file->date = {year < 80 ? 2000 + year : 1900 + year, month, day, hour, minute, 0};
    }

    // Must stay declared before budget, whose initializer reads it: members are initialized in
    // order of declaration.
    const Layout& layout;
    // Not owned; it must outlive the reader and have its disk set before any read.
    Volume* volume;
    // Empty until readFat fills it.
    std::vector<std::uint8_t> fat;
    ClusterBudget budget{layout.clusters};  // for the files' chains
    bool walkSubdirectories = true;
    bool readDeleted = true;
};

// A volume of the layout's, its names JIS X 0201, on the disk.
Volume volumeOf(D88Image& image, const DiskShape& shape, const Layout& layout) {
    Volume read;
    read.family = "hu-basic";
    read.variant = layout.variant;
    read.charset = Charset::kJisX0201;
    read.disk = std::make_unique<LogicalDisk>(image, layout.geometry, shape.dataEnd);
    return read;
}

}  // namespace

bool openHuBasic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                 std::string* reason) {
    // Everything is built in a local volume and moved to the caller's only on success, so a
    // refusal leaves *volume as it was and gives the reason.
    const Layout& layout = layoutOfDisk(shape);
    Volume read = volumeOf(image, shape, layout);
    // Names are JIS X 0201, but ASCII files hold Shift-JIS kanji.
    read.text.charset = Charset::kShiftJis;
    read.clusterSize = layout.clusterSectors * layout.geometry.sectorSize();
    read.clusters = layout.clusters;
    HuBasicReader reader(layout, &read);
    // The order matters: the plausibility test follows chains through the FAT that readFat has
    // just loaded.
    if (!reader.readFat(reason) || (!forced && !reader.rootIsPlausible(reason))) {
        return false;
    }
    if (shape.readFiles) {
        reader.readDirectories(shape.walkSubdirectories, shape.readDeleted);
    }
    reader.describeDisk();
    // The result is ignored on purpose: a disk without a boot program is still a volume.
    reader.readBootProgram();
    *volume = std::move(read);
    return true;
}

bool openHuBasicBootOnly(D88Image& image, const DiskShape& shape, Volume* volume,
                         std::string* reason) {
    const Layout& layout = layoutOfDisk(shape);
    Volume read = volumeOf(image, shape, layout);
    // The FAT is not read on this route, so readBootProgram is the only step of the reader that
    // may be called.
    read.bootOnly = true;
    HuBasicReader reader(layout, &read);
    if (!reader.readBootProgram()) {
        *reason = "no IPL record names a boot program";
        return false;
    }
    // Only the IPL is listed, as no FAT or directory has been found to exist.
    read.systemAreas = {{"IPL", kIplSector, 1}};
    *volume = std::move(read);
    return true;
}

}  // namespace d88::fs
