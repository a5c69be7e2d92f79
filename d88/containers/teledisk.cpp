// Teledisk: a 12-byte header ("TD" or "td", volume, check, version, data
// rate at 5 (bits 0-1: 250, 300, 500 kbit/s; bit 7 FM), drive, stepping at
// 7 (bit 7: a comment follows), allocation flag, sides, CRC of bytes 0-9);
// then, compressed as a whole in a "td" file: the comment (CRC, length,
// date, text), and tracks of a 4-byte header (sector count, 0xFF ending
// the image; cylinder; head, bit 7 FM; CRC) and 6-byte sector headers (C,
// H, R, N, flags, CRC), each but those with no data followed by its
// length, method (0 raw, 1 a repeated pair, 2 runs) and payload.
#include <d88/containers/byte_reader.h>
#include <d88/containers/lzhuf.h>
#include <d88/containers/teledisk.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace d88::containers {

namespace {

// Turns the bytes of a Teledisk image into a Disk. readTeledisk checks the signature and the
// header's CRC, expands the rest through decompress if the signature is the compressed one, and
// takes the disk's name from the comment. One ByteReader then passes from the comment to
// readTracks, so each part must be consumed exactly for the next to be found. readTracks builds
// the records, with expand filling in each sector's data, and the media type is worked out last,
// from the finished tracks.
constexpr std::size_t kHeaderSize = 12;
constexpr char kPlainSignature[] = "TD";
constexpr char kCompressedSignature[] = "td";
// The signature arrays also hold a closing zero that the file doesn't have, so comparisons use
// this length and not their size.
constexpr std::size_t kSignatureLength = 2;
constexpr std::size_t kRateOffset = 5;
constexpr std::size_t kSteppingOffset = 7;
constexpr std::size_t kHeaderCrcOffset = 10;
constexpr std::size_t kHeaderCrcSpan = 10;
constexpr std::uint8_t kRateMask = 0x03;
constexpr std::uint8_t kRateHigh = 0x02;
constexpr std::uint8_t kFmBit = 0x80;
constexpr std::uint8_t kCommentBit = 0x80;
constexpr std::size_t kCommentHeaderSize = 10;
constexpr std::size_t kTrackHeaderSize = 4;
// This value stands where a track's sector count would, so a track can have at most 254 sectors.
constexpr std::uint8_t kEndOfImage = 0xFF;
constexpr std::size_t kSectorHeaderSize = 6;
constexpr std::uint8_t kFlagCrcError = 0x02;
constexpr std::uint8_t kFlagDeleted = 0x04;
// Either of the two bits is enough to mean that no data record follows the sector header.
constexpr std::uint8_t kFlagsNoData = 0x30;
// Code 7 is 16,384 bytes.
constexpr std::uint8_t kLargestDataCode = 7;
constexpr std::uint8_t kMethodRaw = 0;
constexpr std::uint8_t kMethodPair = 1;
constexpr std::uint8_t kMethodRuns = 2;
constexpr std::uint16_t kCrcPolynomial = 0xA097;
constexpr std::size_t kCommentNameLine = 16;

// Decodes the compressed stream after the header. Bits past the end read
// as 0, as the end marker of the image must stop a reader before the
// decoder's last symbols are lost; no symbol starts past the end.
bool decompress(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>* out,
                std::string* reason) {
    AdaptiveHuffman tree;
    std::uint8_t ring[AdaptiveHuffman::kRingSize];
    std::memset(ring, ' ', sizeof ring);
    // Matches can reach back into the spaces before anything was written there, so both the fill
    // and the starting place affect the output.
    int r = AdaptiveHuffman::kRingStart;
    std::size_t bitPosition = 0;
    const std::size_t bitEnd = size * 8;
    const auto bit = [&]() -> int {
        const std::size_t at = bitPosition++;
        return at < bitEnd ? in[at / 8] >> (7 - at % 8) & 1 : 0;
    };
    const auto bits = [&](int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bit();
        }
        return value;
    };
    while (bitPosition < bitEnd) {
        int node = tree.son[AdaptiveHuffman::kRoot];
        while (node < AdaptiveHuffman::kNodes) {
            // The two children of a node are neighbours, so the bit read picks between them by
            // being added to the index.
            node = tree.son[node + bit()];
        }
        const int symbol = node - AdaptiveHuffman::kNodes;
        // The symbol is counted only once its code has been read in full, and before the next
        // code, since a change of the tree in between would alter what the following bits mean.
        tree.update(symbol);
        if (symbol < 256) {
            out->push_back(static_cast<std::uint8_t>(symbol));
            ring[r] = static_cast<std::uint8_t>(symbol);
            r = (r + 1) % AdaptiveHuffman::kRingSize;
        } else {
            int first = bits(8);
            const int high = positionHigh(first);
            // The first byte holds a prefix code and the start of the low six bits; the extra bits
            // complete them. For a first byte of 80, high is 4 and three more bits follow: if they
            // are 101, first becomes 645, its low six bits are 5, and position is 4 * 64 + 5 =
            // 261.
            first = (first << positionExtraBits(first) | bits(positionExtraBits(first)));
            const int position = high << 6 | (first & 0x3F);
            // Symbol 256 gives the shortest match, 3 bytes, and symbol 313 the longest, 60.
            const int length = symbol - 256 + AdaptiveHuffman::kThreshold + 1;
            // Position 0 is the byte written last. The added ring lengths keep the value from
            // going negative, where % would give a negative index.
            const int start =
                (r - position - 1 + 2 * AdaptiveHuffman::kRingSize) % AdaptiveHuffman::kRingSize;
            // Copied byte by byte, because a match may overlap what it writes: position 0 with
            // length 5 repeats the last byte five times.
            for (int k = 0; k < length; ++k) {
                const std::uint8_t x = ring[(start + k) % AdaptiveHuffman::kRingSize];
                out->push_back(x);
                ring[r] = x;
                r = (r + 1) % AdaptiveHuffman::kRingSize;
            }
        }
        // Checked after each symbol, so the output passes the limit by no more than one match
        // before the stream is refused.
        if (out->size() > kMaxDiskData) {
            return fail(reason, "its compressed stream expands to more than any disk holds");
        }
    }
    return true;
}

