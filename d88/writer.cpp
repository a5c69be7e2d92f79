// Writing a D88 disk: its header, its track table and its records.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/writer.h>

#include <cstring>
#include <vector>

namespace d88 {

namespace {

// One row serves two searches: layoutOfFlatSize goes from size to geometry, mediaOfLayout from
// geometry to media type. The size is the product of the geometry, as 77 x 2 x 8 x 1024 = 1261568,
// and both size and geometry must stay unique, since the first match wins.
struct FlatLayout {
    std::int64_t size;
    Geometry geometry;
    std::uint8_t mediaType;
};

// The sizes of the flat images that name one layout. 655,360 bytes could
// also be 80x1x16x512, but 2DD is what such files hold.
const FlatLayout kFlatLayouts[] = {
    {327680, {40, 2, 16, 1}, kMedia2D},   {655360, {80, 2, 16, 1}, kMedia2DD},
    {737280, {80, 2, 9, 2}, kMedia2DD},   {1228800, {80, 2, 15, 2}, kMedia2HD},
    {1261568, {77, 2, 8, 3}, kMedia2HD},  {1474560, {80, 2, 18, 2}, kMedia2HD},
    {1025024, {77, 2, 26, 1}, kMedia2HD}, {163840, {40, 1, 16, 1}, kMedia1D},
};

// The types parseMediaName tries; one left out here can't be given by name.
const std::uint8_t kMediaTypes[] = {kMedia2D, kMedia2DD, kMedia2HD, kMedia1D, kMedia1DD};

// Low byte first: 0x1234 is stored as 34 12. Higher bits are dropped without notice, so callers
// must keep the value within 16 bits.
void putLe16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

void putLe32(std::uint8_t* bytes, std::uint32_t value) {
    putLe16(bytes, value & 0xFFFF);
    putLe16(bytes + 2, value >> 16);
}

// Must pass before the geometry is used to size the track buffer or to find places in the track
// table.
bool inRange(const Geometry& geometry) {
    return geometry.cylinders >= 1 && geometry.cylinders <= kMaxCylinders && geometry.heads >= 1 &&
           geometry.heads <= kMaxHeads && geometry.sectors >= 1 &&
           geometry.sectors <= kMaxSectors && geometry.sizeCode >= 0 &&
           geometry.sizeCode <= kMaxFlatSizeCode;
}

// Each sector's data has its own header before it: 16 sectors of 256 bytes take 16 x (16 + 256) =
// 4352 bytes.
std::int64_t trackBytes(const Geometry& geometry) {
    return static_cast<std::int64_t>(geometry.sectors) *
           (D88Image::kSectorHeaderSize + geometry.sectorSize());
}

}  // namespace

// For 40 cylinders, 2 heads and 4352 bytes a track this is 688 + 80 x 4352 = 348848. The geometry
// is not checked here.
std::int64_t diskImageSize(const Geometry& geometry) {
    return D88Image::kDiskHeaderSize +
           static_cast<std::int64_t>(geometry.cylinders) * geometry.heads * trackBytes(geometry);
}

// Each track has the same size, so the whole header can be made before any sector is asked for.
// The source is then called once a sector, by cylinder, head and R. When it or the sink fails, the
// sink has already taken the header and the tracks before.
bool writeDisk(const DiskToWrite& disk, const SectorSource& source, const ByteSink& sink) {
    const Geometry& geometry = disk.geometry;
    if (!inRange(geometry) || disk.name.size() > D88Image::kDiskNameLength) {
        return false;
    }
    // Zeroed, so a short name is padded with NULs and a table entry not filled in reads as no
    // track.
    std::uint8_t header[D88Image::kDiskHeaderSize] = {};
    std::memcpy(header, disk.name.data(), disk.name.size());
    header[D88Image::kWriteProtectOffset] = disk.writeProtected ? kWriteProtected : 0;
    header[D88Image::kMediaTypeOffset] = disk.mediaType;
    putLe32(header + D88Image::kDiskSizeOffset,
            static_cast<std::uint32_t>(diskImageSize(geometry)));
    std::int64_t offset = D88Image::kDiskHeaderSize;
    for (std::int32_t c = 0; c < geometry.cylinders; ++c) {
        for (std::int32_t h = 0; h < geometry.heads; ++h) {
            // Two entries belong to each cylinder even on a one-sided disk: there cylinder 1 goes
            // to entry 2, and the odd entries stay 0. With 4352-byte tracks the offsets run 688,
            // 5040, 9392.
            putLe32(header + D88Image::kTrackTableOffset + D88Image::kTrackEntrySize * (2 * c + h),
                    static_cast<std::uint32_t>(offset));
            offset += trackBytes(geometry);
        }
    }
    if (!sink(header, sizeof header)) {
        return false;
    }
    const std::size_t recordSize =
        static_cast<std::size_t>(D88Image::kSectorHeaderSize + geometry.sectorSize());
    // One track's buffer, used again for each track.
    std::vector<std::uint8_t> track(recordSize * static_cast<std::size_t>(geometry.sectors));
    for (std::int32_t c = 0; c < geometry.cylinders; ++c) {
        for (std::int32_t h = 0; h < geometry.heads; ++h) {
            for (std::int32_t r = 1; r <= geometry.sectors; ++r) {
                std::uint8_t* record = track.data() + recordSize * static_cast<std::size_t>(r - 1);
                // Fields not set below, such as the deleted mark and the status, are written as 0.
                std::memset(record, 0, D88Image::kSectorHeaderSize);
                record[0] = static_cast<std::uint8_t>(c);
                record[1] = static_cast<std::uint8_t>(h);
                record[2] = static_cast<std::uint8_t>(r);
                record[3] = static_cast<std::uint8_t>(geometry.sizeCode);
                putLe16(record + D88Image::kSectorCountOffset,
                        static_cast<std::uint32_t>(geometry.sectors));
                record[D88Image::kDensityOffset] =
                    disk.singleDensity ? kDensitySingle : kDensityDouble;
                putLe16(record + D88Image::kDataSizeOffset,
                        static_cast<std::uint32_t>(geometry.sectorSize()));
                // The source writes straight into the record and must fill the whole sector: bytes
                // it leaves alone keep what the track before had there.
                if (!source(c, h, r, record + D88Image::kSectorHeaderSize)) {
                    return false;
                }
            }
            if (!sink(track.data(), track.size())) {
                return false;
            }
        }
    }
    return true;
}

// Goes over the tracks twice: first to check them and work out the offsets, then to send the
// records. Everything but a failing sink is refused before the first byte is sent.
bool writeDisk(const DiskToWrite& disk, const std::vector<TrackToWrite>& tracks,
               const ByteSink& sink) {
    if (disk.name.size() > D88Image::kDiskNameLength) {
        return false;
    }
    std::uint8_t header[D88Image::kDiskHeaderSize] = {};
    std::memcpy(header, disk.name.data(), disk.name.size());
    header[D88Image::kWriteProtectOffset] = disk.writeProtected ? kWriteProtected : 0;
    header[D88Image::kMediaTypeOffset] = disk.mediaType;
    // The limits of the header fields: 16 bits for a record's data size, 32 bits for track offsets
    // and the disk size.
    constexpr std::int64_t kMaxDataSize = 0xFFFF;
    constexpr std::int64_t kMaxDiskSize = 0xFFFFFFFF;
    std::int64_t offset = D88Image::kDiskHeaderSize;
    for (const TrackToWrite& track : tracks) {
        // Keeps the entry's place inside the track table, which is written through a raw pointer
        // below.
        if (track.cylinder < 0 || track.cylinder >= kMaxCylinders || track.head < 0 ||
            track.head >= kMaxHeads ||
            track.records.size() > static_cast<std::size_t>(D88Image::kMaxSectorsPerTrack)) {
            return false;
        }
        // A track without records keeps entry 0 and takes no space.
        if (track.records.empty()) {
            continue;
        }
        std::uint8_t* entry = header + D88Image::kTrackTableOffset +
                              D88Image::kTrackEntrySize * (kMaxHeads * track.cylinder + track.head);
        // An entry already filled means the same cylinder and head came twice. Offsets start after
        // the header and so are never 0, which makes 0 a sure sign of a free entry.
        if (readLe32(entry) != 0) {
            return false;
        }
        putLe32(entry, static_cast<std::uint32_t>(offset));
        for (const RecordToWrite& record : track.records) {
            if (static_cast<std::int64_t>(record.data.size()) > kMaxDataSize) {
                return false;
            }
            offset += D88Image::kSectorHeaderSize + static_cast<std::int64_t>(record.data.size());
        }
        // Tested after each track, so the offset stored for the next one always fits its 32 bits.
        if (offset > kMaxDiskSize) {
            return false;
        }
    }
    // After the last track the offset is also the size of the whole disk.
    putLe32(header + D88Image::kDiskSizeOffset, static_cast<std::uint32_t>(offset));
    if (!sink(header, sizeof header)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // Must keep the order of the first pass: offsets were given in the order of the list, whatever
    // the cylinders and heads are.
    for (const TrackToWrite& track : tracks) {
        bytes.clear();
        for (const RecordToWrite& record : track.records) {
            // The four ID bytes are written as given, and need not match the track's place; the
            // bytes not named start at 0.
            std::uint8_t recordHeader[D88Image::kSectorHeaderSize] = {record.c, record.h, record.r,
                                                                      record.n};
            putLe16(recordHeader + D88Image::kSectorCountOffset,
                    static_cast<std::uint32_t>(track.records.size()));
            recordHeader[D88Image::kDensityOffset] = record.density;
            recordHeader[D88Image::kDeletedMarkOffset] = record.deletedMark;
            recordHeader[D88Image::kStatusOffset] = record.status;
            // The size comes from the data held, not from N, so a record may be longer or shorter
            // than its N says.
            putLe16(recordHeader + D88Image::kDataSizeOffset,
                    static_cast<std::uint32_t>(record.data.size()));
            bytes.insert(bytes.end(), recordHeader, recordHeader + sizeof recordHeader);
            bytes.insert(bytes.end(), record.data.begin(), record.data.end());
        }
        // An empty track sends nothing, in step with the first pass, which gave it no offset.
        if (!bytes.empty() && !sink(bytes.data(), bytes.size())) {
            return false;
        }
    }
    return true;
}

// Only an exact size matches; on false *geometry is left as it was.
bool layoutOfFlatSize(std::int64_t size, Geometry* geometry) {
    for (const FlatLayout& layout : kFlatLayouts) {
        if (layout.size == size) {
            *geometry = layout.geometry;
            return true;
        }
    }
    return false;
}

bool mediaOfLayout(const Geometry& geometry, std::uint8_t* mediaType) {
    for (const FlatLayout& layout : kFlatLayouts) {
        const Geometry& known = layout.geometry;
        // All four numbers must agree: 80 x 2 x 16 with size code 1 is 2DD, but 80 x 2 x 15 with
        // code 2 is 2HD.
        if (known.cylinders == geometry.cylinders && known.heads == geometry.heads &&
            known.sectors == geometry.sectors && known.sizeCode == geometry.sizeCode) {
            *mediaType = layout.mediaType;
            return true;
        }
    }
    return false;
}

// Compares with the names mediaName gives, case included, so the spelling read here is the one
// shown elsewhere.
bool parseMediaName(const char* text, std::uint8_t* mediaType) {
    for (const std::uint8_t type : kMediaTypes) {
        if (std::strcmp(text, mediaName(type)) == 0) {
            *mediaType = type;
            return true;
        }
    }
    return false;
}

}  // namespace d88
