// D88Image: the disk scan, the disk selection and the walks through a track's
// sector records.
#include <d88/d88_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

namespace d88 {

namespace {

static_assert(D88Image::kTrackTableOffset + D88Image::kTrackCount * D88Image::kTrackEntrySize ==
                  D88Image::kDiskHeaderSize,
              "the track table fills the disk header");

// Size codes above this would make 128 << N overflow a signed 32-bit size.
constexpr std::int32_t kMaxSizeCode = 23;

// Files an image can't be read from by position: a FIFO would block the open
// until a writer comes and a terminal the first read; a socket can't seek.
bool isUnseekable(const struct stat& status) {
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

// The four ID bytes as one value, compared with the header's in a single
// step: the search looks at every header of a track before the one it wants.
// An ID that no header can hold gets a value no header has.
struct PackedId {
    std::uint32_t value;
    bool possible;
};

PackedId packId(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n) {
    if ((c | h | r | n) < 0 || c > 255 || h > 255 || r > 255 || n > 255) {
        return {0, false};
    }
    const std::uint8_t bytes[D88Image::kSectorIdSize] = {
        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(r),
        static_cast<std::uint8_t>(n)};
    PackedId id{0, true};
    std::memcpy(&id.value, bytes, sizeof id.value);
    return id;
}

bool idMatches(const std::uint8_t* header, const PackedId& id) {
    std::uint32_t value;
    std::memcpy(&value, header, sizeof value);
    return id.possible && value == id.value;
}

}  // namespace

std::int32_t readLe16(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8));
}

std::int32_t readLe32(const std::uint8_t* bytes) {
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    // Two's complement by arithmetic, not by a cast, which before C++20 is
    // implementation-defined for values of 2^31 and more.
    if (value <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return static_cast<std::int32_t>(value);
    }
    return static_cast<std::int32_t>(value - 0x80000000u) +
           std::numeric_limits<std::int32_t>::min();
}

D88Image::~D88Image() { close(); }

void D88Image::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    forgetWindow();
}

void D88Image::forgetWindow() {
    windowStart = 0;
    windowLength = 0;
    // The records a run kept stand for bytes the window held: they are
    // forgotten with it, at every open and selection. Between those a run
    // reads the file as the window does, so a later run finds its sectors
    // where a walk of the window would.
    lastRun.track = -1;
}

bool D88Image::open(const char* path) {
    readError = 0;
    if (path == nullptr) {
        close();
        diskCount = 0;
        spareField = -1;
        mediaType = -1;
        writeProtect = -1;
        return true;
    }
    close();
    // Refused before it is opened, so that the open can't block.
    struct stat status;
    if (::stat(path, &status) == 0 && isUnseekable(status)) {
        errno = ESPIPE;
        return false;
    }
    const int opened = ::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        return false;
    }
    // A directory opens for reading without complaint, and every read from it
    // then fails; it is no image file, so it fails to open instead. The file
    // opened is looked at again: the name may have been given to another.
    if (::fstat(opened, &status) == 0 && (S_ISDIR(status.st_mode) || isUnseekable(status))) {
        ::close(opened);
        errno = S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
        return false;
    }
    descriptor = opened;

    // Each disk's size leads to the next disk. A size that is negative or
    // would carry the offset past the signed 32-bit range leads nowhere, so
    // the scan ends with the disk that holds it.
    std::uint8_t header[kDiskHeaderSize];
    std::int32_t runningOffset = 0;
    diskCount = 0;
    while (diskCount < kMaxDisks) {
        diskOffsets[diskCount] = runningOffset;
        if (!readDiskHeader(runningOffset, header)) {
            break;
        }
        const std::int32_t size = readLe32(header + kDiskSizeOffset);
        ++diskCount;
        if (size < 0 || size > std::numeric_limits<std::int32_t>::max() - runningOffset) {
            break;
        }
        runningOffset += size;
    }
    return true;
}

