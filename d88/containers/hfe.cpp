// HFE: a 512-byte header (signature, revision 0x08, cylinders 0x09, sides
// 0x0A, encoding 0x0B, data rate in kbit/s 0x0C, rpm 0x0E, interface 0x10,
// track table block 0x12, write allowed 0x14, single step 0x15, track 0's
// other encodings 0x16-0x19; the rest 0xFF), a track table of 4 bytes a
// cylinder (its first 512-byte block, the bytes of both sides), then each
// cylinder as 512-byte blocks of 256 bytes of side 0 and 256 of side 1.
// Cells go least significant bit first. Version 3 adds opcodes: bytes whose
// bits reversed start with 0xF.
#include <d88/containers/bit_stream.h>
#include <d88/containers/byte_reader.h>
#include <d88/containers/hfe.h>

#include <algorithm>
#include <cstring>

namespace d88::containers {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kHalfBlock = 256;
constexpr char kVersion1Signature[] = "HXCPICFE";
constexpr char kVersion3Signature[] = "HXCHFEV3";
constexpr std::size_t kSignatureLength = 8;
constexpr std::size_t kRevisionOffset = 0x08;
constexpr std::size_t kCylindersOffset = 0x09;
constexpr std::size_t kSidesOffset = 0x0A;
constexpr std::size_t kEncodingOffset = 0x0B;
constexpr std::size_t kBitRateOffset = 0x0C;
constexpr std::size_t kRpmOffset = 0x0E;
constexpr std::size_t kInterfaceOffset = 0x10;
constexpr std::size_t kTableBlockOffset = 0x12;
constexpr std::size_t kWriteAllowedOffset = 0x14;
constexpr std::size_t kSingleStepOffset = 0x15;
constexpr std::size_t kTrack0AlternateOffset = 0x16;  // and 0x17, then 0x18 and 0x19 for side 1
constexpr std::size_t kTableEntrySize = 4;
constexpr std::uint8_t kEncodingMfm = 0x00;
constexpr std::uint8_t kEncodingFm = 0x02;
constexpr std::uint8_t kInterfaceGenericShugart = 0x07;
constexpr std::uint8_t kAlternateUsed = 0x00;
constexpr std::uint8_t kUnused = 0xFF;
constexpr std::size_t kMaxSideBytes = 0x7FFF;

constexpr std::int32_t kLowRpm = 300;
constexpr std::int32_t kHighRpm = 360;
constexpr std::int32_t kLowRate = 250;
constexpr std::int32_t kHighRate = 500;
// A rate at which a disk is taken as high density when read back.
constexpr std::uint32_t kHighDensityRate = 400;

// Version 3's opcodes, their bits reversed as they lie in the file.
constexpr std::uint8_t kOpcodeMask = 0x0F;
constexpr std::uint8_t kOpcodeNop = 0x0F;
constexpr std::uint8_t kOpcodeSetIndex = 0x8F;
constexpr std::uint8_t kOpcodeSetBitRate = 0x4F;
constexpr std::uint8_t kOpcodeSkipBits = 0xCF;
constexpr std::uint8_t kOpcodeRandom = 0x2F;

std::uint8_t reversed(std::uint8_t value) {
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        out = static_cast<std::uint8_t>(out << 1 | (value >> bit & 1));
    }
    return out;
}

// One side's bytes of a cylinder: its halves of each block.
std::vector<std::uint8_t> sideBytes(const std::uint8_t* cylinder, std::size_t sideLength,
                                    std::size_t side) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sideLength);
    for (std::size_t at = 0; at < sideLength; at += kHalfBlock) {
        const std::uint8_t* half = cylinder + (at / kHalfBlock) * kBlock + side * kHalfBlock;
        bytes.insert(bytes.end(), half, half + std::min(kHalfBlock, sideLength - at));
    }
    return bytes;
}

Cells cellsOf(const std::vector<std::uint8_t>& bytes, bool version3) {
    Cells cells;
    cells.reserve(bytes.size() * 8);
    const auto put = [&cells](std::uint8_t byte, int from) {
        for (int bit = from; bit < 8; ++bit) {
            cells.push_back(static_cast<std::uint8_t>(byte >> bit & 1));
        }
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (!version3 || (byte & kOpcodeMask) != kOpcodeMask) {
            put(byte, 0);
            continue;
        }
        switch (byte) {
            case kOpcodeSetBitRate:
                ++i;
                break;
            case kOpcodeSkipBits:
                if (i + 2 < bytes.size()) {
                    put(bytes[i + 2], reversed(bytes[i + 1]) & 7);
                }
                i += 2;
                break;
            case kOpcodeRandom:
                // Weak cells: none read alike, none make a mark.
                put(0x00, 0);
                break;
            case kOpcodeNop:
            case kOpcodeSetIndex:
            default:
                // No cells; an opcode of no known meaning is passed over
                // as the writers' own readers do.
                break;
        }
    }
    return cells;
}

