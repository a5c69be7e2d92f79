// Writes D88 disks of this library's own making: one disk's header, track
// table and sector records from a geometry and a source of sector data.
//
// Allocation: a buffer of one track's records, std::vector, and what the
// caller's std::function objects hold. Nothing here prints or opens a file:
// the bytes go to the caller's sink.
#pragma once

#include <d88/flat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d88 {

// The media type byte of a disk header.
constexpr std::uint8_t kMedia2D = 0x00;
constexpr std::uint8_t kMedia2DD = 0x10;
constexpr std::uint8_t kMedia2HD = 0x20;
constexpr std::uint8_t kMedia1D = 0x30;
constexpr std::uint8_t kMedia1DD = 0x40;

// One disk to write. Every track of the geometry holds its sectors in R
// order, R1 to S, each record with the track's own C and H, N of the
// geometry, the sector count of the track, MFM unless singleDensity, not
// deleted, status 0, reserved bytes 0 and 128 << N bytes of data. Track
// 2c + h holds cylinder c, head h, whatever the media.
struct DiskToWrite {
    Geometry geometry;
    std::string name;  // at most 16 bytes; NUL-terminated in the header
    std::uint8_t mediaType = kMedia2D;
    bool singleDensity = false;
    bool writeProtected = false;
};

// Fills dest with the sectorSize() bytes of sector r (from 1) of cylinder c,
// head h; false to stop the writing.
using SectorSource =
    std::function<bool(std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest)>;
// Takes the next bytes of the disk, good only during the call; false to stop.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t length)>;

// One record written as it is given: any ID, the header's attribute bytes
// and data of any length up to 65,535 bytes.
struct RecordToWrite {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 0;
    std::uint8_t density = kDensityDouble;
    std::uint8_t deletedMark = 0;
    std::uint8_t status = kStatusNormal;
    std::vector<std::uint8_t> data;
};

// The records of cylinder, head in the order they lie; no records is a
// track left out of the track table.
struct TrackToWrite {
    std::int32_t cylinder = 0;
    std::int32_t head = 0;
    std::vector<RecordToWrite> records;
};

// The bytes of the disk of a geometry: the header and every record.
std::int64_t diskImageSize(const Geometry& geometry);

// Hands the disk's bytes to sink in file order, asking source for each
// sector in flat order (cylinder, head, sector). False when it can be no
// disk (a geometry out of parseGeometry's range, a name over 16 bytes) or
// when source or sink returned false. Several disks written to one sink one
// after another make a multi-disk image: each header's size leads to the next.
bool writeDisk(const DiskToWrite& disk, const SectorSource& source, const ByteSink& sink);
// Hands the disk's bytes to sink, the header and then each track in the
// order given, one track's records at a time; the disk's geometry and
// singleDensity are not used. False when it can be no disk: a name over 16
// bytes, a cylinder or head outside the track table, one track twice, more
// than 65,535 records in a track, data over 65,535 bytes, a disk over 4 GiB;
// or when sink returned false.
bool writeDisk(const DiskToWrite& disk, const std::vector<TrackToWrite>& tracks,
               const ByteSink& sink);

// The layout that a flat image of size bytes names, when it names one:
// 327,680 40x2x16x256 (2D), 655,360 80x2x16x256 (2DD), 737,280 80x2x9x512
// (2DD), 1,228,800 80x2x15x512 (2HD), 1,261,568 77x2x8x1024 (2HD),
// 1,474,560 80x2x18x512 (2HD), 1,025,024 77x2x26x256 (2HD), 163,840
// 40x1x16x256 (1D). False for any other size.
bool layoutOfFlatSize(std::int64_t size, Geometry* geometry);
// The media byte of a geometry that is one of those layouts; false for any
// other geometry.
bool mediaOfLayout(const Geometry& geometry, std::uint8_t* mediaType);
// The media byte of "2D", "2DD", "2HD", "1D" or "1DD"; false for anything else.
bool parseMediaName(const char* text, std::uint8_t* mediaType);

}  // namespace d88
