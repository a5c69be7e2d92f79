// A disk of a D88 image as a flat sector image (.2d, .2hd, .img): every
// cylinder, head and sector number in order, each sector's bytes found by
// its full ID (or as the caller asks), with what could not be found filled
// and accounted for.
//
// Unlike the reader, this part allocates: the report's notes are a
// std::vector, the texts std::string, and the records of a track are listed
// into a buffer of this part's own. Nothing here prints or writes a file: the
// flat image goes to the caller's sink. Every function works on the disk
// selected in the reader.
#pragma once

#include <d88/d88_image.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d88 {

// The layout of a flat image. A Geometry of all zeros is no layout.
struct Geometry {
    std::int32_t cylinders = 0;
    std::int32_t heads = 0;
    std::int32_t sectors = 0;
    std::int32_t sizeCode = 0;  // N: each sector is 128 << N bytes

    std::int32_t sectorSize() const { return 128 << sizeCode; }
    std::int64_t imageSize() const {
        return static_cast<std::int64_t>(cylinders) * heads * sectors * sectorSize();
    }
};

// Track 2c + h holds cylinder c, head h, so 164 tracks give 82 cylinders;
// sector numbers are one byte; a record's data size is 16 bits.
constexpr std::int32_t kMaxCylinders = D88Image::kTrackCount / 2;
constexpr std::int32_t kMaxHeads = 2;
constexpr std::int32_t kMaxSectors = 255;
constexpr std::int32_t kMaxFlatSizeCode = 8;

// "CxHxSxSIZE", such as "40x2x16x256": cylinders 1 to 82, heads 1 or 2,
// sectors 1 to 255 and a size of 128 << N bytes for N 0 to 8. False, with
// *geometry unchanged, for anything else.
bool parseGeometry(const char* text, Geometry* geometry);
// "40 cylinders, 2 heads, 16 sectors of 256 bytes".
std::string geometryText(const Geometry& geometry);

// How a sector of the flat image is found among its track's records.
enum class SectorMatch {
    kId,         // by its full ID, C, H, R and N, as readSector looks
    kRAndN,      // by R and N alone, whatever C and H say: disks (MZ-80K ones
                 // among them) whose second side's IDs say H0
    kFileOrder,  // the track's records in the order they lie, the first for
                 // sector 1, whatever their IDs
};

// The records the search finds for sectors 1 to S of cylinder c, head h,
// from a track's records in file order: as readSector looks, the first of
// each ID, and none after a record whose count is 0; by match, the first
// of each R and N instead, or the first S records as they lie, where a
// count of 0 ends nothing. recordOfSector[r] is the index of sector r's record, -1 for none;
// it holds geometry.sectors + 1 entries. One walk for the whole track, where
// a search per sector would walk it S times.
void findSectors(const SectorHeader* records, std::int32_t count, std::int32_t c, std::int32_t h,
                 const Geometry& geometry, std::int32_t* recordOfSector,
                 SectorMatch match = SectorMatch::kId);

// The same search as a walk, for a caller that keeps what it finds in its
// own form: found(r, i) for each sector r whose record i the search finds,
// in record order, where taken(r) tells whether r has its record already.
template <typename Taken, typename Found>
void forEachFoundSector(const SectorHeader* records, std::int32_t count, std::int32_t c,
                        std::int32_t h, const Geometry& geometry, SectorMatch match,
                        const Taken& taken, const Found& found) {
    // Held apart from geometry, which the caller's stores could otherwise
    // change as far as the compiler knows: it would read them for every
    // record.
    const std::int32_t sizeCode = geometry.sizeCode;
    const std::int32_t sectors = geometry.sectors;
    if (match == SectorMatch::kFileOrder) {
        for (std::int32_t i = 0; i < count && i < sectors; ++i) {
            found(i + 1, i);
        }
        return;
    }
    const bool anyTrackIds = match == SectorMatch::kRAndN;
    for (std::int32_t i = 0; i < count; ++i) {
        const SectorHeader& record = records[i];
        if (record.sectorCount == 0) {
            return;
        }
        if ((anyTrackIds || (record.c == c && record.h == h)) && record.n == sizeCode &&
            record.r >= 1 && record.r <= sectors && !taken(record.r)) {
            found(record.r, i);
        }
    }
}

// How much larger than its disk the flat image of an inferred geometry may be.
constexpr std::int64_t kInferredSizeMargin = std::int64_t{16} << 20;

// The geometry of the selected disk, from its tracks that hold records:
// cylinders up to the highest of them, two heads when any is of head 1,
// the most common number of records in a track and the most common size
// code. False, with the reason, when the disk gives nothing to go by or the
// flat image would be more than kInferredSizeMargin larger than the disk;
// *reason, when given, says it in words ("no track holds a record" ...).
bool inferGeometry(D88Image& image, Geometry* geometry, std::string* reason = nullptr);

enum class NoteKind {
    kMissing,          // no record of the sector's ID where the search looks
    kShort,            // its record holds fewer bytes than the sector size
    kOversized,        // its record holds more; the rest is not in the output
    kCrcError,         // FDC status 0xA0 or 0xB0
    kMissingMark,      // FDC status 0xE0 or 0xF0
    kDeleted,          // deleted data: the mark is not in the output
    kSingleDensity,    // recorded in FM: the density is not in the output
    kUnknownStatus,    // an FDC status without a name: what it means is not known
    kReservedBytes,    // non-zero reserved header bytes, not in the output
    kOutsideGeometry,  // a record whose ID is no sector of the geometry
    kNotSearched,      // a record that the search does not reach or reaches later
};

// One thing that the output does not show as the image has it.
struct ConversionNote {
    NoteKind kind;
    std::int32_t track;
    std::uint8_t id[4];
    std::int32_t bytes;     // what the record holds (short and oversized sectors)
    std::int64_t position;  // of the record's header, -1 for a missing sector
    std::uint8_t status;    // the record's FDC status
};

struct ConversionReport {
    std::int64_t sectors = 0;
    std::int64_t missingOrShort = 0;
    std::int64_t oversized = 0;
    std::int64_t crcErrors = 0;
    std::int64_t missingMarks = 0;
    std::int64_t deleted = 0;
    std::int64_t singleDensity = 0;
    std::int64_t unknownStatus = 0;
    std::int64_t reservedBytes = 0;
    std::int64_t outsideGeometry = 0;
    std::int64_t notSearched = 0;
    std::vector<ConversionNote> notes;
};

// Hands the selected disk's flat image to write, one call per track of the
// geometry (cylinders x heads calls of sectors x sectorSize() bytes, in that
// order; the bytes are good only during the call), sectors that are missing
// or short filled with fill after what they hold. write returns false to end
// the conversion. report, when not null, is filled anew with the counts and
// a note of each thing the output does not show. Sectors are found as match
// says; in file order, a record past the geometry's sectors is outside it.
// False when write failed; a read error of the image is left for the caller
// to find in the reader (image.hadReadError()).
bool convertDisk(D88Image& image, const Geometry& geometry, std::uint8_t fill,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& write,
                 ConversionReport* report, SectorMatch match = SectorMatch::kId);

}  // namespace d88
