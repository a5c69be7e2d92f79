// D88Image: reads the disks, tracks and sectors of a D88 floppy-disk image file.
// Allocation-free and silent: it answers with booleans and byte counts only.
#pragma once

#include <cstdint>

namespace d88 {

// Little-endian integers from a byte buffer, whatever the host's byte order.
// readLe32 keeps all 32 bits, so values of 2^31 and more come out negative.
std::int32_t readLe16(const std::uint8_t* bytes);
std::int32_t readLe32(const std::uint8_t* bytes);

// The whole 16-byte header of one sector record, and where the record lies.
struct SectorHeader {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 0;
    std::int32_t sectorCount = 0;  // the number of sectors of the track, 16 bits
    std::uint8_t density = 0;      // 0x00 double density (MFM), 0x40 single (FM)
    std::uint8_t deletedMark = 0;  // 0x00 normal, 0x10 deleted data
    std::uint8_t status = 0;       // the FDC's status: 0x00 normal, 0xA0/0xB0 CRC errors...
    std::uint8_t reserved[5] = {};
    std::int32_t dataSize = 0;  // the data bytes that follow the header, 16 bits
    std::int64_t position = 0;  // file position of the header's first byte
};

// Values of the FDC status byte that the record attributes name.
constexpr std::uint8_t kStatusNormal = 0x00;
constexpr std::uint8_t kStatusDeletedData = 0x10;
constexpr std::uint8_t kStatusIdCrcError = 0xA0;
constexpr std::uint8_t kStatusDataCrcError = 0xB0;
constexpr std::uint8_t kStatusNoAddressMark = 0xE0;
constexpr std::uint8_t kStatusNoDataMark = 0xF0;
constexpr std::uint8_t kDensityDouble = 0x00;
constexpr std::uint8_t kDensitySingle = 0x40;
constexpr std::uint8_t kDeletedMark = 0x10;
constexpr std::uint8_t kWriteProtected = 0x10;

class D88Image {
public:
    static constexpr std::int32_t kMaxDisks = 64;
    static constexpr std::int32_t kTrackCount = 164;
    // Disk header: name (17 bytes, NUL-ended), reserved, write-protect flag
    // at 0x1A, media type at 0x1B, disk size at 0x1C (4 bytes: where the
    // next disk starts), then the track table from 0x20 to its end: 164
    // offsets of 4 bytes, counted from the disk's first byte.
    static constexpr std::int32_t kDiskHeaderSize = 0x2B0;
    static constexpr std::int32_t kNameFieldSize = 17;
    static constexpr std::int32_t kWriteProtectOffset = 0x1A;
    static constexpr std::int32_t kMediaTypeOffset = 0x1B;
    static constexpr std::int32_t kDiskSizeOffset = 0x1C;
    // Sector header: C, H, R, N, the track's number of sectors at 4 (2
    // bytes), density at 6, deleted mark at 7, FDC status at 8, five
    // reserved bytes, the size of the data that follows at 14 (2 bytes).
    static constexpr std::int32_t kSectorCountOffset = 4;
    static constexpr std::int32_t kDensityOffset = 6;
    static constexpr std::int32_t kDeletedMarkOffset = 7;
    static constexpr std::int32_t kStatusOffset = 8;
    static constexpr std::int32_t kReservedOffset = 9;
    static constexpr std::int32_t kReservedSize = 5;
    static constexpr std::int32_t kDataSizeOffset = 14;
    // The track table fills the header from here to its end, 4 bytes an entry.
    static constexpr std::int32_t kTrackTableOffset = 0x20;
    static constexpr std::int32_t kTrackEntrySize = 4;
    static constexpr std::int32_t kSectorHeaderSize = 16;
    static constexpr std::int32_t kDiskNameLength = 16;
    // Each ID in a listing is C, H, R, N; a track holds at most 65,535 records.
    static constexpr std::int32_t kSectorIdSize = 4;
    static constexpr std::int32_t kMaxSectorsPerTrack = 65535;
    static constexpr std::int32_t kMaxListingSize = kMaxSectorsPerTrack * kSectorIdSize;

