// Drives every public operation of d88::D88Image on the input as an image file and
// checks that every result stays in range and no byte outside a buffer changes.
#include <d88/d88_image.h>

#include <cstring>
#include <vector>

#include "extraction.h"
#include "fuzz_support.h"

namespace {

using d88::tools::Extraction;
using d88::tools::kExtractions;

// A data read delivers at most one record's data: 65,535 bytes.
constexpr std::int32_t kMaxDataSize = 65535;
// Bounds how many IDs of a track are looked up again, so that a track of
// 65,535 records costs a listing, not 65,535 walks.
constexpr std::int32_t kIdsLookedUpPerTrack = 8;

// Has to hold in any state of the image: with a disk selected, after a refused selection and after
// closing, which is why a media type of -1 is accepted.
void checkAccessors(const d88::D88Image& image) {
    check(image.getDiskCount() >= 0 && image.getDiskCount() <= d88::D88Image::kMaxDisks,
          "disk count");
    check(image.getMediaType() >= -1 && image.getMediaType() <= 255, "media type");
    check(image.getSpareField() == -1, "spare field");
    check(std::memchr(image.getDiskName(), '\0', d88::D88Image::kDiskNameLength + 1) != nullptr,
          "name ended within 17 bytes");
}

// A zero or negative length leaves 0 as the one valid count.
void checkCount(std::int32_t count, std::int32_t length, const char* what) {
    check(count >= 0 && count <= (length > 0 ? length : 0), what);
}

// readSector and readSectors share their signature: a sector ID, a buffer
// and the most bytes it may receive.
using SectorRead = std::int32_t (d88::D88Image::*)(std::int32_t, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int32_t, std::uint8_t*,
                                                   std::int32_t);

void readInto(d88::D88Image& image, SectorRead read, const char* what, GuardedBuffer& buffer,
              std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
              std::int32_t length) {
    // Only the upper end is capped, so a negative length reaches the read unchanged and must yield
    // 0.
    const std::int32_t capacity = length < buffer.size() ? length : buffer.size();
    checkCount((image.*read)(track, c, h, r, n, buffer.data(), capacity), capacity, what);
    buffer.checkGuards(what);
}

// What a fresh walk finds for an ID: the first record of it in file order,
// none after a record whose count is 0; its data as readRecordData gives it.
std::vector<std::uint8_t> walkedSector(d88::D88Image& image, std::int32_t track, std::int32_t c,
                                       std::int32_t h, std::int32_t r, std::int32_t n,
                                       std::int32_t maxLength) {
    static std::vector<d88::SectorHeader> headers(d88::D88Image::kMaxSectorsPerTrack);
    const std::int32_t count =
        image.listSectorHeaders(track, headers.data(), d88::D88Image::kMaxSectorsPerTrack);
    // A negative maxLength skips the loop and gives the empty result, which matches the count of 0
    // expected from readSector.
    for (std::int32_t i = 0; i < count && maxLength >= 0; ++i) {
        const d88::SectorHeader& header = headers[static_cast<std::size_t>(i)];
        // This test comes before the ID comparison, so a record with count 0 ends the search even
        // when its own ID matches.
        if (header.sectorCount == 0) {
            break;
        }
        if (header.c == c && header.h == h && header.r == r && header.n == n) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(maxLength));
            // The buffer starts at the full capacity and shrinks to what was delivered, so its
            // size serves as the expected count.
            bytes.resize(
                static_cast<std::size_t>(image.readRecordData(header, bytes.data(), maxLength)));
            return bytes;
        }
    }
    return {};
}