// The sector's 128 << N bytes from its data record's method and payload.
bool expand(std::uint8_t method, const std::uint8_t* payload, std::size_t length, std::size_t size,
            std::vector<std::uint8_t>* data) {
    data->clear();
    if (method == kMethodRaw) {
        // A longer payload is accepted and its surplus ignored; a shorter one fails.
        if (length < size) {
            return false;
        }
        data->assign(payload, payload + size);
        return true;
    }
    if (method == kMethodPair) {
        if (length < 4) {
            return false;
        }
        // The count is of pairs, not bytes: 256 pairs fill a 512-byte sector. Pairs past the
        // sector's size are dropped, and a count too small leaves the rest as zeros.
        const std::size_t count = le16(payload);
        for (std::size_t i = 0; i < count && data->size() < size; ++i) {
            data->push_back(payload[2]);
            data->push_back(payload[3]);
        }
        data->resize(size, 0);
        return true;
    }
    if (method != kMethodRuns) {
        return false;
    }
    ByteReader reader(payload, length);
    // Fragments are taken until the sector is full, so a payload that ends early fails, and bytes
    // left over after that point are ignored.
    while (data->size() < size) {
        const std::uint8_t* fragment = reader.take(2);
        if (fragment == nullptr) {
            return false;
        }
        // A first byte of 0 means that the second counts literal bytes. Otherwise the second
        // counts repeats of a block: 1, 128 and a two-byte block make 256 bytes.
        if (fragment[0] == 0) {
            const std::uint8_t* raw = reader.take(fragment[1]);
            if (raw == nullptr) {
                return false;
            }
            data->insert(data->end(), raw, raw + fragment[1]);
        } else {
            // A block of 2^k bytes: the readers in use and the notes agree
            // on it for k = 1, the only one Teledisk writes.
            const std::size_t blockLength = std::size_t{1} << std::min<std::size_t>(fragment[0], 8);
            const std::uint8_t* block = reader.take(blockLength);
            if (block == nullptr) {
                return false;
            }
            for (std::size_t i = 0; i < fragment[1] && data->size() < size; ++i) {
                data->insert(data->end(), block, block + blockLength);
            }
        }
    }
    // The last fragment may run past the sector's end; the surplus is cut off here.
    data->resize(size);
    return true;
}

