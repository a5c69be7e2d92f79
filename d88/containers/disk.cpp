// The tracks-of-records model of a disk shared by every container.
#include <d88/containers/disk.h>

#include <algorithm>

namespace d88::containers {

namespace {
// 2D and 1D disks have 40 cylinders; drives step a little further.
constexpr std::int32_t kLargestLowCylinders = 42;
}  // namespace

bool isHighDensity(Media media) { return media == Media::k2HD; }

Media mediaOf(bool highDensity, std::int32_t cylinders, std::int32_t heads) {
    if (highDensity) {
        return Media::k2HD;
    }
    // 42 cylinders still make a 2D disk and 43 a 2DD one. Any head count other than 1 is taken as
    // two-sided.
    if (cylinders > kLargestLowCylinders) {
        return heads == 1 ? Media::k1DD : Media::k2DD;
    }
    return heads == 1 ? Media::k1D : Media::k2D;
}

bool LossCounts::any() const {
    return std::any_of(std::begin(counts), std::end(counts),
                       [](std::int64_t count) { return count > 0; });
}

// A new track goes to the end whatever its place, so callers filling out of order need sortTracks
// afterwards. Adding a track can move the others in memory, which makes references returned
// earlier invalid.
Track& trackAt(Disk& disk, std::int32_t cylinder, std::int32_t head) {
    for (Track& track : disk.tracks) {
        if (track.cylinder == cylinder && track.head == head) {
            return track;
        }
    }
    disk.tracks.push_back(Track{cylinder, head, {}});
    return disk.tracks.back();
}

void sortTracks(Disk& disk) {
    // The sort is stable, so tracks with the same cylinder and head keep their order.
    std::stable_sort(disk.tracks.begin(), disk.tracks.end(), [](const Track& a, const Track& b) {
        return a.cylinder != b.cylinder ? a.cylinder < b.cylinder : a.head < b.head;
    });
}

std::int32_t cylinderCount(const Disk& disk) {
    std::int32_t count = 0;
    for (const Track& track : disk.tracks) {
        // Cylinders count from 0, so a lone track at cylinder 39 gives 40; a disk with no tracks
        // gives 0.
        count = std::max(count, track.cylinder + 1);
    }
    return count;
}

std::int32_t headCount(const Disk& disk) {
    std::int32_t count = 1;
    for (const Track& track : disk.tracks) {
        count = std::max(count, track.head + 1);
    }
    return count;
}

}  // namespace d88::containers