// readSector answers from the records it kept of the track; the answer is
// a fresh walk's, before and after a walk that moves the window.
void readSectorInto(d88::D88Image& image, GuardedBuffer& buffer, std::int32_t track, std::int32_t c,
                    std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t maxLength) {
    const std::int32_t capacity = maxLength < buffer.size() ? maxLength : buffer.size();
    // The walk at the end of the first round precedes the reads of the second, which is how both
    // orders get tested.
    for (int round = 0; round < 2; ++round) {
        readInto(image, &d88::D88Image::readSector, "readSector", buffer, track, c, h, r, n,
                 maxLength);
        // readInto checks its count but doesn't return it, so the sector is read again to have a
        // count to compare.
        const std::int32_t got = image.readSector(track, c, h, r, n, buffer.data(), capacity);
        const std::vector<std::uint8_t> walked = walkedSector(image, track, c, h, r, n, capacity);
        check(got == static_cast<std::int32_t>(walked.size()) &&
                  (walked.empty() || std::memcmp(buffer.data(), walked.data(), walked.size()) == 0),
              "readSector finds what a walk finds");
    }
}

// Checks only the count and the guards; checkRunAgainstSectors compares the bytes of a run.
void readSectorsInto(d88::D88Image& image, GuardedBuffer& buffer, std::int32_t track,
                     std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                     std::int32_t length) {
    readInto(image, &d88::D88Image::readSectors, "readSectors", buffer, track, c, h, r, n, length);
}

// The whole headers come from the same walk as the IDs (which alone list a
// blank track's first header), stay inside the disk, and a stop position
// only shortens the walk.
void checkHeaders(d88::D88Image& image, std::int32_t track, const std::uint8_t* ids,
                  std::int32_t idCount, InputParameters& parameters) {
    // The extra last element is a guard. Its position is set to -7, which no record can have, and
    // must still be -7 after a listing with the largest allowed count.
    static std::vector<d88::SectorHeader> headers(d88::D88Image::kMaxSectorsPerTrack + 1);
    constexpr std::int64_t kUntouched = -7;
    headers[d88::D88Image::kMaxSectorsPerTrack].position = kUntouched;
    const std::int32_t count =
        image.listSectorHeaders(track, headers.data(), d88::D88Image::kMaxSectorsPerTrack);
    check(count == idCount || count == 0, "headers and IDs walk alike");
    // IDs without headers mean a blank track, and even a one-byte read of its first listed ID must
    // then find nothing.
    if (count == 0 && idCount > 0) {
        std::uint8_t byte = 0;
        check(image.readSector(track, ids[0], ids[1], ids[2], ids[3], &byte, 1) == 0,
              "a blank track holds no sector");
    }
    check(headers[d88::D88Image::kMaxSectorsPerTrack].position == kUntouched, "header guard");
    for (std::int32_t i = 0; i < count; ++i) {
        const d88::SectorHeader& header = headers[static_cast<std::size_t>(i)];
        check(header.c == ids[4 * i] && header.h == ids[4 * i + 1] && header.r == ids[4 * i + 2] &&
                  header.n == ids[4 * i + 3],
              "header IDs");
        check(header.dataSize >= 0 && header.dataSize <= 65535 && header.sectorCount >= 0 &&
                  header.sectorCount <= 65535,
              "header fields in range");
        // A negative disk end gives no limit to compare with, so the check passes.
        check(image.getDiskEnd() < 0 ||
                  header.position + d88::D88Image::kSectorHeaderSize <= image.getDiskEnd(),
              "records inside their disk");
    }
    if (count == 0) {
        return;
    }
    // The limit falls between 1 and count: with 16 records and a parameter of 20, it is 20 % 16 +
    // 1 = 5. The stop is then the position of the fifth record, at index 4, and is saved before
    // the next listing overwrites the headers. The header at index 5 is marked to show whether the
    // limited walk writes too far.
    const std::int32_t limit = (parameters.next() & 0x7FFF) % count + 1;
    const std::int64_t stop = headers[static_cast<std::size_t>(limit - 1)].position;
    headers[static_cast<std::size_t>(limit)].position = kUntouched;
    const std::int32_t limited = image.listSectorHeaders(track, headers.data(), limit);
    check(limited == limit, "maxRecords bounds the walk");
    check(limit == d88::D88Image::kMaxSectorsPerTrack ||
              headers[static_cast<std::size_t>(limit)].position == kUntouched,
          "no record past maxRecords");
    const std::int32_t stopped =
        image.listSectorHeaders(track, headers.data(), d88::D88Image::kMaxSectorsPerTrack, stop);
    check(stopped <= count, "a stop shortens the walk");
    for (std::int32_t i = 0; i < stopped; ++i) {
        // The comparison is strict: the record that starts exactly at the stop must not be listed.
        check(headers[static_cast<std::size_t>(i)].position < stop, "records before the stop");
    }
}

