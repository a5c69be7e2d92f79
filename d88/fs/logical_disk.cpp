// Sectors by number over the reader: each track's records are listed once,
// and each sector's record found as the reader's search finds it.
#include <d88/check.h>
#include <d88/fs/logical_disk.h>

#include <algorithm>
#include <cstring>

namespace d88::fs {
namespace {

// A sector whose track has not been listed yet: no state has this value.
constexpr std::uint8_t kNotListed = 0xFF;
constexpr auto kMissingState = static_cast<std::uint8_t>(SectorState::kMissing);

// The records of the track being listed, shared by every logical disk:
// detection makes several, and growing a buffer of its own for each would
// cost more than the sectors it reads.
std::vector<SectorHeader> listingBuffer;

// Whether a record's data runs past dataEnd (-1: the disk's end is not known).
bool isCutOff(std::int64_t position, std::int32_t dataSize, std::int64_t dataEnd) {
    return dataEnd >= 0 && position + D88Image::kSectorHeaderSize + dataSize > dataEnd;
}

// The state of the sector a record is found for. The disk's sector size and
// data end come from the caller, which holds them apart from the stores of
// its listing: the listing of every track asks this of each record.
SectorState stateOfRecord(const SectorHeader& record, std::int32_t sectorSize,
                          std::int64_t dataEnd) {
    const bool isShort =
        record.dataSize != sectorSize || isCutOff(record.position, record.dataSize, dataEnd);
    // Nearly every record is of a normal status: it is known, and neither a
    // CRC error nor a missing mark.
    if (record.status == kStatusNormal) {
        return isShort             ? SectorState::kShort
               : isDeleted(record) ? SectorState::kDeleted
                                   : SectorState::kGood;
    }
    if (isCrcError(record.status)) {
        return SectorState::kCrcError;
    }
    if (isMissingMark(record.status)) {
        return SectorState::kMissingMark;
    }
    if (isShort) {
        return SectorState::kShort;
    }
    if (!isKnownStatus(record.status)) {
        return SectorState::kUnknownStatus;
    }
    return isDeleted(record) ? SectorState::kDeleted : SectorState::kGood;
}

}  // namespace

bool isReadable(SectorState state) {
    return state == SectorState::kGood || state == SectorState::kDeleted ||
           state == SectorState::kUnknownStatus;
}

bool isDoubtful(SectorState state) { return state == SectorState::kUnknownStatus; }

std::string addressText(const SectorAddress& address) {
    return "C" + std::to_string(address.c) + " H" + std::to_string(address.h) + " R" +
           std::to_string(address.r);
}

LogicalDisk::LogicalDisk(D88Image& reader, const Geometry& geometry, std::int64_t knownEnd)
    : image(&reader), layout(geometry), dataEnd(knownEnd) {
    if (dataEnd == kAskTheReader) {
        dataEnd = reader.getDiskEnd() >= 0 ? reader.getDiskEnd() : reader.getFileSize();
    }
}

SectorAddress LogicalDisk::addressOf(std::int64_t lsn) const {
    SectorAddress address;
    const std::int64_t trackNumber = lsn / layout.sectors;
    address.c = static_cast<std::int32_t>(trackNumber / layout.heads);
    address.h = static_cast<std::int32_t>(trackNumber % layout.heads);
    address.r = static_cast<std::int32_t>(lsn % layout.sectors) + 1;
    address.n = layout.sizeCode;
    return address;
}

void LogicalDisk::listTrackOf(std::int64_t lsn) {
    if (sectors == nullptr) {
        sectors.reset(new SectorRecord[static_cast<std::size_t>(sectorCount())]);
        states.assign(static_cast<std::size_t>(sectorCount()), kNotListed);
    }
    const SectorAddress address = addressOf(lsn);
    const std::int64_t first = lsn - (address.r - 1);
    SectorRecord* track = sectors.get() + first;
    std::uint8_t* trackStates = states.data() + first;
    // Each sector missing until the search finds its record; the record of
    // a missing sector is never read, as its state says there is none.
    std::fill_n(trackStates, layout.sectors, kMissingState);
    // D88 puts cylinder c, head h in table entry 2c + h, whatever the heads.
    const std::int32_t trackIndex = 2 * address.c + address.h;
    if (trackIndex >= D88Image::kTrackCount) {
        return;
    }
    const std::int32_t count = listRecords(*image, trackIndex, listingBuffer, -1);
    // Found records go straight into the track's places: no state found is
    // kMissing, so a place still missing has no record yet.
    const SectorHeader* records = listingBuffer.data();
    const std::int32_t size = sectorSize();
    const std::int64_t end = dataEnd;
    forEachFoundSector(
        records, count, address.c, address.h, layout, SectorMatch::kId,
        [trackStates](std::int32_t r) { return trackStates[r - 1] != kMissingState; },
        [records, track, trackStates, size, end](std::int32_t r, std::int32_t i) {
            const SectorHeader& record = records[i];
            track[r - 1] = {record.position, record.dataSize, record.status};
            trackStates[r - 1] = static_cast<std::uint8_t>(stateOfRecord(record, size, end));
        });
}

SectorState LogicalDisk::stateOf(std::int64_t lsn) {
    if (lsn < 0 || lsn >= sectorCount()) {
        return SectorState::kMissing;
    }
    if (states.empty() || states[static_cast<std::size_t>(lsn)] == kNotListed) {
        listTrackOf(lsn);
    }
    return static_cast<SectorState>(states[static_cast<std::size_t>(lsn)]);
}

SectorState LogicalDisk::read(std::int64_t lsn, std::uint8_t* dest) {
    SectorState state = stateOf(lsn);
    const std::size_t size = static_cast<std::size_t>(sectorSize());
    std::int32_t got = 0;
    if (isReadable(state)) {
        // A readable sector has a record: its state says so.
        const SectorRecord& sector = sectors[static_cast<std::size_t>(lsn)];
        SectorHeader record;
        record.position = sector.position;
        record.dataSize = sector.dataSize;
        got = image->readRecordData(record, dest, sectorSize());
        // A read error, or a file that shrank since it was listed.
        if (got < sectorSize()) {
            state = SectorState::kShort;
            got = 0;
        }
    }
    // Most sectors are read whole: a call to fill nothing costs more than
    // the test.
    if (static_cast<std::size_t>(got) < size) {
        std::memset(dest + got, 0, size - static_cast<std::size_t>(got));
    }
    return state;
}

std::int64_t LogicalDisk::dataPositionOf(std::int64_t lsn) {
    if (stateOf(lsn) != SectorState::kGood) {
        return -1;
    }
    return sectors[static_cast<std::size_t>(lsn)].position + D88Image::kSectorHeaderSize;
}

void LogicalDisk::dataPositions(std::vector<std::int64_t>* positions) {
    const std::int64_t count = sectorCount();
    // Each place is written once, in order: filled with zeros first, the
    // list would be written twice.
    positions->clear();
    positions->reserve(static_cast<std::size_t>(count));
    for (std::int64_t first = 0; first < count; first += layout.sectors) {
        stateOf(first);
        const std::uint8_t* trackStates = states.data() + first;
        const SectorRecord* track = sectors.get() + first;
        for (std::int32_t r = 0; r < layout.sectors; ++r) {
            positions->push_back(trackStates[r] == static_cast<std::uint8_t>(SectorState::kGood)
                                     ? track[r].position + D88Image::kSectorHeaderSize
                                     : -1);
        }
    }
}

std::string LogicalDisk::reasonOf(std::int64_t lsn) {
    const SectorState state = stateOf(lsn);
    if (state == SectorState::kMissing) {
        return "missing";
    }
    const SectorRecord& sector = sectors[static_cast<std::size_t>(lsn)];
    switch (state) {
        case SectorState::kDeleted:
            return "deleted";
        case SectorState::kShort:
            return isCutOff(sector.position, sector.dataSize, dataEnd)
                       ? "cut off by the end of the disk"
                       : "record of " + std::to_string(sector.dataSize) + " bytes";
        case SectorState::kGood:
            return "";
        default:
            return statusName(sector.status);
    }
}

}  // namespace d88::fs