bool D88Image::selectDisk(std::int32_t index) {
    if (descriptor < 0) {
        return false;
    }
    // A selection starts from the file as it is now: no sector read after it
    // is served from bytes kept since before it.
    forgetWindow();
    readError = 0;
    diskOffset = -1;
    diskEnd = -1;
    spareField = -1;
    mediaType = -1;
    diskSize = 0;
    diskName[0] = '\0';
    writeProtect = -1;
    nameFieldTerminated = false;
    if (index < 0 || index >= diskCount) {
        return false;
    }
    std::uint8_t header[kDiskHeaderSize];
    if (!readDiskHeader(diskOffsets[index], header)) {
        return false;
    }
    diskOffset = diskOffsets[index];
    diskEnd = index + 1 < diskCount ? diskOffsets[index + 1] : -1;
    for (std::int32_t t = 0; t < kTrackCount; ++t) {
        trackOffsets[t] = readLe32(header + kTrackTableOffset + kTrackEntrySize * t);
    }
    mediaType = header[kMediaTypeOffset];
    writeProtect = header[kWriteProtectOffset];
    nameFieldTerminated = std::memchr(header, 0, kNameFieldSize) != nullptr;
    diskSize = readLe32(header + kDiskSizeOffset);
    std::int32_t length = 0;
    while (length < kDiskNameLength && header[length] != 0) {
        diskName[length] = static_cast<char>(header[length]);
        ++length;
    }
    std::memset(diskName + length, 0, static_cast<std::size_t>(kDiskNameLength - length));
    return true;
}

void D88Image::setSectorRange(std::int32_t first, std::int32_t last) {
    firstSector = first;
    lastSector = last;
}

// Every read of the file goes through here, so that a failure that is not
// the end of the file is remembered. It reads by position, so the file's
// offset is never moved, and bytes added to the file since are seen.
std::int32_t D88Image::readFile(std::int64_t position, std::uint8_t* dest, std::int32_t length) {
    std::int32_t got = 0;
    while (got < length) {
        const ssize_t arrived =
            ::pread(descriptor, dest + got, static_cast<std::size_t>(length - got),
                    static_cast<off_t>(position + got));
        if (arrived > 0) {
            got += static_cast<std::int32_t>(arrived);
        } else if (arrived == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno != 0 ? errno : EIO;
            break;
        }
    }
    return got;
}

bool D88Image::readDiskHeader(std::int64_t position, std::uint8_t* header) {
    return readFile(position, header, kDiskHeaderSize) == kDiskHeaderSize;
}

bool D88Image::findTrack(std::int32_t track, std::int64_t* position) const {
    if (descriptor < 0 || track < 0 || track >= kTrackCount) {
        return false;
    }
    // An offset equal to the disk size is allowed: it points at the byte just
    // past the disk, which is where a track may legally start to be cut off.
    const std::int32_t offset = trackOffsets[track];
    if (offset <= 0 || offset > diskSize) {
        return false;
    }
    *position = static_cast<std::int64_t>(diskOffset) + offset;
    return true;
}

// A fill that carries on from the window, as a walk or a run going forward
// does (past data it skipped, at most), reads the whole window. One that
// jumps elsewhere is a lookup of a sector far from the last, which seldom
// needs more than a track: reading a whole window there would copy bytes
// nobody looks at, and a lookup that does go on carries on with a whole one.
bool D88Image::fillWindow(std::int64_t position, std::int32_t lookupSize) {
    const bool carriesOn =
        windowLength == 0 ||
        (position >= windowStart && position - (windowStart + windowLength) < kLookupSize);
    return fillWindowWith(position, carriesOn ? kWindowSize : lookupSize);
}

bool D88Image::fillWindowWith(std::int64_t position, std::int32_t length) {
    ++windowFills;
    windowStart = position;
    windowLength = readFile(position, window, length);
    return windowLength > 0;
}

std::int32_t D88Image::readAt(std::int64_t position, std::uint8_t* dest, std::int32_t length) {
    const std::int64_t start = position - windowStart;
    if (start >= 0 && start + length <= windowLength) {
        std::memcpy(dest, window + start, static_cast<std::size_t>(length));
        return length;
    }
    std::int32_t copied = 0;
    while (copied < length) {
        if (position < windowStart || position >= windowStart + windowLength) {
            if (!fillWindow(position)) {
                break;
            }
        }
        const std::int32_t offsetInWindow = static_cast<std::int32_t>(position - windowStart);
        std::int32_t take = windowLength - offsetInWindow;
        if (take > length - copied) {
            take = length - copied;
        }
        std::memcpy(dest + copied, window + offsetInWindow, static_cast<std::size_t>(take));
        copied += take;
        position += take;
    }
    return copied;
}