// A run is the sectors readSector finds one by one, stepping as the reader
// does, whatever the run keeps of a track to find them faster.
struct SectorRange {
    // After sector last on one side, a run goes on with sector first on the next. Both may be
    // arbitrary, even negative, when they come from the input.
    std::int32_t first;
    std::int32_t last;
};

void checkRunAgainstSectors(d88::D88Image& image, const SectorRange& range,
                            const std::uint8_t* runBytes, std::int32_t got, std::int32_t track,
                            std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
                            std::int32_t length) {
    static std::vector<std::uint8_t> sector;
    // 128 << 23 is 1,073,741,824 and still fits 32 bits, while a shift by 24 would not. Such size
    // codes and empty lengths are left out of the comparison.
    if (n < 0 || n > 23 || length <= 0) {
        return;
    }
    const std::int32_t size = 128 << n;
    sector.resize(static_cast<std::size_t>(size));
    std::int32_t sum = 0;
    while (sum < length) {
        // The last chunk may be part of a sector: a length of 1000 with n = 1 is read as 256, 256,
        // 256 and 232 bytes.
        const std::int32_t chunk = size < length - sum ? size : length - sum;
        const std::int32_t one = image.readSector(track, c, h, r, n, sector.data(), chunk);
        // A missing or short sector ends the run, and its partial bytes don't count towards the
        // expected total.
        if (one < chunk) {
            break;
        }
        // The bound is tested first, so memcmp never looks past the bytes the run delivered.
        check(sum + chunk <= got &&
                  std::memcmp(sector.data(), runBytes + sum, static_cast<std::size_t>(chunk)) == 0,
              "a run holds the sectors' bytes");
        sum += chunk;
        // Sides alternate and the cylinder moves on after side 1: track 35 with c 17, h 1 leads to
        // track 36 with c 18, h 0. Only equality with last wraps, so a run that starts beyond it
        // keeps counting up.
        if (r == range.last) {
            ++track;
            h = h == 0 ? 1 : 0;
            c += h == 0 ? 1 : 0;
            r = range.first;
        } else {
            ++r;
        }
    }
    check(sum == got, "a run ends where the sector reads end");
}

