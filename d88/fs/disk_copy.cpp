// A disk held in memory for writing, and reading one from a logical disk.
#include <d88/fs/disk_copy.h>

#include <algorithm>

namespace d88::fs {

// Holds a disk as one buffer in LSN order, with a soundness flag beside it for each sector. Access
// to a sector's bytes goes through sector(), which works out the offset from the geometry, so
// geometry and bytes must be set together. A flat image gives a copy with every sector sound. A
// logical disk is judged sector by sector, and the list of data positions is kept in step with the
// flags.
std::int64_t DiskCopy::sectorCount() const {
    return static_cast<std::int64_t>(geometry.cylinders) * geometry.heads * geometry.sectors;
}

std::int32_t DiskCopy::sectorSize() const { return geometry.sectorSize(); }

std::uint8_t* DiskCopy::sector(std::int64_t lsn) {
    // The buffer is tested as well as the geometry, since a copy that is still being filled holds
    // fewer bytes than its geometry calls for.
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
    return lsn >= 0 && lsn < static_cast<std::int64_t>(sound.size()) &&
           sound[static_cast<std::size_t>(lsn)] != 0;
}

DiskCopy diskCopyOfFlat(const Geometry& geometry, const std::vector<std::uint8_t>& flat) {
    DiskCopy copy;
    copy.geometry = geometry;
    copy.bytes.assign(static_cast<std::size_t>(geometry.imageSize()), 0);
    // The smaller size bounds the copy, so an image longer than the geometry loses its tail.
    std::copy_n(flat.begin(), std::min(flat.size(), copy.bytes.size()), copy.bytes.begin());
    copy.sound.assign(static_cast<std::size_t>(copy.sectorCount()), 1);
    return copy;
}

bool readDiskCopy(LogicalDisk& disk, DiskCopy* copy, std::vector<std::int64_t>* dataPositions) {
    return readDiskCopy(disk, nullptr, 0, copy, dataPositions);
}

bool readDiskCopy(LogicalDisk& disk, const std::uint8_t* file, std::int64_t fileSize,
                  DiskCopy* copy, std::vector<std::int64_t>* dataPositions) {
    copy->geometry = disk.geometry();
    const std::int64_t sectorSize = disk.sectorSize();
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(sectorSize));
    // Sector by sector onto the end: zeros first would write every byte twice.
    copy->bytes.clear();
    copy->bytes.reserve(static_cast<std::size_t>(disk.geometry().imageSize()));
    copy->sound.assign(static_cast<std::size_t>(disk.sectorCount()), 0);
    disk.dataPositions(dataPositions);
    const std::int64_t sectors = disk.sectorCount();
    std::int64_t* positions = dataPositions->data();
    std::uint8_t* sound = copy->sound.data();
    // The last offset where a whole sector still fits: 1,000 bytes and 256-byte sectors give 744.
    // A file shorter than a sector gives a negative value, which no position passes.
    const std::int64_t lastStart = fileSize - sectorSize;
    for (std::int64_t lsn = 0; lsn < sectors; ++lsn) {
        const std::int64_t position = positions[lsn];
        if (file != nullptr && position >= 0 && position <= lastStart) {
            copy->bytes.insert(copy->bytes.end(), file + position, file + position + sectorSize);
            sound[lsn] = 1;
            continue;
        }
        // A read that comes up short leaves even a good sector unsound.
        const bool read = disk.read(lsn, sector.data()) == SectorState::kGood && file == nullptr;
        // Appended even when the read failed, as a gap would shift every later LSN away from its
        // offset.
        copy->bytes.insert(copy->bytes.end(), sector.begin(), sector.end());
        sound[lsn] = read ? 1 : 0;
        if (!read) {
            positions[lsn] = -1;
        }
    }
    return !disk.hadReadError();
}

}  // namespace d88::fs
