// A disk of a D88 image as a flat sector image: the geometry, the search for
// each sector, and an account of every record the output does not show.
#include <d88/check.h>
#include <d88/flat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace d88 {
namespace {

// The records of one track, reused from track to track.
std::vector<SectorHeader> recordBuffer;

// One decimal part of a geometry, from 1 to max, ending at stop.
bool parsePart(const char*& text, char stop, long max, long* value) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != stop || *value < 1 || *value > max) {
        return false;
    }
    text = *end == '\0' ? end : end + 1;
    return true;
}

ConversionNote noteOf(NoteKind kind, std::int32_t track, const SectorHeader& record) {
    return {kind,
            track,
            {record.c, record.h, record.r, record.n},
            record.dataSize,
            record.position,
            record.status};
}

void noteAttributes(std::int32_t track, const SectorHeader& record, ConversionReport* report) {
    if (isCrcError(record.status)) {
        ++report->crcErrors;
        report->notes.push_back(noteOf(NoteKind::kCrcError, track, record));
    } else if (isMissingMark(record.status)) {
        ++report->missingMarks;
        report->notes.push_back(noteOf(NoteKind::kMissingMark, track, record));
    }
    if (isDeleted(record)) {
        ++report->deleted;
        report->notes.push_back(noteOf(NoteKind::kDeleted, track, record));
    }
    if (record.density == kDensitySingle) {
        ++report->singleDensity;
        report->notes.push_back(noteOf(NoteKind::kSingleDensity, track, record));
    }
    if (!isKnownStatus(record.status)) {
        ++report->unknownStatus;
        report->notes.push_back(noteOf(NoteKind::kUnknownStatus, track, record));
    }
    if (std::any_of(std::begin(record.reserved), std::end(record.reserved),
                    [](std::uint8_t byte) { return byte != 0; })) {
        ++report->reservedBytes;
        report->notes.push_back(noteOf(NoteKind::kReservedBytes, track, record));
    }
}

// Copies sector r of the track into dest, SIZE bytes, filled after what its
// record holds (all of them when it has none).
void copySector(D88Image& image, std::int32_t track, std::int32_t r, const SectorHeader* record,
                const Geometry& geometry, std::uint8_t fill, std::uint8_t* dest,
                ConversionReport* report) {
    const std::int32_t size = geometry.sectorSize();
    std::int32_t got = 0;
    if (record != nullptr) {
        got = image.readRecordData(*record, dest, size);
    }
    std::memset(dest + got, fill, static_cast<std::size_t>(size - got));
    ++report->sectors;
    if (record == nullptr) {
        ++report->missingOrShort;
        report->notes.push_back(
            {NoteKind::kMissing,
             track,
             {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
              static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(geometry.sizeCode)},
             0,
             -1,
             0});
        return;
    }
    if (got < size) {
        ++report->missingOrShort;
        ConversionNote note = noteOf(NoteKind::kShort, track, *record);
        note.bytes = got;
        report->notes.push_back(note);
    }
    if (record->dataSize > size) {
        ++report->oversized;
        report->notes.push_back(noteOf(NoteKind::kOversized, track, *record));
    }
    noteAttributes(track, *record, report);
}

// Whether the search looks for the record: in file order a record it does
// not take lies past the geometry's sectors.
bool insideGeometry(std::int32_t track, const SectorHeader& record, const Geometry& geometry,
                    SectorMatch match) {
    const std::int32_t c = track / 2;
    const std::int32_t h = track % 2;
    const bool trackIds = match == SectorMatch::kRAndN || (record.c == c && record.h == h);
    return match != SectorMatch::kFileOrder && c < geometry.cylinders && h < geometry.heads &&
           trackIds && record.r >= 1 && record.r <= geometry.sectors &&
           record.n == geometry.sizeCode;
}

// What the output leaves out: each record of the disk, counted once as the
// listing of d88ls counts it, that no sector of the output came from.
// Records are gathered track by track and settled at the end, since a
// record may be found through another track whose walk runs into it.
class Leftovers {
public:
    // The records of a listed track before the next track's first record,
    // the stretch d88ls lists for it, less those its own search used: settle
    // would find them among the used positions too, but leaving them out here
    // spares keeping and looking up every record of a sound disk.
    void addTrack(std::int32_t track, const SectorHeader* records, std::int32_t count,
                  std::int64_t stopAt, const std::vector<bool>& usedHere) {
        for (std::int32_t i = 0; i < count && (stopAt < 0 || records[i].position < stopAt); ++i) {
            if (!usedHere[static_cast<std::size_t>(i)]) {
                candidates.push_back({track, records[i]});
            }
        }
    }
    void noteUsed(std::int64_t position) { usedPositions.push_back(position); }

