// Sectors by number over the reader: each track's records are listed once,
// and each sector's record found as the reader's search finds it.
#include <d88/check.h>
#include <d88/fs/logical_disk.h>

#include <algorithm>
#include <cstring>

namespace d88::fs {
namespace {

// The records of the track being listed, shared by every logical disk:
// detection makes several, and growing a buffer of its own for each would
// cost more than the sectors it reads.
std::vector<SectorHeader> listingBuffer;
std::vector<std::int32_t> recordOfSector;
// A sector whose track has not been listed yet: no state has this value.
constexpr std::uint8_t kNotListed = 0xFF;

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
    if (states.empty()) {
        states.assign(static_cast<std::size_t>(sectorCount()), kNotListed);
        recordIndex.assign(static_cast<std::size_t>(sectorCount()), -1);
        records.reserve(static_cast<std::size_t>(sectorCount()));
    }
    const SectorAddress address = addressOf(lsn);
    const std::int64_t first = lsn - (address.r - 1);
    // D88 puts cylinder c, head h in table entry 2c + h, whatever the heads.
    const std::int32_t track = 2 * address.c + address.h;
    if (track < D88Image::kTrackCount) {
        const std::int32_t count = listRecords(*image, track, listingBuffer, -1);
        recordOfSector.resize(static_cast<std::size_t>(layout.sectors) + 1);
        findSectors(listingBuffer.data(), count, address.c, address.h, layout,
                    recordOfSector.data());
        for (std::int32_t r = 1; r <= layout.sectors; ++r) {
            const std::int32_t index = recordOfSector[static_cast<std::size_t>(r)];
            if (index >= 0) {
                recordIndex[static_cast<std::size_t>(first + r - 1)] =
                    static_cast<std::int32_t>(records.size());
                records.push_back(listingBuffer[static_cast<std::size_t>(index)]);
            }
        }
    }
    for (std::int64_t at = first; at < first + layout.sectors; ++at) {
        const std::int32_t index = recordIndex[static_cast<std::size_t>(at)];
        states[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(
            stateOfRecord(index >= 0 ? &records[static_cast<std::size_t>(index)] : nullptr));
    }
}

const SectorHeader* LogicalDisk::recordOf(std::int64_t lsn) {
    if (stateOf(lsn) == SectorState::kMissing) {
        return nullptr;
    }
    return &records[static_cast<std::size_t>(recordIndex[static_cast<std::size_t>(lsn)])];
}

bool LogicalDisk::isCutOff(const SectorHeader& record) const {
    return dataEnd >= 0 &&
           record.position + D88Image::kSectorHeaderSize + record.dataSize > dataEnd;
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

SectorState LogicalDisk::stateOfRecord(const SectorHeader* record) const {
    if (record == nullptr) {
        return SectorState::kMissing;
    }
    if (isCrcError(record->status)) {
        return SectorState::kCrcError;
    }
    if (isMissingMark(record->status)) {
        return SectorState::kMissingMark;
    }
    if (record->dataSize != sectorSize() || isCutOff(*record)) {
        return SectorState::kShort;
    }
    if (!isKnownStatus(record->status)) {
        return SectorState::kUnknownStatus;
    }
    return isDeleted(*record) ? SectorState::kDeleted : SectorState::kGood;
}

SectorState LogicalDisk::read(std::int64_t lsn, std::uint8_t* dest) {
    SectorState state = stateOf(lsn);
    const std::size_t size = static_cast<std::size_t>(sectorSize());
    std::int32_t got = 0;
    if (isReadable(state)) {
        // A readable sector has a record: its state says so.
        const SectorHeader& record =
            records[static_cast<std::size_t>(recordIndex[static_cast<std::size_t>(lsn)])];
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
    return recordOf(lsn)->position + D88Image::kSectorHeaderSize;
}

std::string LogicalDisk::reasonOf(std::int64_t lsn) {
    const SectorState state = stateOf(lsn);
    const SectorHeader* record = recordOf(lsn);
    switch (state) {
        case SectorState::kMissing:
            return "missing";
        case SectorState::kDeleted:
            return "deleted";
        case SectorState::kShort:
            return isCutOff(*record) ? "cut off by the end of the disk"
                                     : "record of " + std::to_string(record->dataSize) + " bytes";
        case SectorState::kGood:
            return "";
        default:
            return statusName(record->status);
    }
}

}  // namespace d88::fs
