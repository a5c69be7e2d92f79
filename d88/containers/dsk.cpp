// DSK and extended DSK. A 256-byte disk information block: signature,
// creator at 0x22, cylinders at 0x30, sides at 0x31; a plain DSK gives one
// size for every track block at 0x32 (16 bits), an extended one a byte per
// block from 0x34 (size / 256, 0 for an unformatted track). Blocks follow
// from 0x100, cylinder by cylinder, side by side. Each block starts with a
// 256-byte Track-Info: cylinder 0x10, side 0x11, data rate 0x12, recording
// mode 0x13, size code 0x14, sector count 0x15, gap 0x16, filler 0x17, then
// 8 bytes a sector from 0x18: C, H, R, N, the FDC's ST1 and ST2, and in an
// extended image the bytes stored (16 bits); the data follows at 0x100.
#include <d88/containers/byte_reader.h>
#include <d88/containers/dsk.h>

#include <algorithm>
#include <cstring>

namespace d88::containers {

namespace {

// Reads plain and extended DSK images into the Disk model and writes the model as an extended
// image. readDsk checks the disk block, then walks the track blocks in file order with one running
// offset, and readBlock makes a Track of each; a block's place in that walk, not its own header,
// gives its cylinder and side. writeExtendedDsk lays blocks down in the same order, taking each
// from trackBlock and noting its size in the table, so table and blocks must stay in step.
// conditionOf and statusOf translate the FDC status bits in opposite directions and have to change
// together.
constexpr std::size_t kBlockSize = 256;
constexpr char kPlainSignature[] = "MV - CPC";
constexpr char kExtendedSignature[] = "EXTENDED";
constexpr std::size_t kSignatureLength = 8;
// These 34 bytes end exactly at 0x22, where the creator starts, so a longer text would be
// overwritten by it.
constexpr char kExtendedHeader[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char kCreator[] = "d88conv";
constexpr std::size_t kCreatorOffset = 0x22;
constexpr std::size_t kCylindersOffset = 0x30;
constexpr std::size_t kSidesOffset = 0x31;
constexpr std::size_t kTrackSizeOffset = 0x32;
constexpr std::size_t kTrackTableOffset = 0x34;
// 256 - 52 = 204 blocks: 204 cylinders of one side or 102 of two.
constexpr std::size_t kMaxTrackBlocks = kBlockSize - kTrackTableOffset;
// The size of a block is kept in one byte, so a block ends at 255 * 256 = 65280 bytes, of which
// 65024 are sector data.
constexpr std::size_t kMaxBlockUnits = 0xFF;

constexpr char kTrackSignature[] = "Track-Info\r\n";
constexpr std::size_t kTrackSignatureLength = 10;  // the line, without its CR LF
constexpr std::size_t kTrackCylinderOffset = 0x10;
constexpr std::size_t kTrackSideOffset = 0x11;
constexpr std::size_t kDataRateOffset = 0x12;
constexpr std::size_t kRecordingModeOffset = 0x13;
constexpr std::size_t kTrackSizeCodeOffset = 0x14;
constexpr std::size_t kSectorCountOffset = 0x15;
constexpr std::size_t kGapOffset = 0x16;
constexpr std::size_t kFillerOffset = 0x17;
constexpr std::size_t kSectorListOffset = 0x18;
constexpr std::size_t kSectorEntrySize = 8;
// (256 - 24) / 8 = 29 entries fit behind the fixed fields of the Track-Info.
constexpr std::size_t kMaxSectors = (kBlockSize - kSectorListOffset) / kSectorEntrySize;
constexpr std::uint8_t kRateLow = 1;
constexpr std::uint8_t kRateHigh = 2;
constexpr std::uint8_t kModeFm = 1;
constexpr std::uint8_t kModeMfm = 2;
constexpr std::uint8_t kFiller = 0xE5;
// The largest sector a plain image stores of a track of size code 6.
constexpr std::size_t kPlainLargestSlot = 0x1800;
constexpr std::uint8_t kPlainLargestSlotCode = 6;

// The 765's status bits that the sector list keeps.
constexpr std::uint8_t kSt1MissingAddressMark = 0x01;
constexpr std::uint8_t kSt1NoData = 0x04;
constexpr std::uint8_t kSt1CrcError = 0x20;
constexpr std::uint8_t kSt2MissingDataMark = 0x01;
constexpr std::uint8_t kSt2DataCrcError = 0x20;
constexpr std::uint8_t kSt2ControlMark = 0x40;

// Gap 3 as formatting writes it for each size code, from the controllers'
// tables for a full track.
constexpr std::uint8_t kGap3OfCode[] = {0x1B, 0x2A, 0x54, 0x74, 0xFF, 0xFF, 0xFF, 0xFF};

// The order of the tests matters, as one fault can set bits in both registers. A data CRC error
// sets the CRC bits of ST1 and ST2, so ST2 is looked at first and ST1 alone means the ID. In the
// same way a missing data mark in ST2 is tested before the missing address mark of ST1.
Condition conditionOf(std::uint8_t st1, std::uint8_t st2) {
    if ((st2 & kSt2DataCrcError) != 0) {
        return Condition::kDataCrcError;
    }
    if ((st1 & kSt1CrcError) != 0) {
        return Condition::kIdCrcError;
    }
    if ((st2 & kSt2MissingDataMark) != 0) {
        return Condition::kNoData;
    }
    if ((st1 & (kSt1MissingAddressMark | kSt1NoData)) != 0) {
        return Condition::kNoAddressMark;
    }
    return Condition::kGood;
}

// Expects the caller to have checked that the block has at least 256 bytes and lies inside the
// file. dataTotal and highDensity run on over all blocks of the disk: the first caps the data in
// total, the second stays set once one track has the high rate.
bool readBlock(const std::uint8_t* bytes, std::size_t blockStart, std::size_t blockSize,
               bool extended, std::int32_t cylinder, std::int32_t side, Disk* disk,
               std::size_t* dataTotal, bool* highDensity, std::string* reason) {
    const std::string name = "track " + std::to_string(cylinder) + "." + std::to_string(side);
    const std::uint8_t* info = bytes + blockStart;
    if (std::memcmp(info, kTrackSignature, kTrackSignatureLength) != 0) {
        return fail(reason, name + ": no Track-Info block where it should start");
    }
    const std::size_t count = info[kSectorCountOffset];
    if (count > kMaxSectors) {
        return fail(reason, name + ": " + std::to_string(count) +
                                " sectors, more than its Track-Info holds");
    }
    *highDensity = *highDensity || info[kDataRateOffset] == kRateHigh;
    const bool fm = info[kRecordingModeOffset] == kModeFm;
    const std::uint8_t trackCode = info[kTrackSizeCodeOffset];
    // Codes from 6 up share the fixed slot, which also bounds the shift for a code byte of up to
    // 255. Code 2 gives slots of 512 bytes.
    const std::size_t plainSlot =
        trackCode >= kPlainLargestSlotCode ? kPlainLargestSlot : std::size_t{128} << trackCode;
    Track track{cylinder, side, {}};
    std::size_t at = blockStart + kBlockSize;
    const std::size_t blockEnd = blockStart + blockSize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = info + kSectorListOffset + kSectorEntrySize * i;
        Record record;
        record.c = entry[0];
        record.h = entry[1];
        record.r = entry[2];
        record.n = entry[3];
        record.fm = fm;
        record.deleted = (entry[5] & kSt2ControlMark) != 0;
        record.condition = conditionOf(entry[4], entry[5]);
        const std::size_t stored = extended ? le16(entry + 6) : plainSlot;
        // at never passes blockEnd, because each sector is checked before it is stepped over, so
        // the unsigned difference can't wrap.
        if (stored > blockEnd - at) {
            return fail(reason, name + ": sector " + std::to_string(record.r) +
                                    " runs past its track block");
        }
        // In a plain image a smaller sector sits in a slot of the track's size. With N 1 in a
        // track of code 2, 256 bytes are kept while at still moves on by 512.
        const std::size_t kept = extended ? stored : std::min(stored, record.sizeOfCode());
        *dataTotal += kept;
        if (*dataTotal > kMaxDiskData) {
            return fail(reason, "holds more data than any disk");
        }
        // Bytes stored for a record without a data field are kept too, so that data shows what the
        // image holds whatever the status says.
        if (record.hasDataField() || kept > 0) {
            record.data.assign(bytes + at, bytes + at + kept);
        }
        at += stored;
        track.records.push_back(std::move(record));
    }
    disk->tracks.push_back(std::move(track));
    return true;
}

}  // namespace

// When it returns false, disk may already hold the tracks read before the failure, and its media
// has not been set.
bool readDsk(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason) {
    *disk = Disk{};
    if (size < kBlockSize) {
        return fail(reason, "not a DSK image");
    }
    const bool extended = std::memcmp(bytes, kExtendedSignature, kSignatureLength) == 0;
    if (!extended && std::memcmp(bytes, kPlainSignature, kSignatureLength) != 0) {
        return fail(reason, "not a DSK image");
    }
    const std::size_t cylinders = bytes[kCylindersOffset];
    const std::size_t sides = bytes[kSidesOffset];
    // This must come before the loop, which divides by sides.
    if (sides < 1 || sides > 2) {
        return fail(reason, std::to_string(sides) + " sides, not 1 or 2");
    }
    const std::size_t blocks = cylinders * sides;
    // Keeps the table lookups below inside the disk block: the last entry, 203, lies at 0xFF.
    if (extended && blocks > kMaxTrackBlocks) {
        return fail(reason, std::to_string(blocks) + " tracks, more than its track table holds");
    }
    std::size_t at = kBlockSize;
    std::size_t dataTotal = 0;
    bool highDensity = false;
    for (std::size_t k = 0; k < blocks; ++k) {
        // A plain image's size includes the Track-Info: nine sectors of 512 bytes make 256 + 4608
        // = 4864.
        const std::size_t blockSize =
            extended ? kBlockSize * bytes[kTrackTableOffset + k] : le16(bytes + kTrackSizeOffset);
        // An unformatted track takes no room in the file, but k still advances, so the tracks
        // after it keep their numbers.
        if (blockSize == 0) {
            continue;
        }
        // Guarantees readBlock a whole Track-Info and keeps at from passing size, on which the
        // subtraction relies.
        if (blockSize < kBlockSize || blockSize > size - at) {
            return fail(reason, "truncated: track block " + std::to_string(k) +
                                    " runs past the end of the file");
        }
        if (!readBlock(bytes, at, blockSize, extended, static_cast<std::int32_t>(k / sides),
                       static_cast<std::int32_t>(k % sides), disk, &dataTotal, &highDensity,
                       reason)) {
            return false;
        }
        at += blockSize;
    }
    disk->media = mediaOf(highDensity, static_cast<std::int32_t>(cylinders),
                          static_cast<std::int32_t>(sides));
    return true;
}

namespace {

// Sets bits that conditionOf turns back into the same condition, except for kOtherStatus, which
// comes back as a data CRC error. The deleted mark has its own bit in ST2 and goes with every
// condition.
void statusOf(const Record& record, std::uint8_t* st1, std::uint8_t* st2, LossCounts* losses) {
    *st1 = 0;
    *st2 = record.deleted ? kSt2ControlMark : 0;
    switch (record.condition) {
        case Condition::kDataCrcError:
            *st1 |= kSt1CrcError;
            *st2 |= kSt2DataCrcError;
            break;
        case Condition::kIdCrcError:
            *st1 |= kSt1CrcError;
            break;
        case Condition::kNoData:
            *st1 |= kSt1MissingAddressMark;
            *st2 |= kSt2MissingDataMark;
            break;
        case Condition::kNoAddressMark:
            *st1 |= kSt1MissingAddressMark;
            break;
        case Condition::kOtherStatus:
            // No status bits say what it means; a data error keeps it from
            // reading as sound.
            *st1 |= kSt1CrcError;
            *st2 |= kSt2DataCrcError;
            losses->add(Loss::kOtherStatus);
            break;
        case Condition::kGood:
            break;
    }
}

// The track block of track, empty when it holds no record or can't be one.
std::vector<std::uint8_t> trackBlock(const Track& track, bool highDensity, LossCounts* losses) {
    std::vector<std::uint8_t> block(kBlockSize, 0);
    std::memcpy(block.data(), kTrackSignature, sizeof kTrackSignature - 1);
    block[kTrackCylinderOffset] = static_cast<std::uint8_t>(track.cylinder);
    block[kTrackSideOffset] = static_cast<std::uint8_t>(track.head);
    block[kDataRateOffset] = highDensity ? kRateHigh : kRateLow;
    // A block has one recording mode, taken from its first record. Records in the other encoding
    // are still written, and each is counted as a loss.
    const bool fm = !track.records.empty() && track.records[0].fm;
    block[kRecordingModeOffset] = fm ? kModeFm : kModeMfm;
    std::uint8_t largest = 0;
    std::size_t count = 0;
    for (const Record& record : track.records) {
        if (count == kMaxSectors) {
            losses->add(Loss::kTooManyRecords);
            continue;
        }
        if (record.fm != fm) {
            losses->add(Loss::kFmInMfmTrack);
        }
        largest = std::max(largest, record.n);
        // The entry is looked up anew for each record and filled before the data is appended,
        // since the insert can reallocate block and leave the pointer dangling.
        std::uint8_t* entry = block.data() + kSectorListOffset + kSectorEntrySize * count;
        entry[0] = record.c;
        entry[1] = record.h;
        entry[2] = record.r;
        entry[3] = record.n;
        statusOf(record, &entry[4], &entry[5], losses);
        // Sizes past 16 bits never reach a file cut short: data that long takes the block over its
        // 255 units, and it is dropped below.
        entry[6] = static_cast<std::uint8_t>(record.data.size() & 0xFF);
        entry[7] = static_cast<std::uint8_t>(record.data.size() >> 8 & 0xFF);
        block.insert(block.end(), record.data.begin(), record.data.end());
        ++count;
    }
    block[kTrackSizeCodeOffset] = largest;
    block[kSectorCountOffset] = static_cast<std::uint8_t>(count);
    // N may be above 7, and the mask keeps the index within the eight gaps.
    block[kGapOffset] = kGap3OfCode[largest & 7];
    block[kFillerOffset] = kFiller;
    // Pads with zeros to whole units, as the table can't give a finer size: 256 bytes and three
    // sectors of 128 make 640, padded to 768.
    block.resize((block.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
    if (block.size() / kBlockSize > kMaxBlockUnits) {
        losses->add(Loss::kTrackTooLong);
        return {};
    }
    return block;
}

}  // namespace

std::vector<std::uint8_t> writeExtendedDsk(const Disk& disk, LossCounts* losses) {
    std::vector<std::uint8_t> out(kBlockSize, 0);
    std::memcpy(out.data(), kExtendedHeader, sizeof kExtendedHeader - 1);
    std::memcpy(out.data() + kCreatorOffset, kCreator, sizeof kCreator - 1);
    const std::size_t heads = static_cast<std::size_t>(headCount(disk));
    std::size_t cylinders = static_cast<std::size_t>(cylinderCount(disk));
    // Drops whole cylinders until the table holds the rest. With two heads 103 cylinders need 206
    // entries, so 102 are written.
    if (cylinders * heads > kMaxTrackBlocks) {
        cylinders = kMaxTrackBlocks / heads;
    }
    for (const Track& track : disk.tracks) {
        // Tracks with no records are not counted, since nothing is lost with them.
        if (static_cast<std::size_t>(track.cylinder) >= cylinders && !track.records.empty()) {
            losses->add(Loss::kTrackOutside);
        }
    }
    out[kCylindersOffset] = static_cast<std::uint8_t>(cylinders);
    out[kSidesOffset] = static_cast<std::uint8_t>(heads);
    for (std::size_t c = 0; c < cylinders; ++c) {
        for (std::size_t h = 0; h < heads; ++h) {
            const auto track =
                std::find_if(disk.tracks.begin(), disk.tracks.end(), [c, h](const Track& t) {
                    return static_cast<std::size_t>(t.cylinder) == c &&
                           static_cast<std::size_t>(t.head) == h;
                });
            // The table entry stays 0, which readDsk takes as an unformatted track.
            if (track == disk.tracks.end() || track->records.empty()) {
                continue;
            }
            const std::vector<std::uint8_t> block =
                trackBlock(*track, isHighDensity(disk.media), losses);
            // The index is the k of readDsk. A block that came back empty for being too long puts
            // 0 here and adds nothing to the file, so the blocks after it are still found.
            out[kTrackTableOffset + c * heads + h] =
                static_cast<std::uint8_t>(block.size() / kBlockSize);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

}  // namespace d88::containers
