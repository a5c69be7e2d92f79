// Builds D88 image bytes in code, so that each test shows exactly the bytes
// that matter: disks, their track tables and the sector records of a track.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// One sector record. A sectorCount or dataSize of -1 means "what is true":
// the number of records in the track, and the size of data.
struct SectorRecord {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 1;
    Bytes data;
    std::int32_t sectorCount = -1;
    std::int32_t dataSize = -1;
    // Header bytes 6 to 13: density, deleted mark, FDC status, reserved.
    std::uint8_t density = 0;
    std::uint8_t deletedMark = 0;
    std::uint8_t status = 0;
    std::uint8_t reserved[5] = {};
};

SectorRecord sectorRecord(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n,
                          Bytes data, std::int32_t sectorCount = -1, std::int32_t dataSize = -1);

// The 16-byte header and the data of one record, as they stand in the file.
Bytes recordBytes(const SectorRecord& record, std::int32_t recordsInTrack);

// Where each record of a track built from records starts, counted from the
// track's first byte.
std::vector<std::size_t> recordOffsets(const std::vector<SectorRecord>& records);

// Data that names its sector: "C17 H1 R05 " repeated over size bytes, so a
// wrong or misplaced sector shows in a dump.
Bytes sectorData(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t size);

// Sectors first..last of one track, all with size code n and 128 << n bytes.
std::vector<SectorRecord> regularTrack(std::int32_t c, std::int32_t h, std::int32_t first,
                                       std::int32_t last, std::int32_t n = 1);

class DiskBuilder {
public:
    // The name field is 17 bytes; a longer text is cut to them.
    DiskBuilder& name(const std::string& text);
    DiskBuilder& mediaType(std::uint8_t type);
    // Tracks are laid out after the header in the order they are added.
    DiskBuilder& track(std::int32_t index, const std::vector<SectorRecord>& records);
    // Replaces a track table entry or the disk size field with a raw value.
    DiskBuilder& trackOffset(std::int32_t index, std::uint32_t offset);
    DiskBuilder& sizeField(std::uint32_t size);
    // Writes a table of fewer entries, as some tools do: the first track then
    // starts right after them, inside the 688 bytes a reader takes as header.
    DiskBuilder& tableEntries(std::int32_t entries);
    // Overwrites header bytes, for fields the builder does not name.
    DiskBuilder& headerByte(std::int32_t offset, std::uint8_t value);

    Bytes bytes() const;

private:
    Bytes nameField = Bytes(17, 0);
    std::uint8_t media = 0;
    std::int32_t entries = 164;
    std::vector<std::pair<std::int32_t, Bytes>> tracks;
    std::map<std::int32_t, std::uint32_t> trackOffsetOverrides;
    bool hasSizeOverride = false;
    std::uint32_t sizeOverride = 0;
    std::map<std::int32_t, std::uint8_t> headerOverrides;
};

// A 2D disk as the tool expects it: cylinders 0..39, heads 0 and 1,
// sectors 1..16 of 256 bytes each, in track order.
DiskBuilder regular2dDisk();

void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
Bytes concat(const std::vector<Bytes>& parts);

// Writes bytes to path; returns false on failure.
bool writeFile(const std::string& path, const Bytes& bytes);
