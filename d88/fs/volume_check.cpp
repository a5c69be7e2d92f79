// The check of a volume, from what its family's unit read.
#include <d88/fs/volume_check.h>
#include <d88/text.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

namespace d88::fs {
namespace {

// How many cluster numbers a finding names before it counts the rest.
constexpr std::size_t kClustersNamed = 8;

std::string clusterList(const std::vector<std::int64_t>& clusters) {
    // Appended piece by piece: a string made for each number and its comma
    // cost more than the check's other work on a disk of many files.
    std::string text;
    // Room for the numbers named and the count of the rest.
    text.reserve(kClustersNamed * 8 + 24);
    for (std::size_t i = 0; i < clusters.size() && i < kClustersNamed; ++i) {
        if (i != 0) {
            text += ", ";
        }
        text += std::to_string(clusters[i]);
    }
    if (clusters.size() > kClustersNamed) {
        text += " and " + std::to_string(clusters.size() - kClustersNamed) + " more";
    }
    return text;
}

Finding finding(Severity severity, const char* code, std::string message) {
    Finding made;
    made.severity = severity;
    made.code = code;
    made.message = std::move(message);
    return made;
}

// Each pair of files that share clusters, once, with the clusters they
// share; and each file that lists a cluster more than once, which a chain
// walk stops at as a loop but a list of blocks (CP/M's extents) can hold.
void addCrossLinks(const Volume& volume, std::vector<Finding>& findings) {
    // Sorted lists rather than maps: a disk of many files and no damage,
    // the common case, then costs one sort and no allocation per cluster.
    struct Use {
        std::int64_t cluster;
        std::size_t file;
        std::size_t order;  // of the walk through every file's clusters
    };
    std::vector<Use> uses;
    for (std::size_t i = 0; i < volume.files.size(); ++i) {
        for (const std::int64_t cluster : volume.files[i].clusters) {
            uses.push_back({cluster, i, uses.size()});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
        return std::tie(a.cluster, a.order) < std::tie(b.cluster, b.order);
    });
    struct Shared {
        std::size_t owner, file, order;
        std::int64_t cluster;
    };
    std::vector<Shared> sharing;
    for (std::size_t first = 0, end = 0; first < uses.size(); first = end) {
        end = first + 1;
        while (end < uses.size() && uses[end].cluster == uses[first].cluster) {
            ++end;
        }
        // A cluster listed three times by one pair is named once.
        std::set<std::size_t> named;
        for (std::size_t at = first + 1; at < end; ++at) {
            if (named.insert(uses[at].file).second) {
                sharing.push_back(
                    {uses[first].file, uses[at].file, uses[at].order, uses[first].cluster});
            }
        }
    }
    std::sort(sharing.begin(), sharing.end(), [](const Shared& a, const Shared& b) {
        return std::tie(a.owner, a.file, a.order) < std::tie(b.owner, b.file, b.order);
    });
    for (std::size_t first = 0, end = 0; first < sharing.size(); first = end) {
        std::vector<std::int64_t> clusters;
        for (end = first; end < sharing.size() && sharing[end].owner == sharing[first].owner &&
                          sharing[end].file == sharing[first].file;
             ++end) {
            clusters.push_back(sharing[end].cluster);
        }
        const std::size_t owner = sharing[first].owner;
        const std::size_t file = sharing[first].file;
        const std::string count =
            counted(static_cast<std::int64_t>(clusters.size()), "cluster", "clusters");
        findings.push_back(finding(Severity::kError, "cross-linked",
                                   owner == file ? volume.files[owner].path + " lists " + count +
                                                       " more than once: " + clusterList(clusters)
                                                 : volume.files[owner].path + " and " +
                                                       volume.files[file].path + " share " + count +
                                                       ": " + clusterList(clusters)));
    }
}

// A file on sectors that were not read, or read with an FDC status of no
// known meaning: either way its bytes may not be what was written, which
// ls, get and cat count as damage too.
void addDamagedFiles(const Volume& volume, std::vector<Finding>& findings) {
    for (const FileEntry& file : volume.files) {
        for (const auto& [flag, words] :
             {std::pair{&SectorDamage::unread, "unreadable"},
              std::pair{&SectorDamage::doubtful, "read but doubtful"}}) {
            std::string sectors;
            std::int32_t count = 0;
            for (const SectorDamage& damage : file.damaged) {
                if (damage.*flag) {
                    if (count < static_cast<std::int32_t>(kClustersNamed)) {
                        sectors += (count == 0 ? "" : ", ") + addressText(damage.address) + " (" +
                                   damage.reason + ")";
                    }
                    ++count;
                }
            }
            if (count > 0) {
                findings.push_back(finding(Severity::kError, "file-on-damaged-sector",
                                           file.path + ": " + counted(count, "sector", "sectors") +
                                               " of " + std::to_string(file.sectors.size()) + " " +
                                               words + ": " + sectors));
            }
        }
    }
}

// A boot program that the disk can't hold whole, or that lies over a
// file: the IPL would load what is not there, or a file would be loaded as
// the program.
void addBootProgram(const Volume& volume, std::vector<Finding>& findings) {
    if (!volume.bootProgram) {
        return;
    }
    const BootProgram& boot = *volume.bootProgram;
    if (boot.sectorsBeyondDisk > 0) {
        findings.push_back(finding(Severity::kError, "boot-beyond-disk",
                                   boot.file.path + ": " +
                                       counted(boot.sectorsBeyondDisk, "sector", "sectors") +
                                       " of it lie past the disk's end"));
    }
    const std::set<std::int64_t> own(boot.file.clusters.begin(), boot.file.clusters.end());
    for (const FileEntry& file : volume.files) {
        std::vector<std::int64_t> shared;
        for (const std::int64_t cluster : file.clusters) {
            if (own.count(cluster) != 0) {
                shared.push_back(cluster);
            }
        }
        if (!shared.empty()) {
            findings.push_back(finding(
                Severity::kError, "boot-over-file",
                boot.file.path + " lies over " + file.path + ": " +
                    counted(static_cast<std::int64_t>(shared.size()), "cluster", "clusters") +
                    ", " + clusterList(shared)));
        }
    }
}

void addLostClusters(const Volume& volume, std::vector<Finding>& findings) {
    // Bytes, not bits: every cluster of the disk is asked once more below.
    std::vector<std::uint8_t> reached(volume.allocated.size(), 0);
    std::vector<const FileEntry*> holders;
    for (const FileEntry& file : volume.files) {
        holders.push_back(&file);
    }
    // The FAT holds the boot program's clusters as a file's.
    if (volume.bootProgram) {
        holders.push_back(&volume.bootProgram->file);
    }
    for (const FileEntry* file : holders) {
        for (const std::int64_t cluster : file->clusters) {
            const std::int64_t slot = cluster - volume.firstCluster;
            if (slot >= 0 && slot < static_cast<std::int64_t>(reached.size())) {
                reached[static_cast<std::size_t>(slot)] = 1;
            }
        }
    }
    std::vector<std::int64_t> lost;
    std::size_t i = 0;
    for (const bool allocated : volume.allocated) {
        if (allocated && reached[i] == 0) {
            lost.push_back(volume.firstCluster + static_cast<std::int64_t>(i));
        }
        ++i;
    }
    if (!lost.empty()) {
        findings.push_back(
            finding(Severity::kWarning, "lost-clusters",
                    counted(static_cast<std::int64_t>(lost.size()), "cluster is", "clusters are") +
                        " allocated but no file reaches them: " + clusterList(lost)));
    }
}

void addRecoverable(const Volume& volume, std::vector<Finding>& findings) {
    for (const DeletedEntry& entry : volume.deleted) {
        if (entry.recoverable) {
            findings.push_back(
                finding(Severity::kWarning, "deleted-file-recoverable",
                        entry.path + " (deleted" +
                            (entry.size >= 0 ? ", " + counted(entry.size, "byte", "bytes") : "") +
                            "): its clusters " + clusterList(entry.clusters) +
                            " are still free and can be read"));
        }
    }
}

}  // namespace

std::vector<Finding> checkVolume(const Volume& volume, bool withRecoverable) {
    std::vector<Finding> findings = volume.findings;
    addCrossLinks(volume, findings);
    addDamagedFiles(volume, findings);
    addBootProgram(volume, findings);
    addLostClusters(volume, findings);
    if (withRecoverable) {
        addRecoverable(volume, findings);
    }
    return findings;
}

}  // namespace d88::fs