    void settle(const Geometry& geometry, SectorMatch match, ConversionReport* report) {
        // Sectors are usually stored in order, and then this costs one pass.
        if (!std::is_sorted(usedPositions.begin(), usedPositions.end())) {
            std::sort(usedPositions.begin(), usedPositions.end());
        }
        for (const Candidate& candidate : candidates) {
            if (std::binary_search(usedPositions.begin(), usedPositions.end(),
                                   candidate.record.position)) {
                continue;
            }
            if (insideGeometry(candidate.track, candidate.record, geometry, match)) {
                ++report->notSearched;
                report->notes.push_back(
                    noteOf(NoteKind::kNotSearched, candidate.track, candidate.record));
            } else {
                ++report->outsideGeometry;
                report->notes.push_back(
                    noteOf(NoteKind::kOutsideGeometry, candidate.track, candidate.record));
            }
        }
    }

private:
    struct Candidate {
        std::int32_t track;
        SectorHeader record;
    };
    std::vector<Candidate> candidates;
    std::vector<std::int64_t> usedPositions;
};

}  // namespace

void findSectors(const SectorHeader* records, std::int32_t count, std::int32_t c, std::int32_t h,
                 const Geometry& geometry, std::int32_t* recordOfSector, SectorMatch match) {
    std::fill(recordOfSector, recordOfSector + geometry.sectors + 1, -1);
    forEachFoundSector(
        records, count, c, h, geometry, match,
        [recordOfSector](std::int32_t r) { return recordOfSector[r] >= 0; },
        [recordOfSector](std::int32_t r, std::int32_t i) { recordOfSector[r] = i; });
}

bool parseGeometry(const char* text, Geometry* geometry) {
    long cylinders = 0;
    long heads = 0;
    long sectors = 0;
    long size = 0;
    if (!parsePart(text, 'x', kMaxCylinders, &cylinders) ||
        !parsePart(text, 'x', kMaxHeads, &heads) || !parsePart(text, 'x', kMaxSectors, &sectors) ||
        !parsePart(text, '\0', 128L << kMaxFlatSizeCode, &size)) {
        return false;
    }
    for (std::int32_t n = 0; n <= kMaxFlatSizeCode; ++n) {
        if (size == (128L << n)) {
            geometry->cylinders = static_cast<std::int32_t>(cylinders);
            geometry->heads = static_cast<std::int32_t>(heads);
            geometry->sectors = static_cast<std::int32_t>(sectors);
            geometry->sizeCode = n;
            return true;
        }
    }
    return false;
}

std::string geometryText(const Geometry& geometry) {
    return counted(geometry.cylinders, "cylinder", "cylinders") + ", " +
           counted(geometry.heads, "head", "heads") + ", " +
           counted(geometry.sectors, "sector", "sectors") + " of " +
           std::to_string(geometry.sectorSize()) + " bytes";
}

