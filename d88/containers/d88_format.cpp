// D88 to and from the tracks-of-records model.
#include <d88/containers/d88_format.h>
#include <d88/flat.h>

#include <algorithm>

namespace d88::containers {

namespace {

// Converts between one D88 disk and the Disk model. readD88 takes the selected disk's header, then
// the sector headers and data of each track, and makes a Record of each sector; writeD88 goes the
// other way and hands the tracks it has built to writeDisk. The media table is searched in both
// directions, and conditionOf and statusOf mirror each other, so a new status or media type needs
// both sides kept in step. Unknown header bytes and dropped tracks, records or data are added to
// the caller's LossCounts, which is not cleared here.
struct MediaByte {
    Media media;
    std::uint8_t type;
};
constexpr MediaByte kMediaBytes[] = {
    {Media::k2D, kMedia2D}, {Media::k2DD, kMedia2DD}, {Media::k2HD, kMedia2HD},
    {Media::k1D, kMedia1D}, {Media::k1DD, kMedia1DD},
};

// The most data one record may have, 65535 bytes, since D88 counts it in 16 bits.
constexpr std::size_t kMaxDataSize = 0xFFFF;
// The disk header's bytes between the name and the write-protect flag,
// which the writer of D88 disks leaves zero.
constexpr std::int32_t kHeaderReservedOffset = D88Image::kNameFieldSize;
constexpr std::int32_t kHeaderReservedSize =
    D88Image::kWriteProtectOffset - D88Image::kNameFieldSize;

bool allZero(const std::uint8_t* bytes, std::size_t length) {
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

// A deleted-data status counts as good: the deletion is kept apart in Record::deleted, which
// readD88 sets from the same status byte. A status not listed here comes back as kOtherStatus, and
// the caller must then save the raw byte for statusOf to write back.
Condition conditionOf(std::uint8_t status) {
    switch (status) {
        case kStatusNormal:
        case kStatusDeletedData:
            return Condition::kGood;
        case kStatusIdCrcError:
            return Condition::kIdCrcError;
        case kStatusDataCrcError:
            return Condition::kDataCrcError;
        case kStatusNoAddressMark:
            return Condition::kNoAddressMark;
        case kStatusNoDataMark:
            return Condition::kNoData;
        default:
            return Condition::kOtherStatus;
    }
}

// The condition goes before the deleted mark, as the status byte has room for one of them. A
// deleted record with a data CRC error gets the CRC status, and its deletion survives in the
// deletedMark that writeD88 sets.
std::uint8_t statusOf(const Record& record) {
    switch (record.condition) {
        case Condition::kIdCrcError:
            return kStatusIdCrcError;
        case Condition::kDataCrcError:
            return kStatusDataCrcError;
        case Condition::kNoData:
            return kStatusNoDataMark;
        case Condition::kNoAddressMark:
            return kStatusNoAddressMark;
        case Condition::kOtherStatus:
            return record.otherStatus;
        case Condition::kGood:
            break;
    }
    return record.deleted ? kStatusDeletedData : kStatusNormal;
}

}  // namespace

bool readD88(D88Image& image, Disk* disk, LossCounts* losses) {
    *disk = Disk{};
    disk->name = image.getDiskName();
    disk->writeProtected = image.getWriteProtect() == kWriteProtected;
    bool knownMedia = false;
    for (const MediaByte& media : kMediaBytes) {
        if (media.type == image.getMediaType()) {
            disk->media = media.media;
            knownMedia = true;
        }
    }
    // With no match in the table, media stays at the Disk default, k2D.
    if (!knownMedia) {
        losses->add(Loss::kMediaType);
    }
    if (image.getWriteProtect() != 0 && image.getWriteProtect() != kWriteProtected) {
        losses->add(Loss::kWriteProtect);
    }
    std::uint8_t reserved[kHeaderReservedSize];
    // The length is compared first because reserved is not initialised: after a short read allZero
    // would look at bytes that were never filled.
    if (image.readBytes(image.getDiskOffset() + kHeaderReservedOffset, reserved,
                        kHeaderReservedSize) == kHeaderReservedSize &&
        !allZero(reserved, sizeof reserved)) {
        losses->add(Loss::kHeaderReserved);
    }
    // One buffer, sized for the largest track, serves every track; the records copy what they need
    // from it before the next listing overwrites it.
    std::vector<SectorHeader> headers(static_cast<std::size_t>(D88Image::kMaxSectorsPerTrack));
    for (std::int32_t index = 0; index < D88Image::kTrackCount; ++index) {
        const std::int32_t count =
            image.listSectorHeaders(index, headers.data(), D88Image::kMaxSectorsPerTrack);
        if (count == 0) {
            continue;
        }
        // The index runs through the heads of a cylinder before the next cylinder, so with two
        // heads index 5 is cylinder 2, head 1. This also gives the tracks the order that Disk asks
        // for.
        Track track{index / kMaxHeads, index % kMaxHeads, {}};
        for (std::int32_t i = 0; i < count; ++i) {
            const SectorHeader& header = headers[static_cast<std::size_t>(i)];
            Record record;
            record.c = header.c;
            record.h = header.h;
            record.r = header.r;
            record.n = header.n;
            record.fm = header.density == kDensitySingle;
            // Either the mark or the status is enough to make the record deleted, so an image that
            // sets just one of them is written back with the mark set.
            record.deleted =
                header.deletedMark == kDeletedMark || header.status == kStatusDeletedData;
            record.condition = conditionOf(header.status);
            if (record.condition == Condition::kOtherStatus) {
                record.otherStatus = header.status;
            }
            // An unknown density has already been read as MFM. One loss is counted for the record
            // even when both bytes are unknown.
            if ((header.density != kDensityDouble && header.density != kDensitySingle) ||
                (header.deletedMark != 0 && header.deletedMark != kDeletedMark)) {
                losses->add(Loss::kRecordMark);
            }
            if (!allZero(header.reserved, sizeof header.reserved)) {
                losses->add(Loss::kRecordReserved);
            }
            record.data.resize(static_cast<std::size_t>(header.dataSize));
            // The buffer is made as long as the header says, then cut to what was really read. A
            // negative result has to become 0 first, or the cast to an unsigned size would ask for
            // a huge resize.
            const std::int32_t read =
                image.readRecordData(header, record.data.data(), header.dataSize);
            record.data.resize(static_cast<std::size_t>(std::max(read, 0)));
            track.records.push_back(std::move(record));
        }
        disk->tracks.push_back(std::move(track));
    }
    return !image.hadReadError();
}

bool writeD88(const Disk& disk, const ByteSink& sink, LossCounts* losses) {
    DiskToWrite header;
    header.name = disk.name.substr(0, D88Image::kDiskNameLength);
    header.writeProtected = disk.writeProtected;
    for (const MediaByte& media : kMediaBytes) {
        if (media.media == disk.media) {
            header.mediaType = media.type;
        }
    }
    std::vector<TrackToWrite> tracks;
    for (const Track& track : disk.tracks) {
        // Of two tracks at the same cylinder and head the first is written, and the later one is
        // counted as outside like a track past the table.
        if (track.cylinder >= kMaxCylinders || track.head >= kMaxHeads ||
            std::any_of(tracks.begin(), tracks.end(), [&track](const TrackToWrite& written) {
                return written.cylinder == track.cylinder && written.head == track.head;
            })) {
            losses->add(Loss::kTrackOutside);
            continue;
        }
        TrackToWrite out{track.cylinder, track.head, {}};
        for (const Record& record : track.records) {
            // The loop goes on after the limit so that each record left over is counted, not just
            // the first.
            if (out.records.size() == static_cast<std::size_t>(D88Image::kMaxSectorsPerTrack)) {
                losses->add(Loss::kTooManyRecords);
                continue;
            }
            RecordToWrite written;
            written.c = record.c;
            written.h = record.h;
            written.r = record.r;
            written.n = record.n;
            written.density = record.fm ? kDensitySingle : kDensityDouble;
            written.deletedMark = record.deleted ? kDeletedMark : 0;
            written.status = statusOf(record);
            // The end is clamped before it is added to begin(), which keeps the iterator inside
            // the data. Of 70000 bytes the first 65535 are written and one kDataLonger is counted.
            written.data.assign(record.data.begin(),
                                record.data.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                          record.data.size(), kMaxDataSize)));
            if (record.data.size() > kMaxDataSize) {
                losses->add(Loss::kDataLonger);
            }
            out.records.push_back(std::move(written));
        }
        tracks.push_back(std::move(out));
    }
    // The losses are complete before the sink gets its first byte, so they hold even when writing
    // fails.
    return writeDisk(header, tracks, sink);
}

}  // namespace d88::containers