// A walk looks at every header in place: one that lies wholly inside the
// window costs a comparison, and one that does not starts a new window, so
// that it is whole there unless the file ends inside it. The new window
// starts at the track's start when that is near enough for the header to
// fit: a caller that reads the data of the records it listed then finds it
// there, where a window that began at the header would make it read the
// same bytes again.
//
// A header a little before the window is a step back, as when the first
// headers of tracks are looked at from the last track down: the window is
// filled to end with that header, so that the steps after it find theirs.
const std::uint8_t* D88Image::sectorHeaderAt(std::int64_t position, const TrackWalk& walk) {
    std::int64_t start = position - windowStart;
    if (start < 0 || start + kSectorHeaderSize > windowLength) {
        const bool stepsBack = start < 0 && -start <= kLookupSize && windowLength > 0;
        const bool fromTrackStart = position - walk.trackStart <= kWindowSize - kSectorHeaderSize;
        std::int64_t fillStart = fromTrackStart ? walk.trackStart : position;
        bool filled = false;
        if (stepsBack) {
            fillStart = std::max<std::int64_t>(0, position + kSectorHeaderSize - kWindowSize);
            filled = fillWindowWith(fillStart, kWindowSize);
        } else {
            // A lookup reads at least the header it is for.
            const std::int64_t needed = position - fillStart + kSectorHeaderSize;
            filled = fillWindow(fillStart, static_cast<std::int32_t>(
                                               std::max<std::int64_t>(walk.lookupSize, needed)));
        }
        if (!filled || windowLength < position - fillStart + kSectorHeaderSize) {
            return nullptr;
        }
        start = position - fillStart;
    }
    return window + start;
}

// The one walk through a track's records that every operation makes. It ends
// after the record whose own count names it the last, after the most records
// a count can name, where a header would reach the end of the disk (the next
// disk's start) or is cut by the end of the file. A record's count does not
// have to agree with the others'. A first record whose count is 0 marks a
// blank track: the search ends at any count of 0 anyway, the header listing
// stops there, and only listSectorIds lists that header.
bool D88Image::startWalk(std::int32_t track, TrackWalk& walk) const {
    if (!findTrack(track, &walk.position)) {
        return false;
    }
    walk.trackStart = walk.position;
    walk.headerLimit =
        (diskEnd >= 0 ? diskEnd : std::numeric_limits<std::int64_t>::max()) - kSectorHeaderSize;
    // Tables list the tracks in file order: the next entry, when it lies
    // after this one, is where the track ends.
    const std::int32_t offset = trackOffsets[track];
    const std::int32_t next = track + 1 < kTrackCount ? trackOffsets[track + 1] : 0;
    if (next > offset && next - offset < kLookupSize) {
        walk.lookupSize = std::max(next - offset, kSectorHeaderSize);
    }
    return true;
}

const std::uint8_t* D88Image::nextRecord(TrackWalk& walk) {
    if (walk.index == walk.count || walk.index == kMaxSectorsPerTrack ||
        walk.position > walk.headerLimit) {
        return nullptr;
    }
    // Most headers lie in the window: only the others take the call.
    const std::int64_t start = walk.position - windowStart;
    const std::uint8_t* header = start >= 0 && start + kSectorHeaderSize <= windowLength
                                     ? window + start
                                     : sectorHeaderAt(walk.position, walk);
    if (header == nullptr) {
        return nullptr;
    }
    walk.count = readLe16(header + kSectorCountOffset);
    walk.dataSize = readLe16(header + kDataSizeOffset);
    walk.position += kSectorHeaderSize + walk.dataSize;
    ++walk.index;
    return header;
}

std::int32_t D88Image::readRecordBytes(std::int64_t dataPosition, std::int32_t dataSize,
                                       std::uint8_t* dest, std::int32_t maxLength) {
    std::int64_t length = dataSize < maxLength ? dataSize : maxLength;
    // Bytes at or past the next disk's start are that disk's, not this record's.
    if (diskEnd >= 0 && dataPosition + length > diskEnd) {
        length = diskEnd > dataPosition ? diskEnd - dataPosition : 0;
    }
    return length > 0 ? readAt(dataPosition, dest, static_cast<std::int32_t>(length)) : 0;
}

std::int32_t D88Image::readSector(std::int32_t track, std::int32_t c, std::int32_t h,
                                  std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                  std::int32_t maxLength) {
    if (maxLength < 0) {
        return 0;
    }
    if (!isRunCurrent(track)) {
        listRunTrack(track, lastRun);
    }
    const std::int32_t copied = readRunSector(lastRun, c, h, r, n, dest, maxLength);
    // A listing cut short by a read error is not what a walk would find
    // once the error is gone: it served this call only.
    if (hadReadError()) {
        lastRun.track = -1;
    }
    return copied;
}