    // Constant-initialized: a static reader costs nothing at start-up.
    constexpr D88Image() = default;
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens and scans an image file; a null path closes the reader.
    bool open(const char* path);
    bool selectDisk(std::int32_t index);
    void setSectorRange(std::int32_t first, std::int32_t last);

    // Every walk through a track's records ends after the record whose count
    // names it the last, after kMaxSectorsPerTrack records, at a header that
    // would reach the start of the next disk the scan found, or at one cut
    // by the end of the file. A track whose first record has a count of 0 is
    // blank: it holds no records (listSectorIds alone lists that header).
    // No data is read at or past the next disk's start: such a record is short.

    // Copies the data of the first sector with this ID in the track, at most
    // maxLength bytes; returns the number of bytes copied, 0 when not found.
    // The search ends at a record whose count is 0. The records of the track
    // last searched are kept, so that the sectors of one track cost one walk.
    std::int32_t readSector(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                            std::int32_t n, std::uint8_t* dest, std::int32_t maxLength);
    // Reads length bytes of consecutive sectors, stepping across sector, head
    // and cylinder; returns the bytes gathered before the run ended.
    std::int32_t readSectors(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                             std::int32_t n, std::uint8_t* dest, std::int32_t length);
    // Stores the C, H, R, N of each record of the track, a count of 0 not
    // ending the listing; returns the bytes stored.
    std::int32_t listSectorIds(std::int32_t track, std::uint8_t* dest, std::int32_t length);
    // The walk, storing whole headers: it ends as every walk does, after
    // maxRecords records, or before a record that starts at or past
    // stopPosition when that is 0 or more. Returns the records stored.
    std::int32_t listSectorHeaders(std::int32_t track, SectorHeader* dest, std::int32_t maxRecords,
                                   std::int64_t stopPosition = -1);
    // Copies the data of a record that listSectorHeaders gave for the selected
    // disk, at most maxLength bytes, none at or past the next disk's start;
    // returns how many arrived, fewer where the file or the disk ends.
    std::int32_t readRecordData(const SectorHeader& record, std::uint8_t* dest,
                                std::int32_t maxLength);
    // Copies the file's bytes from position on; returns how many arrived,
    // fewer where the file ends.
    std::int32_t readBytes(std::int64_t position, std::uint8_t* dest, std::int32_t length);
    // The size of the open file (of a block device too), -1 when closed or
    // when it can't be told.
    std::int64_t getFileSize();

    std::int32_t getDiskCount() const { return diskCount; }
    const char* getDiskName() const { return diskName; }
    std::int32_t getMediaType() const { return mediaType; }
    std::int32_t getSpareField() const { return spareField; }
    // The selected disk's placement; -1, 0 and 0 when no disk header is loaded.
    std::int32_t getDiskOffset() const { return diskOffset; }
    std::int32_t getDiskSize() const { return diskSize; }
    // Where the selected disk's records must end: the start of the next disk
    // the scan found, -1 for the last disk, whose records end with the file.
    std::int64_t getDiskEnd() const { return diskEnd; }
    // The raw track table entry, 0 for an index outside the table.
    std::int32_t getTrackOffset(std::int32_t track) const {
        return track >= 0 && track < kTrackCount ? trackOffsets[track] : 0;
    }
    // The selected disk's write-protect byte (-1 when no disk header is
    // loaded), and whether its 17-byte name field holds a NUL.
    std::int32_t getWriteProtect() const { return writeProtect; }
    bool isNameFieldTerminated() const { return nameFieldTerminated; }

    // Whether a seek or read of the file failed with an error since the last
    // open, selection or clearReadError (the end of the file is no error),
    // and the errno it failed with. The operations' results stay as they
    // are; this tells a caller that what was missing may not be missing.
    bool hadReadError() const { return readError != 0; }
    int getReadError() const { return readError; }
    void clearReadError() { readError = 0; }

private:
    // Large enough for the records of several whole tracks, so that a run reads
    // each track with one system call and skips data without a seek, and a
    // check of a collection makes few calls an image.
    static constexpr std::int32_t kWindowSize = 65536;
    // What a lookup far from the window reads first: a track of the common
    // layouts, up to 18 sectors of 512 bytes or 8 of 1,024, with its headers.
    static constexpr std::int32_t kLookupSize = 12288;

