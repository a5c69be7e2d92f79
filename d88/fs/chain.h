// What the families share inside the file-system layer: walking a chain of
// clusters, bounded and with each problem named, and finishing an entry.
#pragma once

#include <d88/fs/file_system.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d88::fs {

// What the table says of a cluster.
struct Link {
    enum Kind { kNext, kLast, kFree, kReserved } kind = kFree;
    std::int64_t next = 0;         // kNext: the next cluster, not yet checked
    std::int32_t usedSectors = 0;  // kLast: the sectors used of it, 0 for all
};

struct Chain {
    std::vector<std::int64_t> clusters;
    std::int32_t lastUsedSectors = 0;  // of the last cluster, 0 for all
    bool ended = false;                // reached a last-cluster mark
    ChainProblem problem;              // code "" when none
};

// How many clusters the chains of one volume may list in all. Files that
// share no cluster list each at most once; past a few times the disk's
// clusters, files must share them, so that a disk of thousands of entries
// all naming one long chain costs time and memory in proportion to the
// disk, not to its entries times its clusters.
struct ClusterBudget {
    static constexpr std::int64_t kTimesTheDisk = 8;
    explicit ClusterBudget(std::int64_t clusters) : left(kTimesTheDisk * clusters) {}
    std::int64_t left;
};

// How deep a walk goes below the root. An MS-DOS path holds at most 64
// characters, and each level takes at least two (a backslash and a name of
// one character): a directory deeper than that can't be named on its own DOS,
// and walking it would let paths, and so listings, grow with the square
// of the disk.
constexpr std::int32_t kMaxPathCharacters = 64;
constexpr std::int32_t kMaxDirectoryDepth = kMaxPathCharacters / 2;

// How a walk ends short of a last-cluster mark, and the problem it names.
enum class ChainEnd { kOutOfRange, kLoop, kFree, kReserved, kBudgetSpent };
ChainProblem chainProblem(ChainEnd end, std::int64_t cluster);

// Walks from first through linkOf, clusters numbered firstCluster to
// lastCluster. It ends at a last-cluster mark, or, as a problem, at a
// cluster out of range (chain-out-of-range), a free or reserved one
// (chain-broken) or one already walked (chain-loop): so it takes at most as
// many steps as there are clusters. It also ends, as cross-linked, when the
// budget is spent. A template, as are the other walks of every cluster
// below: a call through a std::function for each cost more than the question.
template <typename LinkOf>
Chain walkChain(std::int64_t first, std::int64_t firstCluster, std::int64_t lastCluster,
                const LinkOf& linkOf, ClusterBudget& budget) {
    Chain chain;
    const std::int64_t clusters = std::max<std::int64_t>(lastCluster - firstCluster + 1, 0);
    // Most chains are short: room for the first clusters saves growing the
    // list cluster by cluster, and no more is taken before it is walked.
    constexpr std::int64_t kFirstRoom = 16;
    chain.clusters.reserve(static_cast<std::size_t>(std::min(clusters, kFirstRoom)));
    std::vector<bool> walked(static_cast<std::size_t>(clusters), false);
    std::int64_t cluster = first;
    for (;;) {
        if (cluster < firstCluster || cluster > lastCluster) {
            chain.problem = chainProblem(ChainEnd::kOutOfRange, cluster);
            return chain;
        }
        const std::size_t slot = static_cast<std::size_t>(cluster - firstCluster);
        if (walked[slot]) {
            chain.problem = chainProblem(ChainEnd::kLoop, cluster);
            return chain;
        }
        const Link link = linkOf(cluster);
        if (link.kind == Link::kFree || link.kind == Link::kReserved) {
            chain.problem = chainProblem(
                link.kind == Link::kFree ? ChainEnd::kFree : ChainEnd::kReserved, cluster);
            return chain;
        }
        if (budget.left <= 0) {
            chain.problem = chainProblem(ChainEnd::kBudgetSpent, cluster);
            return chain;
        }
        --budget.left;
        walked[slot] = true;
        chain.clusters.push_back(cluster);
        if (link.kind == Link::kLast) {
            chain.lastUsedSectors = link.usedSectors;
            chain.ended = true;
            return chain;
        }
        cluster = link.next;
    }
}

