// IMD: an ASCII header line, a comment ended by 0x1A, then track records to
// the end of the file, each: mode (0-2 FM, 3-5 MFM at 500, 300, 250
// kbit/s), cylinder, head (bit 7: a cylinder map follows, bit 6: a head
// map), sector count, size code (0-6, or 0xFF: a table of 16-bit byte
// counts follows the maps), the R of each sector, the maps, then one data
// record per sector: type 0 unreadable, else type - 1 has bit 0 for one
// fill byte instead of the data, bit 1 for deleted data, bit 2 for a data
// error.
#include <d88/containers/byte_reader.h>
#include <d88/containers/imd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d88::containers {

namespace {

// Carries disks between IMD bytes and the tracks-of-records model. Reading checks the signature,
// takes a name from the comment, then calls readTrack until the bytes run out; the running data
// total and the density flag are passed by pointer through those calls, and the media is settled
// from them at the end. Writing goes the other way: a dated header line, the name, the end mark,
// then writeTrack for each track, which first surveys the records to choose the header byte values
// and counts in losses what the format has no place for.
constexpr char kSignature[] = "IMD ";
constexpr std::size_t kSignatureLength = 4;
constexpr std::uint8_t kCommentEnd = 0x1A;
constexpr std::size_t kTrackHeaderSize = 5;
constexpr std::uint8_t kLastMode = 5;
constexpr std::uint8_t kFirstMfmMode = 3;
constexpr std::uint8_t kFmHighDensityMode = 0;
constexpr std::uint8_t kFmLowDensityMode = 2;
constexpr std::uint8_t kMfmHighDensityMode = 3;
constexpr std::uint8_t kMfmLowDensityMode = 5;
constexpr std::uint8_t kHeadMask = 0x01;
constexpr std::uint8_t kCylinderMapFlag = 0x80;
constexpr std::uint8_t kHeadMapFlag = 0x40;
constexpr std::uint8_t kLargestSizeCode = 6;
constexpr std::uint8_t kSizeTable = 0xFF;
// 128 << 7, the size of code 7, so that codeOfSize finds a code that covers whatever size the
// table passes.
constexpr std::size_t kLargestTableSize = 16384;
constexpr std::uint8_t kUnreadable = 0x00;
// The three bits of a record's kind all set make 7, plus the 1 that keeps type 0 free for
// unreadable sectors.
constexpr std::uint8_t kLastRecordType = 0x08;
constexpr std::uint8_t kCompressedBit = 0x01;
constexpr std::uint8_t kDeletedBit = 0x02;
constexpr std::uint8_t kErrorBit = 0x04;
constexpr char kVersion[] = "1.18";

std::string trackName(std::uint32_t cylinder, std::uint32_t head) {
    return "track " + std::to_string(cylinder) + "." + std::to_string(head);
}

// The size code of a byte count from a size table: the code of that size,
// else of the next size up, so that the data never says more than its ID.
std::uint8_t codeOfSize(std::size_t size) {
    // A table size of 300 passes 128 and 256 and stops at 512, giving code 2. The stop at 7 keeps
    // the code within the range that writeTrack accepts.
    std::uint8_t n = 0;
    while (n < 7 && (std::size_t{128} << n) < size) {
        ++n;
    }
    return n;
}

// Reads one track record, with the reader standing at its header, and appends the track only once
// each of its sectors has been read. The parts lie back to back with no lengths of their own, so
// the order of the take calls is the format's order and can't be changed.
bool readTrack(ByteReader& reader, Disk* disk, std::size_t* dataTotal, bool* highDensity,
               std::string* reason) {
    const std::uint8_t* header = reader.take(kTrackHeaderSize);
    if (header == nullptr) {
        return fail(reason, "truncated in a track header at " + std::to_string(reader.position()));
    }
    const std::uint8_t mode = header[0];
    const std::uint8_t cylinder = header[1];
    const std::uint8_t headByte = header[2];
    const std::uint8_t count = header[3];
    const std::uint8_t sizeCode = header[4];
    const std::uint32_t head = headByte & kHeadMask;
    const std::string name = trackName(cylinder, head);
    if (mode > kLastMode) {
        return fail(reason, name + ": mode " + std::to_string(mode) + " is none of 0 to 5");
    }
    // Only bits 0, 6 and 7 have a meaning here; another set bit might announce bytes that this
    // reader would then misplace.
    if ((headByte & ~(kHeadMask | kCylinderMapFlag | kHeadMapFlag)) != 0) {
        return fail(reason, name + ": head byte " + std::to_string(headByte) + " has unknown bits");
    }
    if (sizeCode > kLargestSizeCode && sizeCode != kSizeTable) {
        return fail(reason,
                    name + ": size code " + std::to_string(sizeCode) + " is none of 0 to 6");
    }
    // The head is compared after masking, so head bytes 0x00 and 0x80 name the same track. As
    // duplicates fail, a disk holds at most 256 x 2 tracks, which bounds this scan.
    for (const Track& track : disk->tracks) {
        if (track.cylinder == cylinder && static_cast<std::uint32_t>(track.head) == head) {
            return fail(reason, name + " is there twice");
        }
    }
    const std::uint8_t* numbers = reader.take(count);
    // Where a map is absent its pointer borrows numbers, merely to be non-null, so that one test
    // below catches a short read of any map. The flags, not the pointers, decide later whether a
    // map is used.
    const std::uint8_t* cylinders =
        (headByte & kCylinderMapFlag) != 0 ? reader.take(count) : numbers;
    const std::uint8_t* heads = (headByte & kHeadMapFlag) != 0 ? reader.take(count) : numbers;
    const std::uint8_t* sizes =
        sizeCode == kSizeTable ? reader.take(std::size_t{2} * count) : numbers;
    if (numbers == nullptr || cylinders == nullptr || heads == nullptr || sizes == nullptr) {
        return fail(reason, name + ": truncated in its sector maps");
    }
    *highDensity = *highDensity || mode == kFmHighDensityMode || mode == kMfmHighDensityMode;
    Track track{cylinder, static_cast<std::int32_t>(head), {}};
    for (std::size_t i = 0; i < count; ++i) {
        Record record;
        record.c = (headByte & kCylinderMapFlag) != 0 ? cylinders[i] : cylinder;
        record.h = (headByte & kHeadMapFlag) != 0 ? heads[i] : static_cast<std::uint8_t>(head);
        record.r = numbers[i];
        record.fm = mode < kFirstMfmMode;
        // The mask keeps the shift in range when sizeCode is 0xFF; both this size and record.n are
        // then replaced from the table.
        std::size_t size = std::size_t{128} << (sizeCode & 7);
        record.n = sizeCode;
        if (sizeCode == kSizeTable) {
            size = le16(sizes + 2 * i);
            if (size < 1 || size > kLargestTableSize) {
                return fail(reason, name + ": a sector size of " + std::to_string(size) +
                                        " in its size table");
            }
            // The record keeps its exact byte count as data while n is rounded up: 300 bytes stay
            // 300 under code 2, which stands for 512.
            record.n = codeOfSize(size);
        }
        const std::uint8_t* typeByte = reader.take(1);
        if (typeByte == nullptr) {
            return fail(reason, name + ": truncated before the record of sector " +
                                    std::to_string(record.r));
        }
        const std::uint8_t type = *typeByte;
        if (type > kLastRecordType) {
            return fail(reason,
                        name + ": record type " + std::to_string(type) + " is none of 0 to 8");
        }
        // Handled before the subtraction below, which would wrap 0 to 255 and set every flag. No
        // data bytes follow such a type, so the reader already stands at the next record.
        if (type == kUnreadable) {
            record.condition = Condition::kNoData;
            track.records.push_back(std::move(record));
            continue;
        }
        // Type 4 gives kind 3: one fill byte, deleted, no error. Type 7 gives 6: full data,
        // deleted, with a data error.
        const std::uint8_t kind = static_cast<std::uint8_t>(type - 1);
        record.deleted = (kind & kDeletedBit) != 0;
        record.condition = (kind & kErrorBit) != 0 ? Condition::kDataCrcError : Condition::kGood;
        *dataTotal += size;
        // Checked before the data is allocated, and against a total kept over all tracks, because
        // a compressed record grows from one fill byte to as much as 16384 bytes.
        if (*dataTotal > kMaxDiskData) {
            return fail(reason, "holds more data than any disk");
        }
        if ((kind & kCompressedBit) != 0) {
            const std::uint8_t* fill = reader.take(1);
            if (fill == nullptr) {
                return fail(reason, name + ": truncated in the record of sector " +
                                        std::to_string(record.r));
            }
            record.data.assign(size, *fill);
        } else {
            const std::uint8_t* data = reader.take(size);
            if (data == nullptr) {
                return fail(reason, name + ": truncated in the record of sector " +
                                        std::to_string(record.r));
            }
            record.data.assign(data, data + size);
        }
        track.records.push_back(std::move(record));
    }
    disk->tracks.push_back(std::move(track));
    return true;
}

// The first line of the comment, as the disk's name when it fits one.
std::string nameOfComment(const std::uint8_t* bytes, std::size_t length) {
    // Either line ending stops the name, so "WORK\r\n" gives "WORK". Without one the whole comment
    // counts as the line, and more than 16 bytes give an empty name.
    const std::uint8_t* lineEnd =
        std::find_if(bytes, bytes + length, [](std::uint8_t b) { return b == '\r' || b == '\n'; });
    const std::size_t lineLength = static_cast<std::size_t>(lineEnd - bytes);
    return lineLength <= 16 ? std::string(bytes, lineEnd) : std::string();
}

}  // namespace

