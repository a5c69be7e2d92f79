// The D88 image builder used by the tests, the fuzz corpus and the sample image.
#include "image_builder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
// 688 bytes: the table starts at 32 and 164 entries of 4 bytes take 656 more.
constexpr std::size_t kDiskHeaderSize = 0x2B0;
constexpr std::size_t kMediaTypeOffset = 0x1B;
constexpr std::size_t kDiskSizeOffset = 0x1C;
constexpr std::size_t kTrackTableOffset = 0x20;
constexpr std::size_t kSectorHeaderSize = 16;
}  // namespace

// Stores the low byte first, so 0x2B0 becomes B0 02 00 00. The four bytes must already exist in
// the vector, which is not grown here.
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

SectorRecord sectorRecord(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n,
                          Bytes data, std::int32_t sectorCount, std::int32_t dataSize) {
    SectorRecord record;
    record.c = c;
    record.h = h;
    record.r = r;
    record.n = n;
    record.data = std::move(data);
    record.sectorCount = sectorCount;
    record.dataSize = dataSize;
    return record;
}

// A negative sectorCount or dataSize is replaced by the true value; anything else goes into the
// header as given, cut to 16 bits. With 16 records of 256 bytes, bytes 4 and 5 are 10 00 and bytes
// 14 and 15 are 00 01.
Bytes recordBytes(const SectorRecord& record, std::int32_t recordsInTrack) {
    const std::uint32_t count =
        static_cast<std::uint32_t>(record.sectorCount < 0 ? recordsInTrack : record.sectorCount);
    const std::uint32_t size = static_cast<std::uint32_t>(
        record.dataSize < 0 ? static_cast<std::int32_t>(record.data.size()) : record.dataSize);
    // The length follows the real data, not dataSize, so a false size in the header does not move
    // the records after it.
    Bytes bytes(kSectorHeaderSize + record.data.size(), 0);
    bytes[0] = record.c;
    bytes[1] = record.h;
    bytes[2] = record.r;
    bytes[3] = record.n;
    bytes[4] = static_cast<std::uint8_t>(count);
    bytes[5] = static_cast<std::uint8_t>(count >> 8);
    bytes[6] = record.density;
    bytes[7] = record.deletedMark;
    bytes[8] = record.status;
    std::copy(std::begin(record.reserved), std::end(record.reserved), bytes.begin() + 9);
    bytes[14] = static_cast<std::uint8_t>(size);
    bytes[15] = static_cast<std::uint8_t>(size >> 8);
    std::copy(record.data.begin(), record.data.end(), bytes.begin() + kSectorHeaderSize);
    return bytes;
}

// Has to agree with the layout of recordBytes, hence data.size() and not dataSize. Three records
// of 256 bytes start at 0, 272 and 544.
std::vector<std::size_t> recordOffsets(const std::vector<SectorRecord>& records) {
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    for (const SectorRecord& record : records) {
        offsets.push_back(offset);
        offset += kSectorHeaderSize + record.data.size();
    }
    return offsets;
}

// The label must fit in 15 characters, since snprintf returns the full length even when it cuts
// the text. "C17 H1 R05 " has 11, so 256 bytes hold 23 whole labels and then "C17".
Bytes sectorData(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t size) {
    char label[16];
    const int labelLength = std::snprintf(label, sizeof label, "C%02d H%d R%02d ", c, h, r);
    Bytes data(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(label[i % static_cast<std::size_t>(labelLength)]);
    }
    return data;
}

// Both ends are included, and first > last gives an empty track. The sectorCount and dataSize of
// each record stay at -1, so recordBytes fills in the true values.
std::vector<SectorRecord> regularTrack(std::int32_t c, std::int32_t h, std::int32_t first,
                                       std::int32_t last, std::int32_t n) {
    std::vector<SectorRecord> records;
    for (std::int32_t r = first; r <= last; ++r) {
        SectorRecord record;
        record.c = static_cast<std::uint8_t>(c);
        record.h = static_cast<std::uint8_t>(h);
        record.r = static_cast<std::uint8_t>(r);
        record.n = static_cast<std::uint8_t>(n);
        record.data = sectorData(c, h, r, 128 << n);
        records.push_back(record);
    }
    return records;
}