std::int32_t D88Image::searchTrack(std::int32_t track, std::int32_t c, std::int32_t h,
                                   std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                   std::int32_t maxLength) {
    TrackWalk walk;
    if (maxLength < 0 || !startWalk(track, walk)) {
        return 0;
    }
    const PackedId id = packId(c, h, r, n);
    while (const std::uint8_t* header = nextRecord(walk)) {
        // The search ends at a count of 0, though a listing goes on past it.
        if (walk.count == 0) {
            return 0;
        }
        if (idMatches(header, id)) {
            return readRecordBytes(walk.position - walk.dataSize, walk.dataSize, dest, maxLength);
        }
    }
    return 0;
}

// A listing stands for a walk while the window holds the bytes it was made
// from: a walk reads headers through the window, and the window changes only
// when it is filled again (or forgotten, at open and selection), so until
// then a walk would see the same records. A listing whose walk filled the
// window again after its first header saw bytes the window no longer holds,
// and is never current.
bool D88Image::isRunCurrent(std::int32_t track) const {
    return lastRun.track == track && lastRun.fills == windowFills;
}

// A run reads many sectors of each track: one walk of the track keeps what
// the search needs of its records, up to a count of 0 (where the search
// ends), and every sector is then found the way readSector finds it. A track
// with more records than are kept falls back to readSector's own walk.
void D88Image::listRunTrack(std::int32_t track, RunTrack& run) {
    run.track = track;
    run.recordCount = 0;
    run.complete = true;
    run.fills = windowFills;
    TrackWalk walk;
    if (!startWalk(track, walk)) {
        return;
    }
    bool first = true;
    while (const std::uint8_t* header = nextRecord(walk)) {
        if (first) {
            run.fills = windowFills;
            first = false;
        }
        if (walk.count == 0) {
            break;
        }
        if (run.recordCount == RunTrack::kCapacity) {
            run.complete = false;
            break;
        }
        RunRecord& record = run.records[run.recordCount++];
        std::memcpy(&record.id, header, sizeof record.id);
        record.dataPosition = walk.position - walk.dataSize;
        record.dataSize = walk.dataSize;
    }
    if (run.fills != windowFills) {
        // Filled again on the way: good for the call that made it only.
        run.fills = windowFills - 1;
    }
}

std::int32_t D88Image::readRunSector(const RunTrack& run, std::int32_t c, std::int32_t h,
                                     std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                     std::int32_t maxLength) {
    const PackedId id = packId(c, h, r, n);
    if (id.possible) {
        for (std::int32_t i = 0; i < run.recordCount; ++i) {
            if (run.records[i].id == id.value) {
                return readRecordBytes(run.records[i].dataPosition, run.records[i].dataSize, dest,
                                       maxLength);
            }
        }
    }
    return run.complete ? 0 : searchTrack(run.track, c, h, r, n, dest, maxLength);
}

std::int32_t D88Image::readSectors(std::int32_t track, std::int32_t c, std::int32_t h,
                                   std::int32_t r, std::int32_t n, std::uint8_t* dest,
                                   std::int32_t length) {
    if (n < 0 || n > kMaxSizeCode) {
        return 0;
    }
    std::int32_t chunk = 128 << n;
    std::int32_t sum = 0;
    RunTrack& run = lastRun;
    bool keepRun = true;
    while (sum < length) {
        if (chunk > length - sum) {
            chunk = length - sum;
        }
        if (!isRunCurrent(track)) {
            listRunTrack(track, run);
            // A listing cut short by a read error is not what a walk would
            // find once the error is gone: it serves this run only.
            keepRun = !hadReadError();
        }
        if (readRunSector(run, c, h, r, n, dest + sum, chunk) < chunk) {
            break;
        }
        sum += chunk;
        // The end of a track is known only by its last sector number. The
        // track index grows at every change of head, in step with the ID, and
        // neither is worked out from the other. The read above matched all
        // four ID bytes, so c and r are at most 255 here and cannot overflow.
        if (r == lastSector) {
            ++track;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
            r = firstSector;
        } else {
            ++r;
        }
    }
    if (!keepRun) {
        run.track = -1;
    }
    return sum;
}

