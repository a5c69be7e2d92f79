// A disk as its own DOS sees it: sectors by logical sector number over the
// selected disk of a reader, each with the state its record gives it.
//
// This layer allocates: the records found for each track are kept, at most
// one per sector of the geometry. Nothing here prints.
#pragma once

#include <d88/d88_image.h>
#include <d88/flat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d88::fs {

// What the record of a sector gives. The first three are read: their bytes
// are the sector's. The rest are not, and read as zeros.
enum class SectorState {
    kGood,
    kDeleted,        // a deleted-data mark: the bytes are used all the same
    kUnknownStatus,  // an FDC status without a name: the bytes are used
    kCrcError,       // status 0xA0 or 0xB0
    kMissingMark,    // status 0xE0 or 0xF0
    kShort,          // the record holds another size than the sector's
    kMissing,        // no record of the sector's ID where the search looks
};

bool isReadable(SectorState state);
// Whether the bytes of a read sector may still differ from what was written.
bool isDoubtful(SectorState state);

// Where a sector lies: its full ID.
struct SectorAddress {
    std::int32_t c = 0;
    std::int32_t h = 0;
    std::int32_t r = 0;
    std::int32_t n = 0;
};

// "C3 H0 R4".
std::string addressText(const SectorAddress& address);

// LSN = (C x heads + H) x sectors + (R - 1), R counted from 1, as in a flat
// image of the geometry.
class LogicalDisk {
public:
    // Works on the disk that is selected in image when it is made; image
    // outlives it and keeps that disk selected. dataEnd is where the disk's
    // records must end (the next disk's start, or the file's end), when the
    // caller knows it already; by default it is asked of the reader.
    static constexpr std::int64_t kAskTheReader = -2;
    LogicalDisk(D88Image& image, const Geometry& geometry, std::int64_t dataEnd = kAskTheReader);

    const Geometry& geometry() const { return layout; }
    std::int64_t sectorCount() const { return layout.cylinders * layout.heads * layout.sectors; }
    std::int32_t sectorSize() const { return layout.sectorSize(); }
    SectorAddress addressOf(std::int64_t lsn) const;

    // The state of sector lsn; kMissing for a number outside the disk.
    SectorState stateOf(std::int64_t lsn);
    // Copies sector lsn into dest, sectorSize() bytes, zeros where it is not
    // read; returns its state.
    SectorState read(std::int64_t lsn, std::uint8_t* dest);
    // What the record of a doubtful or unread sector says, in the words of
    // a listing: "data CRC error", "missing", "deleted", "128 bytes".
    std::string reasonOf(std::int64_t lsn);
    // Where the data of sector lsn lies in the file, for a writer that
    // changes it in place; -1 unless its record is read whole (kGood).
    std::int64_t dataPositionOf(std::int64_t lsn);
    // dataPositionOf of every sector, by LSN, a track at a time: a copy of
    // the whole disk asks them all.
    void dataPositions(std::vector<std::int64_t>* positions);

    // A read of the file failed on the way: what was read since is zeros.
    bool hadReadError() const { return image->hadReadError(); }

private:
    // What is kept of the record found for a sector: enough to read it, to
    // place it and to say what is wrong with it, so that no question after
    // the first walks its track again.
    struct SectorRecord {
        std::int64_t position;  // of the record's header, when one was found
        std::int32_t dataSize;
        std::uint8_t status;
    };

    // Lists the track of lsn once: its sectors' records and states.
    void listTrackOf(std::int64_t lsn);

    D88Image* image;
    Geometry layout;
    // Per LSN, filled a track at a time as the track is first asked for:
    // the many questions of a volume's walk ask the same sectors again and
    // again. The records are left unset until their track is listed, so
    // that a disk of which a few tracks are asked for does not pay to clear
    // them all, and a missing sector's stays unset; the states, a byte
    // each, say which are set.
    std::unique_ptr<SectorRecord[]> sectors;
    std::vector<std::uint8_t> states;
    std::int64_t dataEnd = -1;  // no record data lies at or past it
};

}  // namespace d88::fs
