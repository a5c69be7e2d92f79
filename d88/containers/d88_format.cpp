// D88 to and from the tracks-of-records model.
#include <d88/containers/d88_format.h>
#include <d88/flat.h>

#include <algorithm>

namespace d88::containers {

namespace {

struct MediaByte {
    Media media;
    std::uint8_t type;
};
constexpr MediaByte kMediaBytes[] = {
    {Media::k2D, kMedia2D}, {Media::k2DD, kMedia2DD}, {Media::k2HD, kMedia2HD},
    {Media::k1D, kMedia1D}, {Media::k1DD, kMedia1DD},
};

constexpr std::size_t kMaxDataSize = 0xFFFF;

Condition conditionOf(std::uint8_t status) {
    switch (status) {
        case kStatusIdCrcError:
            return Condition::kIdCrcError;
        case kStatusDataCrcError:
            return Condition::kDataCrcError;
        case kStatusNoAddressMark:
        case kStatusNoDataMark:
            return Condition::kNoData;
        default:
            return Condition::kGood;
    }
}

std::uint8_t statusOf(const Record& record) {
    switch (record.condition) {
        case Condition::kIdCrcError:
            return kStatusIdCrcError;
        case Condition::kDataCrcError:
            return kStatusDataCrcError;
        case Condition::kNoData:
            return kStatusNoDataMark;
        case Condition::kGood:
            break;
    }
    return record.deleted ? kStatusDeletedData : kStatusNormal;
}

}  // namespace

bool readD88(D88Image& image, Disk* disk) {
    *disk = Disk{};
    disk->name = image.getDiskName();
    disk->writeProtected = image.getWriteProtect() == kWriteProtected;
    for (const MediaByte& media : kMediaBytes) {
        if (media.type == image.getMediaType()) {
            disk->media = media.media;
        }
    }
    std::vector<SectorHeader> headers(static_cast<std::size_t>(D88Image::kMaxSectorsPerTrack));
    for (std::int32_t index = 0; index < D88Image::kTrackCount; ++index) {
        const std::int32_t count =
            image.listSectorHeaders(index, headers.data(), D88Image::kMaxSectorsPerTrack);
        if (count == 0) {
            continue;
        }
        Track track{index / kMaxHeads, index % kMaxHeads, {}};
        for (std::int32_t i = 0; i < count; ++i) {
            const SectorHeader& header = headers[static_cast<std::size_t>(i)];
            Record record;
            record.c = header.c;
            record.h = header.h;
            record.r = header.r;
            record.n = header.n;
            record.fm = header.density == kDensitySingle;
            record.deleted =
                header.deletedMark == kDeletedMark || header.status == kStatusDeletedData;
            record.condition = conditionOf(header.status);
            record.data.resize(static_cast<std::size_t>(header.dataSize));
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
        if (track.cylinder >= kMaxCylinders || track.head >= kMaxHeads ||
            std::any_of(tracks.begin(), tracks.end(), [&track](const TrackToWrite& written) {
                return written.cylinder == track.cylinder && written.head == track.head;
            })) {
            losses->add(Loss::kTrackOutside);
            continue;
        }
        TrackToWrite out{track.cylinder, track.head, {}};
        for (const Record& record : track.records) {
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
    return writeDisk(header, tracks, sink);
}

}  // namespace d88::containers