void exerciseSectors(d88::D88Image& image, const SectorRange& range, InputParameters& parameters) {
    static GuardedBuffer listing(d88::D88Image::kMaxListingSize);
    static GuardedBuffer data(kMaxDataSize);
    static GuardedBuffer run(16384);
    for (std::int32_t track = 0; track < d88::D88Image::kTrackCount; ++track) {
        const std::int32_t stored = image.listSectorIds(track, listing.data(), listing.size());
        checkCount(stored, listing.size(), "listing count");
        check(stored % d88::D88Image::kSectorIdSize == 0, "listing of whole IDs");
        listing.checkGuards("listing guards");
        checkHeaders(image, track, listing.data(), stored / 4, parameters);
        for (std::int32_t i = 0; i < stored / 4 && i < kIdsLookedUpPerTrack; ++i) {
            const std::uint8_t* id = listing.data() + 4 * i;
            readSectorInto(image, data, track, id[0], id[1], id[2], id[3], kMaxDataSize);
            // The second capacity cuts off any sector longer than 100 bytes, testing a partial
            // delivery of the same ID.
            readSectorInto(image, data, track, id[0], id[1], id[2], id[3], 100);
        }
        if (stored > 0) {
            const std::uint8_t* id = listing.data();
            // Masking the size code to 0 to 3 keeps sectors at 1024 bytes or less, so the
            // 16,384-byte buffer has room for at least 16 and the run can cross several sectors.
            readSectorsInto(image, run, track, id[0], id[1], id[2], id[3] & 3, run.size());
        }
    }
    // The position is masked to 0 to 32767, but the length keeps its sign and can be negative.
    const std::int32_t rawPosition = parameters.next() & 0x7FFF;
    const std::int32_t rawLength = parameters.next();
    const std::int32_t rawCapacity = rawLength < data.size() ? rawLength : data.size();
    checkCount(image.readBytes(rawPosition, data.data(), rawCapacity), rawCapacity,
               "readBytes count");
    data.checkGuards("readBytes guards");
    for (const Extraction& row : kExtractions) {
        readSectorsInto(image, run, row.track, row.c, row.h, row.r, row.n, row.length);
        const std::int32_t got =
            image.readSectors(row.track, row.c, row.h, row.r, row.n, run.data(), row.length);
        checkRunAgainstSectors(image, range, run.data(), got, row.track, row.c, row.h, row.r, row.n,
                               row.length);
    }
    // The remainder keeps the sign, so out-of-range IDs occur on both sides: -32768 % 300 is -68.
    // The list length likewise runs from -63 to 63 and need not be a multiple of the 4-byte ID.
    for (int i = 0; i < 4; ++i) {
        const std::int32_t track = parameters.next() & 0xFF;
        const std::int32_t c = parameters.next() % 300;
        const std::int32_t h = parameters.next() % 3;
        const std::int32_t r = parameters.next() % 300;
        const std::int32_t n = parameters.next() % 30;
        const std::int32_t length = parameters.next();
        readSectorInto(image, data, track, c, h, r, n, length);
        readSectorsInto(image, run, track, c, h, r, n, length);
        const std::int32_t listLength = parameters.next() % 64;
        checkCount(image.listSectorIds(track, listing.data(), listLength), listLength,
                   "short listing count");
        listing.checkGuards("short listing guards");
    }
}

// The arguments are plausible ones, so the zero results must come from the closed state and not
// from a bad ID.
void checkClosed(d88::D88Image& image) {
    std::uint8_t buffer[64];
    check(image.readSector(35, 17, 1, 1, 1, buffer, 64) == 0, "closed readSector");
    check(image.readSectors(35, 17, 1, 1, 1, buffer, 64) == 0, "closed readSectors");
    check(image.listSectorIds(35, buffer, 64) == 0, "closed listSectorIds");
    check(!image.selectDisk(0), "closed selectDisk");
    check(image.getDiskCount() == 0, "closed disk count");
    check(image.getMediaType() == -1, "closed media type");
    checkAccessors(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    InputParameters parameters(input, size);
    d88::D88Image image;
    check(image.open(inputAsFile(input, size)), "open");
    checkAccessors(image);
    const std::int32_t diskCount = image.getDiskCount();
    check(diskCount > 0 || size < static_cast<std::size_t>(d88::D88Image::kDiskHeaderSize),
          "a whole header is a disk");
    // The indexes run from one below the valid range to one above the largest possible, so refused
    // selections are tested at both ends.
    for (std::int32_t index = -1; index <= d88::D88Image::kMaxDisks; ++index) {
        const bool selected = image.selectDisk(index);
        check(selected == (index >= 0 && index < diskCount), "selection of the disks found");
        checkAccessors(image);
        // Only the first and last disks are read in full, which bounds the time for images with
        // many disks. The range 1 to 16 is what the reader must use before setSectorRange is
        // called.
        if (selected && (index == 0 || index == diskCount - 1)) {
            exerciseSectors(image, {1, 16}, parameters);
        }
    }
    // Braces evaluate from left to right, so first takes the earlier parameter.
    const SectorRange range{parameters.next(), parameters.next()};
    // Disk 0 is selected after this call, so the comparison also requires the range to survive a
    // selection.
    image.setSectorRange(range.first, range.last);
    if (image.selectDisk(0)) {
        exerciseSectors(image, range, parameters);
    }
    check(image.open(nullptr), "close");
    checkClosed(image);
    // Closing an image that is already closed must succeed and change nothing that checkClosed
    // sees.
    check(image.open(nullptr), "close again");
    checkClosed(image);
    return 0;
}