// Tracks are added to disk as they are read, so after a false return it may hold those before the
// failure; callers must go by the result.
bool readImd(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason) {
    *disk = Disk{};
    if (size < kSignatureLength || std::memcmp(bytes, kSignature, kSignatureLength) != 0) {
        return fail(reason, "not an IMD image");
    }
    // The first 0x1A ends the comment; later ones are ordinary track bytes.
    const std::uint8_t* end = std::find(bytes, bytes + size, kCommentEnd);
    if (end == bytes + size) {
        return fail(reason, "truncated: its comment has no end");
    }
    const std::uint8_t* lineEnd = std::find(bytes, end, '\n');
    if (lineEnd != end) {
        disk->name = nameOfComment(lineEnd + 1, static_cast<std::size_t>(end - lineEnd - 1));
    }
    ByteReader reader(bytes, size);
    // The reader spans the whole image rather than the part after the comment, so the positions in
    // error messages are offsets from its start.
    reader.seek(static_cast<std::size_t>(end - bytes) + 1);
    std::size_t dataTotal = 0;
    bool highDensity = false;
    // The format has no track count: the end is valid only between track records, and an image
    // without tracks reads as an empty disk.
    while (reader.remaining() > 0) {
        if (!readTrack(reader, disk, &dataTotal, &highDensity, reason)) {
            return false;
        }
    }
    sortTracks(*disk);
    // One track in mode 0 or 3 is enough to make the whole disk high density; the 300 kbit/s modes
    // 1 and 4 don't count as such.
    disk->media = mediaOf(highDensity, cylinderCount(*disk), headCount(*disk));
    return true;
}

