// The model every container reads into and writes from: a disk as tracks of
// records, each record with its full ID, encoding, marks and data as they
// lie, and the counts of what a container could not carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88::containers {

// What reading a record's fields gave.
enum class Condition : std::uint8_t {
    kGood,
    kDataCrcError,
    kIdCrcError,
    kNoData,         // an ID field and no data field after it: no data mark
    kNoAddressMark,  // no ID field found where the record lies
    kOtherStatus,    // a D88 status of no known meaning, kept in otherStatus
};

struct Record {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
    std::uint8_t n = 0;  // the ID's size code: 128 << N bytes
    bool fm = false;     // recorded in FM (single density) rather than MFM
    bool deleted = false;
    Condition condition = Condition::kGood;
    std::vector<std::uint8_t> data;  // as long as it was read, whatever N says
    std::uint8_t otherStatus = 0;    // the D88 status of a kOtherStatus record

    // Whether a controller finds a data field after the record's ID.
    bool hasDataField() const {
        return condition != Condition::kNoData && condition != Condition::kNoAddressMark;
    }

    // An N of 8 and more counts by its low three bits, as extended DSK
    // readers take it.
    std::size_t sizeOfCode() const { return std::size_t{128} << (n & 7); }
};

// The records of one side of one cylinder, in the order they lie.
struct Track {
    std::int32_t cylinder = 0;
    std::int32_t head = 0;
    std::vector<Record> records;
};

// The media classes of a D88 header, kept so that a disk goes back to D88
// as what it was; they also give a bit stream its data rate and rotation.
enum class Media : std::uint8_t { k2D, k2DD, k2HD, k1D, k1DD };

struct Disk {
    std::string name;  // at most 16 bytes
    Media media = Media::k2D;
    bool writeProtected = false;
    std::vector<Track> tracks;  // in cylinder, head order
};

// A disk is high density when its media is 2HD: 500 kbit/s, 360 rpm.
bool isHighDensity(Media media);
// The media of a disk read from a container that tells only its density
// and size: 2HD for high density, else 2DD (1DD for one side) past 42
// cylinders, else 2D (1D).
Media mediaOf(bool highDensity, std::int32_t cylinders, std::int32_t heads);

// What a container can't carry, one kind for each loss a report names.
enum class Loss : std::uint8_t {
    kDataLonger,
    kDataShorter,
    kDeleted,           // a deleted mark on a record with no data field
    kDataWithoutField,  // data on a record with no data field
    kIdCrcError,
    kFmInMfmTrack,
    kSizeCode,
    kTooManyRecords,
    kTrackOutside,
    kTrackTooLong,
    kOtherStatus,
    kRecordReserved,  // a D88 record header's reserved bytes not zero
    kHeaderReserved,  // a D88 disk header's reserved bytes not zero
    kMediaType,       // a D88 media type of no known meaning
    kWriteProtect,    // a D88 write-protect flag of no known meaning
    kRecordMark,      // a D88 density or deleted-mark byte of no known meaning
    kCount,
};

// Records (or, for kTrackOutside and kTrackTooLong, tracks, and for
// kHeaderReserved, kMediaType and kWriteProtect, disks) lost, by kind.
struct LossCounts {
    std::int64_t counts[static_cast<std::size_t>(Loss::kCount)] = {};

    void add(Loss loss, std::int64_t count = 1) { counts[static_cast<std::size_t>(loss)] += count; }
    std::int64_t of(Loss loss) const { return counts[static_cast<std::size_t>(loss)]; }
    bool any() const;
};

// The upper bound on the data of a disk read from any container: more than
// any floppy holds, so that a file whose counts promise more is refused
// before memory is spent on it.
constexpr std::size_t kMaxDiskData = std::size_t{64} << 20;

// The track at cylinder, head, added in order when there is none yet.
Track& trackAt(Disk& disk, std::int32_t cylinder, std::int32_t head);
// Puts the tracks in cylinder, head order.
void sortTracks(Disk& disk);
// The number of cylinders and heads the tracks reach (1 head at least).
std::int32_t cylinderCount(const Disk& disk);
std::int32_t headCount(const Disk& disk);

}  // namespace d88::containers
