// One disk of an image held in memory.
#include <d88/fs/disk_copy.h>

#include <algorithm>

namespace d88::fs {

std::int64_t DiskCopy::sectorCount() const {
    return static_cast<std::int64_t>(geometry.cylinders) * geometry.heads * geometry.sectors;
}

std::int32_t DiskCopy::sectorSize() const { return geometry.sectorSize(); }

std::uint8_t* DiskCopy::sector(std::int64_t lsn) {
    if (lsn < 0 || lsn >= sectorCount() ||
        static_cast<std::size_t>((lsn + 1) * sectorSize()) > bytes.size()) {
        return nullptr;
    }
    return bytes.data() + static_cast<std::size_t>(lsn * sectorSize());
}

const std::uint8_t* DiskCopy::sector(std::int64_t lsn) const {
    return const_cast<DiskCopy*>(this)->sector(lsn);
}

bool DiskCopy::isSound(std::int64_t lsn) const {
    return lsn >= 0 && lsn < sectorCount() && static_cast<std::size_t>(lsn) < sound.size() &&
           sound[static_cast<std::size_t>(lsn)];
}

DiskCopy diskCopyOfFlat(const Geometry& geometry, const std::vector<std::uint8_t>& flat) {
    DiskCopy disk;
    disk.geometry = geometry;
    disk.bytes.assign(static_cast<std::size_t>(geometry.imageSize()), 0);
    std::copy_n(flat.begin(), std::min(flat.size(), disk.bytes.size()), disk.bytes.begin());
    disk.sound.assign(static_cast<std::size_t>(disk.sectorCount()), true);
    return disk;
}

}  // namespace d88::fs