DiskBuilder& DiskBuilder::name(const std::string& text) {
    // Resetting the field first clears the tail of a longer earlier name. A text of 17 bytes or
    // more leaves no terminating zero.
    nameField.assign(17, 0);
    for (std::size_t i = 0; i < text.size() && i < nameField.size(); ++i) {
        nameField[i] = static_cast<std::uint8_t>(text[i]);
    }
    return *this;
}

DiskBuilder& DiskBuilder::mediaType(std::uint8_t type) {
    media = type;
    return *this;
}

// The records are encoded at once, so later changes to the caller's vector have no effect. Adding
// an index twice keeps both tracks' bytes in the image, but the table entry points to the later
// one.
DiskBuilder& DiskBuilder::track(std::int32_t index, const std::vector<SectorRecord>& records) {
    Bytes bytes;
    for (const SectorRecord& record : records) {
        const Bytes one = recordBytes(record, static_cast<std::int32_t>(records.size()));
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    tracks.emplace_back(index, bytes);
    return *this;
}

DiskBuilder& DiskBuilder::trackOffset(std::int32_t index, std::uint32_t offset) {
    trackOffsetOverrides[index] = offset;
    return *this;
}

DiskBuilder& DiskBuilder::sizeField(std::uint32_t size) {
    // The flag is separate from the value so that a size of 0 can be forced too.
    hasSizeOverride = true;
    sizeOverride = size;
    return *this;
}

DiskBuilder& DiskBuilder::tableEntries(std::int32_t count) {
    entries = count;
    return *this;
}

DiskBuilder& DiskBuilder::headerByte(std::int32_t offset, std::uint8_t value) {
    headerOverrides[offset] = value;
    return *this;
}

// Builds the image afresh from the stored settings, so it can be called repeatedly. The order
// matters: layout first, then table overrides, padding, the size field and finally single header
// bytes, each step able to replace what came before.
Bytes DiskBuilder::bytes() const {
    // Track indexes, overridden ones included, must be below entries, or their table entry would
    // fall outside the table. With 160 entries the table ends at 32 + 640 = 672, and the first
    // track starts there.
    Bytes disk(kTrackTableOffset + 4 * static_cast<std::size_t>(entries), 0);
    std::copy(nameField.begin(), nameField.end(), disk.begin());
    disk[kMediaTypeOffset] = media;
    for (const auto& [index, trackBytes] : tracks) {
        // The size before the append is where this track will start, 688 for the first one after a
        // full table. Entries of tracks never added stay 0.
        putLe32(disk, kTrackTableOffset + 4 * static_cast<std::size_t>(index),
                static_cast<std::uint32_t>(disk.size()));
        disk.insert(disk.end(), trackBytes.begin(), trackBytes.end());
    }
    // Only the table entry changes; the track's bytes stay where they were laid out.
    for (const auto& [index, offset] : trackOffsetOverrides) {
        putLe32(disk, kTrackTableOffset + 4 * static_cast<std::size_t>(index), offset);
    }
    // A reader takes 688 bytes as the header, whatever the table's length.
    if (disk.size() < kDiskHeaderSize) {
        disk.resize(kDiskHeaderSize, 0);
    }
    // Taken after the padding, so the true size counts those zero bytes as well.
    putLe32(disk, kDiskSizeOffset,
            hasSizeOverride ? sizeOverride : static_cast<std::uint32_t>(disk.size()));
    // Applied last, so it can replace even the size field. Offsets must lie inside the image.
    for (const auto& [offset, value] : headerOverrides) {
        disk[static_cast<std::size_t>(offset)] = value;
    }
    return disk;
}

// Cylinder 39, head 1 lands at index 79, so entries 80 to 163 stay 0. The image has 688 + 80 * 16
// * 272 = 348848 bytes. The builder is returned unfinished, so a test can still change it before
// calling bytes().
DiskBuilder regular2dDisk() {
    DiskBuilder disk;
    disk.name("SAMPLE").mediaType(0x00);
    for (std::int32_t cylinder = 0; cylinder < 40; ++cylinder) {
        for (std::int32_t head = 0; head < 2; ++head) {
            disk.track(2 * cylinder + head, regularTrack(cylinder, head, 1, 16));
        }
    }
    return disk;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}