bool inferGeometry(D88Image& image, Geometry* geometry, std::string* reason) {
    std::string unwanted;
    if (reason == nullptr) {
        reason = &unwanted;
    }
    const DiskLayout layout = layoutOf(image);
    std::vector<std::int64_t> sectorVotes(kMaxSectors + 1);
    std::vector<std::int64_t> sizeCodeVotes(256);
    std::int32_t highestTrack = -1;
    bool headOne = false;
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        // A track that shares another's records holds them too.
        const std::int32_t holder = layout.listed[track] ? track : layout.sameAs[track];
        if (holder < 0) {
            continue;
        }
        const TrackListing listing = listTrack(image, layout, holder, recordBuffer);
        if (listing.count == 0) {
            continue;
        }
        highestTrack = track;
        headOne = headOne || track % 2 == 1;
        ++sectorVotes[static_cast<std::size_t>(std::min(listing.count, kMaxSectors))];
        for (std::int32_t i = 0; i < listing.count; ++i) {
            ++sizeCodeVotes[listing.records[i].n];
        }
    }
    if (highestTrack < 0) {
        *reason = "the disk holds no track with records";
        return false;
    }
    // A disk cut off by the end of the file still has the tracks its table
    // names past that end: counting them gives the flat image the disk's
    // size, and their sectors are reported missing rather than left out.
    const std::int64_t fileSize = image.getFileSize();
    for (std::int32_t track = highestTrack + 1; track < D88Image::kTrackCount; ++track) {
        if (isPresent(image, track) && static_cast<std::int64_t>(image.getDiskOffset()) +
                                               image.getTrackOffset(track) +
                                               D88Image::kSectorHeaderSize >
                                           fileSize) {
            highestTrack = track;
            headOne = headOne || track % 2 == 1;
        }
    }
    const std::int32_t sizeCode = mostCommon(sizeCodeVotes);
    if (sizeCode > kMaxFlatSizeCode) {
        *reason = "the most common size code, " + std::to_string(sizeCode) +
                  ", is no sector size of a flat image";
        return false;
    }
    Geometry inferred;
    inferred.cylinders = highestTrack / 2 + 1;
    inferred.heads = headOne ? 2 : 1;
    inferred.sectors = mostCommon(sectorVotes);
    inferred.sizeCode = sizeCode;
    // A few crafted bytes can name a geometry of a gigabyte. No floppy comes
    // near the margin; an image that does can still be given its geometry.
    const std::int64_t diskSize = static_cast<std::uint32_t>(image.getDiskSize());
    if (inferred.imageSize() > diskSize + kInferredSizeMargin) {
        *reason = "the inferred geometry, " + geometryText(inferred) + ", makes " +
                  std::to_string(inferred.imageSize()) + " bytes of a disk of " +
                  std::to_string(diskSize);
        return false;
    }
    *geometry = inferred;
    return true;
}

bool convertDisk(D88Image& image, const Geometry& geometry, std::uint8_t fill,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& write,
                 ConversionReport* report, SectorMatch match) {
    ConversionReport unwanted;
    if (report == nullptr) {
        report = &unwanted;
    }
    *report = ConversionReport();
    const DiskLayout layout = layoutOf(image);
    const std::size_t sectorSize = static_cast<std::size_t>(geometry.sectorSize());
    std::vector<std::uint8_t> trackBytes(static_cast<std::size_t>(geometry.sectors) * sectorSize);
    std::int32_t recordOfSector[kMaxSectors + 1];
    std::vector<bool> usedHere;
    Leftovers leftovers;
    bool inGeometry[D88Image::kTrackCount] = {};
    for (std::int32_t c = 0; c < geometry.cylinders; ++c) {
        for (std::int32_t h = 0; h < geometry.heads; ++h) {
            const std::int32_t track = 2 * c + h;
            inGeometry[track] = true;
            // The search's own walk: it does not stop at the next track. In
            // file order a place in the track is taken, so the walk ends
            // where the next track's records begin.
            const std::int32_t count =
                listRecords(image, track, recordBuffer,
                            match == SectorMatch::kFileOrder ? layout.stopAt[track] : -1);
            const SectorHeader* records = recordBuffer.data();
            findSectors(records, count, c, h, geometry, recordOfSector, match);
            usedHere.assign(static_cast<std::size_t>(count), false);
            for (std::int32_t r = 1; r <= geometry.sectors; ++r) {
                const std::int32_t index = recordOfSector[r];
                const SectorHeader* record = index >= 0 ? &records[index] : nullptr;
                if (record != nullptr) {
                    usedHere[static_cast<std::size_t>(index)] = true;
                    leftovers.noteUsed(record->position);
                }
                copySector(image, track, r, record, geometry, fill,
                           trackBytes.data() + static_cast<std::size_t>(r - 1) * sectorSize,
                           report);
            }
            if (layout.listed[track]) {
                leftovers.addTrack(track, records, count, layout.stopAt[track], usedHere);
            }
            if (!write(trackBytes.data(), trackBytes.size())) {
                return false;
            }
        }
    }
    // Tracks past the geometry: none of their records is in the output.
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (layout.listed[track] && !inGeometry[track]) {
            const TrackListing listing = listTrack(image, layout, track, recordBuffer);
            usedHere.assign(static_cast<std::size_t>(listing.count), false);
            leftovers.addTrack(track, listing.records, listing.count, -1, usedHere);
        }
    }
    leftovers.settle(geometry, match, report);
    return true;
}

}  // namespace d88