namespace {

// The emptiness test comes first because data[0] is what the other bytes are compared with.
bool allEqual(const std::vector<std::uint8_t>& data) {
    return !data.empty() &&
           std::all_of(data.begin(), data.end(), [&data](std::uint8_t b) { return b == data[0]; });
}

void writeTrack(const Track& track, bool highDensity, std::vector<std::uint8_t>& out,
                LossCounts* losses) {
    // Records are filtered before anything is written, since the sector count, the maps and the
    // data records must all speak of the same sectors. The count is one byte, hence the limit of
    // 255.
    std::vector<const Record*> records;
    for (const Record& record : track.records) {
        if (record.n > 7) {
            losses->add(Loss::kSizeCode);
        } else if (records.size() == 255) {
            losses->add(Loss::kTooManyRecords);
        } else {
            records.push_back(&record);
        }
    }
    if (records.empty() || track.cylinder > 255 || track.head > 1) {
        if (!records.empty()) {
            losses->add(Loss::kTrackOutside);
        }
        return;
    }
    // A track has a single mode byte, so the first kept record decides for all; one that differs
    // is still written, under that mode, and counted.
    const bool fm = records[0]->fm;
    bool cylinderMap = false;
    bool headMap = false;
    bool sizeTable = false;
    for (const Record* record : records) {
        cylinderMap = cylinderMap || record->c != track.cylinder;
        headMap = headMap || record->h != track.head;
        // Codes 2 and 3 in one track call for a table holding 512 and 1024. Code 7 calls for one
        // even when all agree, as the size code byte goes no higher than 6.
        sizeTable = sizeTable || record->n != records[0]->n || record->n > kLargestSizeCode;
        if (record->fm != fm) {
            losses->add(Loss::kFmInMfmTrack);
        }
    }
    out.push_back(fm ? (highDensity ? kFmHighDensityMode : kFmLowDensityMode)
                     : (highDensity ? kMfmHighDensityMode : kMfmLowDensityMode));
    out.push_back(static_cast<std::uint8_t>(track.cylinder));
    out.push_back(static_cast<std::uint8_t>(track.head | (cylinderMap ? kCylinderMapFlag : 0) |
                                            (headMap ? kHeadMapFlag : 0)));
    out.push_back(static_cast<std::uint8_t>(records.size()));
    out.push_back(sizeTable ? kSizeTable : records[0]->n);
    for (const Record* record : records) {
        out.push_back(record->r);
    }
    // The maps follow in the order readTrack takes them: cylinders, heads, sizes. An unneeded map
    // loops over an empty vector and adds no bytes.
    for (const Record* record : cylinderMap ? records : std::vector<const Record*>{}) {
        out.push_back(record->c);
    }
    for (const Record* record : headMap ? records : std::vector<const Record*>{}) {
        out.push_back(record->h);
    }
    for (const Record* record : sizeTable ? records : std::vector<const Record*>{}) {
        appendLe16(out, record->sizeOfCode());
    }
    for (const Record* record : records) {
        // Type 0 is a lone byte with no room for a deleted mark or data, so each of these is
        // counted when present.
        if (!record->hasDataField()) {
            if (record->deleted) {
                losses->add(Loss::kDeleted);
            }
            if (!record->data.empty()) {
                losses->add(Loss::kDataWithoutField);
            }
            out.push_back(kUnreadable);
            continue;
        }
        // Of the three kind bits none tells of a bad ID, so the record goes out without the error
        // bit and the loss is counted.
        if (record->condition == Condition::kIdCrcError) {
            losses->add(Loss::kIdCrcError);
        }
        // A status of no known meaning is no sound record: it goes as a
        // data error.
        if (record->condition == Condition::kOtherStatus) {
            losses->add(Loss::kOtherStatus);
        }
        const std::size_t size = record->sizeOfCode();
        if (record->data.size() > size) {
            losses->add(Loss::kDataLonger);
        } else if (record->data.size() < size) {
            losses->add(Loss::kDataShorter);
        }
        std::vector<std::uint8_t> data(
            record->data.begin(), record->data.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(size, record->data.size())));
        // The reader takes exactly as many bytes as the size code or table states, so short data
        // is filled with zeros: 200 bytes in a 256-byte sector gain 56. This precedes the test for
        // equal bytes, so an empty data field becomes a single fill byte of 0.
        data.resize(size, 0);
        const bool compressed = allEqual(data);
        const std::uint8_t kind = static_cast<std::uint8_t>(
            (compressed ? kCompressedBit : 0) | (record->deleted ? kDeletedBit : 0) |
            (record->condition == Condition::kDataCrcError ||
                     record->condition == Condition::kOtherStatus
                 ? kErrorBit
                 : 0));
        // Equal bytes in a deleted sector without error give 1 | 2 = 3, written as type 4, which
        // readTrack turns back into kind 3.
        out.push_back(static_cast<std::uint8_t>(kind + 1));
        if (compressed) {
            out.push_back(data[0]);
        } else {
            out.insert(out.end(), data.begin(), data.end());
        }
    }
}

}  // namespace

std::vector<std::uint8_t> writeImd(const Disk& disk, std::time_t time, LossCounts* losses) {
    std::tm parts{};
    // UTC, so that the same time gives the same header whatever the local time zone.
    gmtime_r(&time, &parts);
    char line[64];
    std::snprintf(line, sizeof line, "IMD %s: %02d/%02d/%04d %02d:%02d:%02d\r\n", kVersion,
                  parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    std::vector<std::uint8_t> out(line, line + std::strlen(line));
    // The name, when there is one, is the comment, on a line of its own; one
    // with control bytes would break the line or end the comment.
    if (!disk.name.empty() && std::all_of(disk.name.begin(), disk.name.end(),
                                          [](char c) { return c >= ' ' && c <= '~'; })) {
        out.insert(out.end(), disk.name.begin(), disk.name.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    out.push_back(kCommentEnd);
    for (const Track& track : disk.tracks) {
        // The density comes from the media, not from each track, so every FM track gets mode 0 or
        // 2 alike and every MFM track 3 or 5.
        writeTrack(track, isHighDensity(disk.media), out, losses);
    }
    return out;
}

}  // namespace d88::containers