bool readTracks(ByteReader& reader, bool fmImage, Disk* disk, bool compressed,
                std::string* reason) {
    const std::string cut =
        compressed ? "its compressed stream ends before the image does" : "truncated";
    std::size_t dataTotal = 0;
    for (;;) {
        // The count is read by itself, as the end marker need not be followed by the rest of a
        // track header.
        const std::uint8_t* count = reader.take(1);
        if (count == nullptr) {
            return fail(reason, cut + " (no end of the tracks)");
        }
        if (*count == kEndOfImage) {
            return true;
        }
        const std::uint8_t* rest = reader.take(kTrackHeaderSize - 1);
        if (rest == nullptr) {
            return fail(reason, cut + " in a track header");
        }
        const std::int32_t cylinder = rest[0];
        // Only bit 0 is the head; bit 7 of the same byte is the track's FM flag and must not reach
        // the comparison for duplicates.
        const std::int32_t head = rest[1] & 1;
        const std::string name = "track " + std::to_string(cylinder) + "." + std::to_string(head);
        for (const Track& track : disk->tracks) {
            if (track.cylinder == cylinder && track.head == head) {
                return fail(reason, name + " is there twice");
            }
        }
        // FM can be set for the whole image or for one track; either is enough.
        const bool fm = fmImage || (rest[1] & kFmBit) != 0;
        Track track{cylinder, head, {}};
        for (std::size_t i = 0; i < *count; ++i) {
            const std::uint8_t* header = reader.take(kSectorHeaderSize);
            if (header == nullptr) {
                return fail(reason, name + ": " + cut + " in a sector header");
            }
            Record record;
            record.c = header[0];
            record.h = header[1];
            record.r = header[2];
            record.n = header[3];
            record.fm = fm;
            const std::uint8_t flags = header[4];
            record.deleted = (flags & kFlagDeleted) != 0;
            // Such a sector has no length or payload in the stream, so the next sector header is
            // read at once; taking a length here would put every later read out of step. The
            // record is still kept, for its ID.
            if ((flags & kFlagsNoData) != 0 || record.n > kLargestDataCode) {
                record.condition = Condition::kNoData;
                record.deleted = false;
                track.records.push_back(std::move(record));
                continue;
            }
            record.condition =
                (flags & kFlagCrcError) != 0 ? Condition::kDataCrcError : Condition::kGood;
            const std::uint8_t* lengthBytes = reader.take(2);
            // The length counts the method byte as well as the payload. A length of 0 is refused
            // like a cut one, which also keeps length - 1 below from wrapping around.
            const std::size_t length = lengthBytes == nullptr ? 0 : le16(lengthBytes);
            const std::uint8_t* data = length == 0 ? nullptr : reader.take(length);
            if (data == nullptr) {
                return fail(reason, name + ": " + cut + " in the data of sector " +
                                        std::to_string(record.r));
            }
            if (!expand(data[0], data + 1, length - 1, record.sizeOfCode(), &record.data)) {
                return fail(reason, name + ": sector " + std::to_string(record.r) +
                                        " has data of method " + std::to_string(data[0]) +
                                        " that does not fill it");
            }
            // The input's size doesn't bound the output: a pair record of 7 bytes, its length
            // included, can expand to 16,384. The total is therefore limited across all tracks.
            dataTotal += record.data.size();
            if (dataTotal > kMaxDiskData) {
                return fail(reason, "holds more data than any disk");
            }
            track.records.push_back(std::move(record));
        }
        // A track is added only when all its sectors were read, but after a failure the disk still
        // holds the tracks before it.
        disk->tracks.push_back(std::move(track));
    }
}

}  // namespace

std::uint16_t telediskCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte enters at the top of the register. A single byte 0x01 starts as 0x0100,
        // reaches 0x8000 after seven shifts, and the eighth leaves the polynomial itself, 0xA097.
        crc = static_cast<std::uint16_t>(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kCrcPolynomial
                                                                 : crc << 1);
        }
    }
    return crc;
}

bool readTeledisk(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason) {
    *disk = Disk{};
    // The size is tested first, so that a shorter input is never compared or read as a header.
    const bool compressed =
        size >= kHeaderSize && std::memcmp(bytes, kCompressedSignature, kSignatureLength) == 0;
    if (size < kHeaderSize ||
        (!compressed && std::memcmp(bytes, kPlainSignature, kSignatureLength) != 0)) {
        return fail(reason, "not a Teledisk image");
    }
    // The header is stored plain even in a compressed file, so its CRC can be checked before
    // anything is expanded.
    if (telediskCrc(bytes, kHeaderCrcSpan) != le16(bytes + kHeaderCrcOffset)) {
        return fail(reason, "its header's CRC is wrong");
    }
    // Declared outside the branch because body points into it until the tracks have been read.
    std::vector<std::uint8_t> expanded;
    if (compressed && !decompress(bytes + kHeaderSize, size - kHeaderSize, &expanded, reason)) {
        return false;
    }
    const std::uint8_t* body = compressed ? expanded.data() : bytes + kHeaderSize;
    ByteReader reader(body, compressed ? expanded.size() : size - kHeaderSize);
    if ((bytes[kSteppingOffset] & kCommentBit) != 0) {
        const std::uint8_t* comment = reader.take(kCommentHeaderSize);
        // The comment's length is at byte 2 of its header, after the CRC. The whole text is
        // consumed, however little of it is used, so that the reader stands at the first track.
        const std::uint8_t* text = comment == nullptr ? nullptr : reader.take(le16(comment + 2));
        if (text == nullptr) {
            return fail(reason, compressed ? "its compressed stream ends in the comment"
                                           : "truncated in the comment");
        }
        const std::size_t length = le16(comment + 2);
        const std::uint8_t* end = std::find_if(
            text, text + length, [](std::uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
        // Only the first line can become the name, and only if it fits: one of 17 bytes leaves the
        // name empty and is not cut short.
        if (static_cast<std::size_t>(end - text) <= kCommentNameLine) {
            disk->name.assign(text, end);
        }
    }
    if (!readTracks(reader, (bytes[kRateOffset] & kFmBit) != 0, disk, compressed, reason)) {
        return false;
    }
    sortTracks(*disk);
    // The counts need every track in place, so this follows readTracks. The mask drops the FM bit:
    // a rate byte of 0x82 still counts as the high rate.
    disk->media = mediaOf((bytes[kRateOffset] & kRateMask) == kRateHigh, cylinderCount(*disk),
                          headCount(*disk));
    return true;
}

}  // namespace d88::containers