std::int32_t D88Image::listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t length) {
    TrackWalk walk;
    if (length <= 0 || !startWalk(track, walk)) {
        return 0;
    }
    // Unlike the search and the header listing, this listing shows a first
    // record whose count is 0, as callers of it have always seen it.
    std::int32_t stored = 0;
    while (length - stored >= kSectorIdSize) {
        const std::uint8_t* header = nextRecord(walk);
        if (header == nullptr) {
            break;
        }
        std::memcpy(dest + stored, header, kSectorIdSize);
        stored += kSectorIdSize;
    }
    return stored;
}

// The fields a header's bytes fill as they lie: C, H, R, N, and from the
// density to the reserved bytes, so that each run is copied in one step.
static_assert(offsetof(SectorHeader, n) == offsetof(SectorHeader, c) + 3 &&
                  offsetof(SectorHeader, deletedMark) == offsetof(SectorHeader, density) + 1 &&
                  offsetof(SectorHeader, status) == offsetof(SectorHeader, density) + 2 &&
                  offsetof(SectorHeader, reserved) == offsetof(SectorHeader, density) + 3,
              "a header's ID and attributes lie in the struct as in the file");
constexpr std::size_t kAttributeBytes = D88Image::kDataSizeOffset - D88Image::kDensityOffset;

// nextRecord's walk, with its bounds folded into two: a check lists every
// record of every disk through here, so each record costs a few steps.
std::int32_t D88Image::listSectorHeaders(std::int32_t track, SectorHeader* dest,
                                         std::int32_t maxRecords, std::int64_t stopPosition) {
    TrackWalk walk;
    if (maxRecords <= 0 || !startWalk(track, walk)) {
        return 0;
    }
    const std::int32_t most = std::min(maxRecords, kMaxSectorsPerTrack);
    const std::int64_t limit =
        stopPosition >= 0 ? std::min(stopPosition, walk.headerLimit + 1) : walk.headerLimit + 1;
    std::int64_t position = walk.position;
    std::int32_t count = -1;  // the last header's, so that the index never meets it at first
    std::int32_t stored = 0;
    // The window's bounds held here: the stores into dest could be to them,
    // as far as the compiler knows, and would make it load them each time.
    std::int64_t windowFirst = windowStart;
    std::int64_t lastInWindow = windowStart + windowLength - kSectorHeaderSize;
    while (stored < most && stored != count && position < limit) {
        const std::uint8_t* bytes = nullptr;
        if (position >= windowFirst && position <= lastInWindow) {
            bytes = window + (position - windowFirst);
        } else {
            bytes = sectorHeaderAt(position, walk);
            if (bytes == nullptr) {
                break;
            }
            windowFirst = windowStart;
            lastInWindow = windowStart + windowLength - kSectorHeaderSize;
        }
        count = readLe16(bytes + kSectorCountOffset);
        if (stored == 0 && count == 0) {
            break;
        }
        SectorHeader& header = dest[stored++];
        std::memcpy(&header.c, bytes, kSectorIdSize);
        std::memcpy(&header.density, bytes + kDensityOffset, kAttributeBytes);
        header.sectorCount = count;
        header.dataSize = readLe16(bytes + kDataSizeOffset);
        header.position = position;
        position += kSectorHeaderSize + header.dataSize;
    }
    return stored;
}

std::int32_t D88Image::readRecordData(const SectorHeader& record, std::uint8_t* dest,
                                      std::int32_t maxLength) {
    if (descriptor < 0 || record.position < 0 || maxLength <= 0) {
        return 0;
    }
    return readRecordBytes(record.position + kSectorHeaderSize, record.dataSize, dest, maxLength);
}

// Bytes the window holds come from it; others are read straight into dest,
// the window left as it is: a caller of this reads a header or a run of
// bytes once, and a window filled for it would only be read again.
std::int32_t D88Image::readBytes(std::int64_t position, std::uint8_t* dest, std::int32_t length) {
    if (descriptor < 0 || position < 0 || length <= 0) {
        return 0;
    }
    const std::int64_t start = position - windowStart;
    if (start >= 0 && start + length <= windowLength) {
        std::memcpy(dest, window + start, static_cast<std::size_t>(length));
        return length;
    }
    return readFile(position, dest, length);
}

std::int64_t D88Image::getFileSize() {
    if (descriptor < 0) {
        return -1;
    }
    // A regular file's size is in its status (some, such as a process's
    // memory, can't seek to their end); a block device has none there, but
    // seeks to its end. No read depends on where the file's offset is.
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        return static_cast<std::int64_t>(status.st_size);
    }
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    if (end < 0) {
        readError = errno != 0 ? errno : EIO;
        return -1;
    }
    return static_cast<std::int64_t>(end);
}

}  // namespace d88
