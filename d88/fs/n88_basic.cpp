// N88-BASIC: the system track's directory, ID sector and FAT copies, chains
// of clusters of 8 sectors (2D), and the size rules of its files, in the
// layout of n88_basic_layout.h. No real disk was at hand: every fact is
// from published descriptions.
#include <d88/fs/chain.h>
#include <d88/fs/n88_basic.h>
#include <d88/fs/n88_basic_layout.h>
#include <d88/text.h>

namespace d88::fs {
namespace {

using namespace n88basic;

// 1 head is 1D, 26 sectors a track 2HD, more than 42 cylinders 2DD.
const Layout& layoutOfDisk(const DiskShape& shape) {
    // Only an inferred shape is told apart by its geometry; any other shape gets the 2D row, as
    // does an inferred one that no test below matches.
    if (shape.inferred) {
        if (shape.geometry.heads == 1) {
            return kLayouts[1];
        }
        // This has to come before the cylinder test: the 2HD row has 77 cylinders, more than 42,
        // and would be taken for 2DD.
        if (shape.geometry.sectors == kLayouts[3].geometry.sectors) {
            return kLayouts[3];
        }
        // A 2D disk imaged with a cylinder or two beyond its 40 is still read as 2D; 43 or more
        // select the 2DD row.
        if (shape.geometry.cylinders > 42) {
            return kLayouts[2];
        }
    }
    return kLayouts[0];
}

// Reads one disk into the volume it is given. readFat has to succeed before readDirectory or
// describeDisk runs, because both follow clusters through linkOf, which indexes fat, and fat is
// empty until then. The volume's disk must be set before the first read.
class N88Reader {
public:
    N88Reader(const Layout& chosen, Volume* target) : layout(chosen), volume(target) {}

    std::int64_t systemSector() const { return systemSectorOf(layout); }
    std::int64_t idSector() const { return idSectorOf(layout); }
    std::int64_t fatSector(std::int32_t copy) const { return fatSectorOf(layout, copy); }