    // Where a walk through a track's records stands.
    struct TrackWalk {
        std::int64_t position = 0;  // of the next header
        std::int64_t trackStart = 0;
        std::int64_t headerLimit = 0;  // no header starts past this
        // What a lookup of the track's first header reads: the track's own
        // bytes where the next table entry tells where it ends.
        std::int32_t lookupSize = kLookupSize;
        // The sector count and data size of the header last returned; a
        // count of -1 before the first, so that the index never meets it.
        std::int32_t count = -1;
        std::int32_t dataSize = 0;
        std::int32_t index = 0;  // headers returned so far
    };

    // What a run keeps of the records of the track it reads.
    struct RunRecord {
        std::uint32_t id = 0;  // C, H, R, N as they lie in the header
        std::int32_t dataSize = 0;
        std::int64_t dataPosition = 0;
    };
    struct RunTrack {
        static constexpr std::int32_t kCapacity = 64;
        std::int32_t track = -1;
        std::int32_t recordCount = 0;
        bool complete = true;  // every record the search can reach is kept
        // The window fills when the listing was made: it stands for what a
        // walk would find only as long as the window has not been filled again.
        std::uint32_t fills = 0;
        RunRecord records[kCapacity];
    };

    void close();
    void forgetWindow();
    void listRunTrack(std::int32_t track, RunTrack& run);
    bool isRunCurrent(std::int32_t track) const;
    std::int32_t searchTrack(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                             std::int32_t n, std::uint8_t* dest, std::int32_t maxLength);
    std::int32_t readRunSector(const RunTrack& run, std::int32_t c, std::int32_t h, std::int32_t r,
                               std::int32_t n, std::uint8_t* dest, std::int32_t maxLength);
    bool startWalk(std::int32_t track, TrackWalk& walk) const;
    const std::uint8_t* nextRecord(TrackWalk& walk);
    std::int32_t readRecordBytes(std::int64_t dataPosition, std::int32_t dataSize,
                                 std::uint8_t* dest, std::int32_t maxLength);
    bool readDiskHeader(std::int64_t position, std::uint8_t* header);
    bool findTrack(std::int32_t track, std::int64_t* position) const;
    std::int32_t readAt(std::int64_t position, std::uint8_t* dest, std::int32_t length);
    const std::uint8_t* sectorHeaderAt(std::int64_t position, const TrackWalk& walk);
    bool fillWindow(std::int64_t position, std::int32_t lookupSize = kLookupSize);
    bool fillWindowWith(std::int64_t position, std::int32_t length);
    std::int32_t readFile(std::int64_t position, std::uint8_t* dest, std::int32_t length);

    // The open file's descriptor, -1 when closed.
    int descriptor = -1;
    std::int32_t spareField = -1;
    std::int32_t diskCount = 0;
    std::int32_t firstSector = 1;
    std::int32_t lastSector = 16;
    std::int32_t diskOffsets[kMaxDisks] = {};
    std::int32_t diskSize = 0;
    std::int32_t diskOffset = 0;
    std::int64_t diskEnd = -1;
    std::int32_t trackOffsets[kTrackCount] = {};
    std::int32_t mediaType = -1;
    char diskName[kDiskNameLength + 1] = {};

    // A copy of the file's bytes from windowStart on, read into place by
    // position, so that every byte is held once and no read needs a seek.
    std::uint8_t window[kWindowSize] = {};
    std::int64_t windowStart = 0;
    std::int32_t windowLength = 0;
    int readError = 0;
    std::int32_t writeProtect = -1;
    // The records of the track the last run read, for the next run on it.
    RunTrack lastRun;
    std::uint32_t windowFills = 0;  // counts every fill of the window
    bool nameFieldTerminated = false;
};

}  // namespace d88