// Keeps the sectors that hold size bytes (all of them when size is
// negative), notes size-beyond-chain when they hold fewer, and lists each
// sector that is not good in file.damaged.
void finishEntry(LogicalDisk& disk, std::int64_t size, FileEntry& file);

// The bytes with their padding spaces dropped.
std::string trimmed(const std::uint8_t* bytes, std::int32_t length);

// Where the first 0x1A of the sectors lies, counted from the first sector's
// first byte; -1 when there is none.
std::int64_t textEnd(LogicalDisk& disk, const std::vector<std::int64_t>& sectors);

// The sectors of a chain's clusters, firstSectorOf(cluster) giving where
// each begins (all of a cluster's sectors, or of the last one the mark's
// count).
template <typename FirstSectorOf>
std::vector<std::int64_t> chainSectors(const Chain& chain, std::int32_t clusterSectors,
                                       const FirstSectorOf& firstSectorOf) {
    std::vector<std::int64_t> sectors;
    sectors.reserve(chain.clusters.size() * static_cast<std::size_t>(std::max(clusterSectors, 0)));
    for (std::size_t i = 0; i < chain.clusters.size(); ++i) {
        const bool last = i + 1 == chain.clusters.size() && chain.ended;
        const std::int32_t used =
            last && chain.lastUsedSectors > 0 ? chain.lastUsedSectors : clusterSectors;
        const std::int64_t first = firstSectorOf(chain.clusters[i]);
        for (std::int32_t s = 0; s < used; ++s) {
            sectors.push_back(first + s);
        }
    }
    return sectors;
}

// A warning or error of the volume, as d88ls shapes them.
Finding volumeFinding(Severity severity, const char* code, std::string message);

// What a deleted entry of size bytes (-1 where it does not say) from
// cluster start would hold: as many clusters as its size needs (one when
// unknown), one after another, as the DOS allocates on an empty disk. It is
// recoverable when each is in range, free and read.
DeletedEntry deletedEntry(LogicalDisk& disk, std::string path, std::int64_t size,
                          std::int64_t start, std::int64_t firstCluster, std::int64_t lastCluster,
                          std::int32_t clusterSectors,
                          const std::function<bool(std::int64_t)>& isFree,
                          const std::function<std::int64_t(std::int64_t)>& firstSectorOf);

// The table's view of clusters first to last: which are a file's (next or
// last), from which the check finds lost ones, and how many are free.
// A template, as every cluster of the disk is asked: a call through a
// std::function for each cost more than the question.
template <typename LinkOf>
void describeAllocation(Volume& volume, std::int64_t first, std::int64_t last,
                        const LinkOf& linkOf) {
    volume.firstCluster = first;
    // Sized once and set by index: a push a cluster costs more than the
    // question it records.
    volume.allocated.assign(static_cast<std::size_t>(std::max<std::int64_t>(last - first + 1, 0)),
                            false);
    volume.freeClusters = 0;
    for (std::int64_t cluster = first; cluster <= last; ++cluster) {
        const Link::Kind kind = linkOf(cluster).kind;
        if (kind == Link::kNext || kind == Link::kLast) {
            volume.allocated[static_cast<std::size_t>(cluster - first)] = true;
        }
        volume.freeClusters += kind == Link::kFree ? 1 : 0;
    }
}

// A directory of fixed-size entries in consecutive sectors, read to its
// end: an unreadable sector is a finding, an entry whose first byte is
// unused is skipped, a deleted one goes to onDeleted and the rest to onEntry.
void readFlatDirectory(Volume& volume, std::int64_t firstSector, std::int32_t sectors,
                       std::int32_t entrySize, std::uint8_t unused, std::uint8_t deleted,
                       const std::function<void(const std::uint8_t*)>& onEntry,
                       const std::function<void(const std::uint8_t*)>& onDeleted);

// directory-unreadable for a directory sector that can't be read.
Finding unreadableDirectory(LogicalDisk& disk, std::int64_t lsn);

// A finding of the volume for each problem of each of its files, in
// d88ls's shape, the disk left for the caller to name.
void addFileFindings(Volume& volume);

}  // namespace d88::fs