    // Reads the three copies. Where they differ, the copy another readable
    // one agrees with is used, consistent ones first, and the difference is
    // a finding: one damaged copy is outvoted wherever it stands. False when
    // none can be read or, unless forced, when no consistent copy is
    // confirmed (by another, or by being the only one that can be read).
    bool readFat(bool forced, std::string* reason) {
        LogicalDisk& disk = *volume->disk;
        std::vector<std::vector<std::uint8_t>> copies;
        // An unreadable copy is left out, so positions in copies don't match copy numbers. If copy
        // 1 can't be read, copies[0] is copy 2 and numbers[0] holds 2, which the finding reports.
        std::vector<std::int32_t> numbers;
        for (std::int32_t copy = 0; copy < kFatCopies; ++copy) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(disk.sectorSize()));
            if (isReadable(disk.read(fatSector(copy), bytes.data()))) {
                copies.push_back(std::move(bytes));
                numbers.push_back(copy + 1);
            }
        }
        if (copies.empty()) {
            *reason = "none of its FAT copies (" + addressText(disk.addressOf(fatSector(0))) +
                      " on) can be read";
            return false;
        }
        // A copy that can't be read also counts as a difference, so the finding is made even when
        // the two left are equal.
        bool same = copies.size() == static_cast<std::size_t>(kFatCopies);
        for (const std::vector<std::uint8_t>& copy : copies) {
            same = same && copy == copies[0];
        }
        // With two readable copies that differ, neither is confirmed, and only a forced read goes
        // on.
        const auto isConfirmed = [&copies](std::size_t i) {
            if (copies.size() == 1) {
                return true;
            }
            for (std::size_t other = 0; other < copies.size(); ++other) {
                if (other != i && copies[other] == copies[i]) {
                    return true;
                }
            }
            return false;
        };
        // Forced without such a copy: one another agrees with, else one
        // that is consistent, else the first.
        const std::size_t none = copies.size();
        // The three indices start at copies.size(), one past the last, to mean not found. Each
        // keeps its first match, so of equal candidates the lowest copy wins.
        std::size_t chosen = none;
        std::size_t confirmedOnly = none;
        std::size_t consistentOnly = none;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const bool consistent = isConsistent(copies[i]);
            const bool confirmed = isConfirmed(i);
            // If copy 1 is damaged and copies 2 and 3 are equal and consistent, copy 1 fails the
            // confirmed test and index 1, which is copy 2, is chosen.
            if (consistent && confirmed && chosen == none) {
                chosen = i;
            }
            if (confirmed && confirmedOnly == none) {
                confirmedOnly = i;
            }
            if (consistent && consistentOnly == none) {
                consistentOnly = i;
            }
        }
        // The reason depends on whether any copy was consistent: if one was, what it lacked was a
        // second copy to agree with it.
        if (!forced && chosen == none) {
            *reason = consistentOnly == none ? "no FAT copy reserves the system track"
                                             : "its FAT copies are not the same";
            return false;
        }
        chosen = chosen != none           ? chosen
                 : confirmedOnly != none  ? confirmedOnly
                 : consistentOnly != none ? consistentOnly
                                          : 0;
        fat = copies[chosen];
        if (!same) {
            volume->findings.push_back(volumeFinding(
                Severity::kWarning, "fat-copies-differ",
                std::string("the three FAT copies are not the same") +
                    (copies.size() < static_cast<std::size_t>(kFatCopies) ? " (not all can be read)"
                                                                          : "") +
                    ": copy " + std::to_string(numbers[chosen]) + " is used"));
        }
        return true;
    }

    // On 2D, 0xC3 gives a last cluster with 3 used sectors. The upper limit follows the cluster
    // size: 0xC8 for 8 sectors, 0xD0 for 16 and 0xDA for 26. A value outside these ranges, such as
    // 0xC9 on 2D, comes back as a next cluster, 201, which is above the highest cluster number
    // walk passes to walkChain.
    Link linkOf(std::int64_t cluster) const {
        const std::uint8_t value = fat[static_cast<std::size_t>(cluster)];
        Link link;
        if (value == kFree) {
            link.kind = Link::kFree;
        } else if (value == kReserved) {
            link.kind = Link::kReserved;
        } else if (value > kLastBase && value - kLastBase <= layout.clusterSectors) {
            link.kind = Link::kLast;
            link.usedSectors = value - kLastBase;
        } else {
            link.kind = Link::kNext;
            link.next = value;
        }
        return link;
    }

    // The flag is kept in a member so that the callback for deleted entries, which captures only
    // this, can see it. Live entries are added to the volume in the order they are met.
    void readDirectory(bool deleted) {
        readDeleted = deleted;
        readFlatDirectory(
            *volume, systemSector(), layout.directorySectors, kEntrySize, kUnusedEntry,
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
        // The areas are given as a first sector and a count. On 2D the system track is 37, so the
        // directory starts at 37 * 16 = 592 and takes 12 sectors, the ID sector is 604 and the FAT
        // copies are 605 to 607.
        volume->systemAreas = {{"directory", systemSector(), layout.directorySectors},
                               {"ID", idSector(), 1},
                               {"FAT", fatSector(0), kFatCopies}};
    }

private:
    // Consistent: every value is one the FAT can hold, and the system
    // track's clusters are reserved.
    bool isConsistent(const std::vector<std::uint8_t>& copy) const {
        // On 2D these are clusters 592 / 8 = 74 and 607 / 8 = 75. A table of nothing but 0xFF
        // holds known values and still fails, because those two are not 0xFE.
        const std::int64_t first = firstSystemClusterOf(layout);
        const std::int64_t last = lastSystemClusterOf(layout);
        for (std::int64_t cluster = 0; cluster < layout.clusters; ++cluster) {
            const std::uint8_t value = copy[static_cast<std::size_t>(cluster)];
            const bool known = value < layout.clusters || value == kReserved || value == kFree ||
                               (value > kLastBase && value - kLastBase <= layout.clusterSectors);
            if (!known || (cluster >= first && cluster <= last && value != kReserved)) {
                return false;
            }
        }
        return true;
    }

    // Clusters are counted from the first sector of the disk, the system track included, so no
    // offset is added: cluster 76 on 2D starts at sector 608, just after that track.
    std::int64_t firstSectorOf(std::int64_t cluster) const {
        return cluster * layout.clusterSectors;
    }

    // Every walk is handed the same budget member, not a new one for each file.
    Chain walk(std::int64_t start) {
        return walkChain(
            start, 0, layout.clusters - 1, [this](std::int64_t cluster) { return linkOf(cluster); },
            budget);
    }

    // Gives two forms of one name: raw keeps the disk's own bytes, for hostName to convert, and
    // the result is UTF-8. An extension that trims to nothing adds no dot.
    std::string nameOf(const std::uint8_t* entry, std::string* raw) const {
        const std::string name = trimmed(entry, kNameLength);
        const std::string extension = trimmed(entry + kExtensionOffset, kExtensionLength);
        *raw = extension.empty() ? name : name + "." + extension;
        return toUtf8(name, Charset::kJisX0201, "/") +
               (extension.empty() ? "" : "." + toUtf8(extension, Charset::kJisX0201, "/"));
    }

    void noteDeleted(const std::uint8_t* entry) {
        std::uint8_t copy[kEntrySize];
        std::copy(entry, entry + kEntrySize, copy);
        // Deleting overwrote the first character with 0x00, so it is lost and shown as '?'. The
        // change is made on a local copy since the entry itself is const.
        copy[0] = '?';
        std::string raw;
        const std::string path = nameOf(copy, &raw);
        if (trimmed(entry + 1, kNameLength - 1).find_first_not_of('\0') == std::string::npos) {
            return;  // never used
        }
        // The writer's freeChain turns a deleted file's links into 0xFF, so the first cluster in
        // the entry is all that is left of its chain. The first callback tells whether a cluster
        // is still free or has been taken again.
        volume->deleted.push_back(deletedEntry(
            *volume->disk, path, -1, entry[kClusterOffset], 0, layout.clusters - 1,
            layout.clusterSectors,
            [this](std::int64_t cluster) { return linkOf(cluster).kind == Link::kFree; },
            [this](std::int64_t cluster) { return firstSectorOf(cluster); }));
    }

    // Faults in an entry don't drop the file: odd attribute bits become a finding of the volume, a
    // bad chain a problem of the file, and the entry is listed either way.
    FileEntry entryOf(const std::uint8_t* entry) {
        LogicalDisk& disk = *volume->disk;
        FileEntry file;
        std::string raw;
        file.path = nameOf(entry, &raw);
        file.hostPath = {hostName(raw, Charset::kJisX0201)};
        // Name and extension are adjacent, so nine bytes from the start cover both, padding
        // included.
        file.nameHex = hexBytes(entry, kNameLength + kExtensionLength);
        const std::uint8_t attribute = entry[kAttributeOffset];
        if ((attribute & ~kKnownAttributes) != 0) {
            volume->findings.push_back(volumeFinding(Severity::kWarning, "bad-entry",
                                                     file.path + ": attribute " +
                                                         hexByte(attribute) +
                                                         " has bits N88-BASIC does not use"));
        }
        // The BASIC bit is tested first and wins if both type bits are set. With neither the file
        // is ASCII, the one type whose size is looked for in its content.
        file.type = (attribute & kBasic) != 0         ? "bas"
                    : (attribute & kMachineCode) != 0 ? "bin"
                                                      : "asc";
        file.isText = file.type == "asc";
        const std::pair<std::uint8_t, const char*> names[] = {
            {kReadOnly, "read-only"}, {kProtected, "protected"}, {kVerify, "verify"}};
        for (const auto& [bit, word] : names) {
            if ((attribute & bit) != 0) {
                file.attributes.push_back(word);
            }
        }
        file.firstCluster = entry[kClusterOffset];
        const Chain chain = walk(file.firstCluster);
        if (chain.problem.code[0] != '\0') {
            file.problems.push_back(chain.problem);
        }
        file.clusters = chain.clusters;
        file.sectors = chainSectors(chain, layout.clusterSectors, [this](std::int64_t cluster) {
            return firstSectorOf(cluster);
        });
        // Stays -1 unless a text has an end marker. The marker counts as part of the file: found
        // at offset 299, it gives a size of 300.
        std::int64_t size = -1;
        file.sizeRule = "used-sectors";
        if (file.isText) {
            const std::int64_t end = textEnd(disk, file.sectors);
            if (end >= 0) {
                size = end + 1;
                file.sizeRule = "end-marker";
            }
        }
        finishEntry(disk, size, file);
        // Without a marker the size is whole sectors, so 11 sectors of 256 bytes give 2816. A text
        // that fills its last sector ends here too, as put writes no marker for it.
        file.size =
            size >= 0 ? size : static_cast<std::int64_t>(file.sectors.size()) * disk.sectorSize();
        return file;
    }

    // Refers to a row of kLayouts, which lasts as long as the program. It is declared before
    // budget because budget's initializer reads it.
    const Layout& layout;
    Volume* volume;
    std::vector<std::uint8_t> fat;
    ClusterBudget budget{layout.clusters};
    bool readDeleted = true;
};

}  // namespace

bool openN88Basic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                  std::string* reason) {
    const Layout& layout = layoutOfDisk(shape);
    // Everything is built in a local volume and moved out at the end, so the caller's volume is
    // left as it was when the FAT is refused.
    Volume read;
    read.family = "n88-basic";
    read.variant = layout.variant;
    read.charset = Charset::kJisX0201;
    read.clusterSize = layout.clusterSectors * layout.geometry.sectorSize();
    read.clusters = layout.clusters;
    read.disk = std::make_unique<LogicalDisk>(image, layout.geometry, shape.dataEnd);
    N88Reader reader(layout, &read);
    if (!reader.readFat(forced, reason)) {
        return false;
    }
    // Without readFiles the FAT is still read and checked, and the allocation and system areas are
    // still described; only the file list stays empty.
    if (shape.readFiles) {
        reader.readDirectory(shape.readDeleted);
    }
    reader.describeDisk();
    *volume = std::move(read);
    return true;
}

}  // namespace d88::fs