// The timing given, what the media says where it gives none.
StreamTiming settled(Media media, const StreamTiming& timing) {
    return StreamTiming{timing.rpm != 0 ? timing.rpm : (isHighDensity(media) ? kHighRpm : kLowRpm),
                        timing.kilobitsPerSecond != 0
                            ? timing.kilobitsPerSecond
                            : (isHighDensity(media) ? kHighRate : kLowRate)};
}

}  // namespace

std::size_t cellsPerRevolution(Media media, const StreamTiming& timing) {
    const StreamTiming used = settled(media, timing);
    const std::int64_t rpm = used.rpm;
    const std::int64_t rate = used.kilobitsPerSecond;
    if (rpm <= 0 || rate <= 0) {
        return 0;
    }
    const std::int64_t cells = 2 * rate * 1000 * 60 / rpm;
    return (cells + 7) / 8 > static_cast<std::int64_t>(kMaxSideBytes) || cells == 0
               ? 0
               : static_cast<std::size_t>(cells);
}

bool readHfe(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason) {
    *disk = Disk{};
    if (size < kBlock) {
        return fail(reason, "not an HFE image");
    }
    const bool version3 = std::memcmp(bytes, kVersion3Signature, kSignatureLength) == 0;
    if (!version3 && std::memcmp(bytes, kVersion1Signature, kSignatureLength) != 0) {
        return fail(reason, "not an HFE image");
    }
    const std::size_t cylinders = bytes[kCylindersOffset];
    const std::size_t sides = bytes[kSidesOffset];
    if (sides < 1 || sides > 2) {
        return fail(reason, std::to_string(sides) + " sides, not 1 or 2");
    }
    const std::size_t table = kBlock * le16(bytes + kTableBlockOffset);
    if (table > size || cylinders * kTableEntrySize > size - table) {
        return fail(reason, "its track table lies outside the file");
    }
    std::size_t dataTotal = 0;
    std::size_t spans = 0;
    for (std::size_t c = 0; c < cylinders; ++c) {
        const std::uint8_t* entry = bytes + table + kTableEntrySize * c;
        const std::size_t start = kBlock * le16(entry);
        const std::size_t length = le16(entry + 2);
        const std::size_t sideLength = length / 2;
        const std::size_t span = (sideLength + kHalfBlock - 1) / kHalfBlock * kBlock;
        if (start > size || span > size - start) {
            return fail(reason, "track " + std::to_string(c) + " lies outside the file");
        }
        // Tracks that share their bytes would make the work grow past the
        // file's size; no writer lays them out so.
        spans += span;
        if (spans > size) {
            return fail(reason, "its tracks overlap in the file");
        }
        for (std::size_t side = 0; side < sides; ++side) {
            Track track{static_cast<std::int32_t>(c), static_cast<std::int32_t>(side),
                        decodeTrack(cellsOf(sideBytes(bytes + start, sideLength, side), version3))};
            for (const Record& record : track.records) {
                dataTotal += record.data.size();
            }
            if (dataTotal > kMaxDiskData) {
                return fail(reason, "holds more data than any disk");
            }
            if (!track.records.empty()) {
                disk->tracks.push_back(std::move(track));
            }
        }
    }
    disk->media = mediaOf(le16(bytes + kBitRateOffset) >= kHighDensityRate,
                          static_cast<std::int32_t>(cylinders), static_cast<std::int32_t>(sides));
    return true;
}

std::vector<std::uint8_t> writeHfe(const Disk& disk, const StreamTiming& given,
                                   LossCounts* losses) {
    StreamTiming timing = given;
    // A 2HD disk of more than a 360-rpm track holds (18 sectors of 512
    // bytes) is one of a 300-rpm drive's.
    if (timing.rpm == 0 && isHighDensity(disk.media) &&
        std::any_of(disk.tracks.begin(), disk.tracks.end(), [&disk, &given](const Track& track) {
            return !track.records.empty() &&
                   !fitsTrack(track, track.records[0].fm, cellsPerRevolution(disk.media, given));
        })) {
        timing.rpm = kLowRpm;
    }
    const std::size_t cells = cellsPerRevolution(disk.media, timing);
    if (cells == 0) {
        return {};
    }
    const std::size_t sideLength = (cells + 7) / 8;
    const std::size_t blocksPerCylinder = (sideLength + kHalfBlock - 1) / kHalfBlock;
    const std::size_t sides = static_cast<std::size_t>(headCount(disk));
    std::size_t cylinders = static_cast<std::size_t>(cylinderCount(disk));
    const std::size_t tableBlocks = (cylinders * kTableEntrySize + kBlock - 1) / kBlock;
    if (2 + tableBlocks + cylinders * blocksPerCylinder > 0xFFFF || cylinders > 0xFF) {
        cylinders = std::min<std::size_t>(0xFF, (0xFFFF - 2 - tableBlocks) / blocksPerCylinder);
    }
    for (const Track& track : disk.tracks) {
        if (static_cast<std::size_t>(track.cylinder) >= cylinders && !track.records.empty()) {
            losses->add(Loss::kTrackOutside);
        }
    }
    const auto trackOf = [&disk](std::size_t c, std::size_t h) -> const Track* {
        for (const Track& track : disk.tracks) {
            if (static_cast<std::size_t>(track.cylinder) == c &&
                static_cast<std::size_t>(track.head) == h) {
                return &track;
            }
        }
        return nullptr;
    };
    const auto isFm = [](const Track* track) {
        return track != nullptr && !track->records.empty() && track->records[0].fm;
    };
    bool allFm = cylinders > 0;
    for (std::size_t c = 0; c < cylinders; ++c) {
        for (std::size_t h = 0; h < sides; ++h) {
            allFm = allFm && isFm(trackOf(c, h));
        }
    }
    const std::uint8_t encoding = allFm ? kEncodingFm : kEncodingMfm;
    const std::uint32_t rate =
        static_cast<std::uint32_t>(settled(disk.media, timing).kilobitsPerSecond);

    std::vector<std::uint8_t> out(kBlock, kUnused);
    std::memcpy(out.data(), kVersion1Signature, kSignatureLength);
    out[kRevisionOffset] = 0;
    out[kCylindersOffset] = static_cast<std::uint8_t>(cylinders);
    out[kSidesOffset] = static_cast<std::uint8_t>(sides);
    out[kEncodingOffset] = encoding;
    out[kBitRateOffset] = static_cast<std::uint8_t>(rate & 0xFF);
    out[kBitRateOffset + 1] = static_cast<std::uint8_t>(rate >> 8);
    out[kRpmOffset] = 0;
    out[kRpmOffset + 1] = 0;
    out[kInterfaceOffset] = kInterfaceGenericShugart;
    out[kInterfaceOffset + 1] = 0;
    out[kTableBlockOffset] = 1;
    out[kTableBlockOffset + 1] = 0;
    out[kWriteAllowedOffset] = disk.writeProtected ? 0x00 : 0xFF;
    out[kSingleStepOffset] = 0xFF;
    // Track 0 in another encoding than the rest, as an N88 2HD disk's FM
    // track 0 is, is named apart.
    for (std::size_t h = 0; h < sides; ++h) {
        const std::uint8_t trackEncoding = isFm(trackOf(0, h)) ? kEncodingFm : kEncodingMfm;
        if (trackEncoding != encoding) {
            out[kTrack0AlternateOffset + 2 * h] = kAlternateUsed;
            out[kTrack0AlternateOffset + 2 * h + 1] = trackEncoding;
        }
    }
    out.resize(kBlock * (1 + tableBlocks), kUnused);
    for (std::size_t c = 0; c < cylinders; ++c) {
        const std::size_t block = 1 + tableBlocks + c * blocksPerCylinder;
        std::uint8_t* entry = out.data() + kBlock + kTableEntrySize * c;
        entry[0] = static_cast<std::uint8_t>(block & 0xFF);
        entry[1] = static_cast<std::uint8_t>(block >> 8);
        entry[2] = static_cast<std::uint8_t>(2 * sideLength & 0xFF);
        entry[3] = static_cast<std::uint8_t>(2 * sideLength >> 8);
    }
    out.resize(kBlock * (1 + tableBlocks + cylinders * blocksPerCylinder), kUnused);
    for (std::size_t c = 0; c < cylinders; ++c) {
        std::uint8_t* cylinder = out.data() + kBlock * (1 + tableBlocks + c * blocksPerCylinder);
        for (std::size_t h = 0; h < 2; ++h) {
            const Track* track = trackOf(c, h < sides ? h : 0);
            const Track blank{static_cast<std::int32_t>(c), static_cast<std::int32_t>(h), {}};
            // A one-sided disk's second half-blocks repeat its side, so
            // that a drive reading head 1 meets a formatted track.
            LossCounts repeated;
            const Cells stream = encodeTrack(track != nullptr ? *track : blank, isFm(track), cells,
                                             h < sides ? losses : &repeated);
            for (std::size_t k = 0; k < stream.size(); ++k) {
                std::uint8_t& byte =
                    cylinder[(k / 8 / kHalfBlock) * kBlock + h * kHalfBlock + (k / 8) % kHalfBlock];
                if (k % 8 == 0) {
                    byte = 0;
                }
                byte = static_cast<std::uint8_t>(byte | stream[k] << (k % 8));
            }
        }
    }
    return out;
}

}  // namespace d88::containers
