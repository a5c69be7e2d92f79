// Teledisk images built in code, plain and with advanced compression: the
// only encoder of the format, for the tests and the fuzzers' seeds.
#include "teledisk_image.h"

#include <d88/containers/lzhuf.h>
#include <d88/containers/teledisk.h>

#include <algorithm>
#include <unordered_map>

using namespace d88::containers;

namespace {

// Turns a disk description into the bytes of a Teledisk image. Tracks and sectors are first laid
// out as one plain body, with the sector data packed by three methods in rotation. A header with
// its own CRC goes in front, and for a compressed image the body alone passes through an LZSS and
// Huffman coder. That coder changes its tree after each symbol, so a reader has to make the same
// updates in the same order.
void putLe16(Bytes& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t lowCrc(const Bytes& bytes) {
    return static_cast<std::uint8_t>(telediskCrc(bytes.data(), bytes.size()) & 0xFF);
}

// A sector's data record by method 0 (raw), 1 (one pair repeated) or 2
// (raw fragments and runs of a repeated pair), as the caller picks.
Bytes dataRecord(const Bytes& data, int method) {
    const bool onePair =
        data.size() % 2 == 0 && std::all_of(data.begin(), data.end(), [&](const std::uint8_t& b) {
            return b == data[static_cast<std::size_t>(&b - data.data()) % 2];
        });
    Bytes payload;
    if (method == 1 && onePair) {
        payload = {1};
        putLe16(payload, data.size() / 2);
        payload.push_back(data[0]);
        payload.push_back(data[1]);
    } else if (method == 2 && data.size() % 2 == 0) {
        payload = {2};
        std::size_t i = 0;
        while (i < data.size()) {
            std::size_t repeats = 1;
            // Stops at 255 because the count is stored in one byte, and tests the bounds before
            // reading the next pair. A 1024-byte sector of one pair gives runs of 255 and 255,
            // then two pairs left over, which go out as raw fragments.
            while (repeats < 255 && i + 2 * (repeats + 1) <= data.size() &&
                   data[i + 2 * repeats] == data[i] && data[i + 2 * repeats + 1] == data[i + 1]) {
                ++repeats;
            }
            if (repeats >= 4) {
                payload.insert(payload.end(),
                               {1, static_cast<std::uint8_t>(repeats), data[i], data[i + 1]});
                i += 2 * repeats;
            } else {
                const std::size_t length = std::min<std::size_t>(2, data.size() - i);
                payload.insert(payload.end(), {0, static_cast<std::uint8_t>(length)});
                payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                               data.begin() + static_cast<std::ptrdiff_t>(i + length));
                i += length;
            }
        }
    } else {
        payload = {0};
        payload.insert(payload.end(), data.begin(), data.end());
    }
    Bytes record;
    // The length counts the method byte too, so 256 raw bytes are stored as 257, written 01 01.
    putLe16(record, payload.size());
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// Everything after the 12-byte header of a plain image.
Bytes plainBody(const Disk& disk) {
    Bytes body;
    if (!disk.name.empty()) {
        Bytes comment;
        putLe16(comment, disk.name.size());
        comment.insert(comment.end(), {126, 11, 25, 1, 2, 3});
        comment.insert(comment.end(), disk.name.begin(), disk.name.end());
        // The CRC is written ahead of the bytes it covers (the length, six fixed bytes and the
        // name), so those are gathered in a buffer of their own first.
        putLe16(body, telediskCrc(comment.data(), comment.size()));
        body.insert(body.end(), comment.begin(), comment.end());
    }
    // Counts only sectors with data and isn't reset between tracks, so the methods keep rotating
    // over the whole disk.
    int method = 0;
    for (const Track& track : disk.tracks) {
        // records[0] sets the FM bit for the whole track, so a track needs at least one record.
        // Head 1 in FM gives 0x81.
        Bytes header = {static_cast<std::uint8_t>(track.records.size()),
                        static_cast<std::uint8_t>(track.cylinder),
                        static_cast<std::uint8_t>(track.head | (track.records[0].fm ? 0x80 : 0))};
        header.push_back(lowCrc(header));
        body.insert(body.end(), header.begin(), header.end());
        for (const Record& record : track.records) {
            const bool noData = record.condition == Condition::kNoData;
            const std::uint8_t flags = static_cast<std::uint8_t>(
                (noData ? 0x20 : 0) | (record.deleted ? 0x04 : 0) |
                (record.condition == Condition::kDataCrcError ? 0x02 : 0));
            Bytes sector = {record.c, record.h, record.r, record.n, flags};
            // The check byte covers the data before dataRecord packs it, so it doesn't depend on
            // the method. A sector without data uses its five header bytes instead.
            sector.push_back(noData ? lowCrc(sector) : lowCrc(record.data));
            body.insert(body.end(), sector.begin(), sector.end());
            if (!noData) {
                const Bytes data = dataRecord(record.data, method++ % 3);
                body.insert(body.end(), data.begin(), data.end());
            }
        }
    }
    // Stands where the next track's sector count would be, which is how the track list ends.
    body.push_back(0xFF);
    return body;
}

Bytes imageHeader(const Disk& disk, bool compressed) {
    Bytes header = {static_cast<std::uint8_t>(compressed ? 't' : 'T'),
                    static_cast<std::uint8_t>(compressed ? 'd' : 'D'),
                    0,
                    0xC6,
                    0x15,
                    static_cast<std::uint8_t>(isHighDensity(disk.media) ? 2 : 0),
                    2,
                    static_cast<std::uint8_t>(disk.name.empty() ? 0 : 0x80),
                    0,
                    static_cast<std::uint8_t>(headCount(disk))};
    putLe16(header, telediskCrc(header.data(), header.size()));
    return header;
}

// LZSS with the adaptive Huffman tree, greedy, its matches found among the
// last few places each three bytes stood.
class Encoder {
public:
    // An Encoder serves for one input: out, count and tree carry on from wherever an earlier call
    // left them.
    Bytes encode(const Bytes& input) {
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> places;
        std::size_t i = 0;
        while (i < input.size()) {
            std::size_t bestLength = 0;
            std::size_t bestPlace = 0;
            if (i + 3 <= input.size()) {
                std::vector<std::size_t>& seen = places[key(input, i)];
                for (auto it = seen.rbegin(); it != seen.rend() && it - seen.rbegin() < 8; ++it) {
                    const std::size_t j = *it;
                    if (i - j > AdaptiveHuffman::kRingStart) {
                        break;
                    }
                    std::size_t length = 0;
                    // The match may run on past i into bytes it is itself producing. In AAAA the
                    // first A goes out as a literal, then a match of 3 from one place back gives
                    // symbol 256 and position 0.
                    while (length < AdaptiveHuffman::kLongestMatch && i + length < input.size() &&
                           input[j + length] == input[i + length]) {
                        ++length;
                    }
                    if (length > bestLength) {
                        bestLength = length;
                        bestPlace = j;
                    }
                }
            }
            const std::size_t step = bestLength >= 3 ? bestLength : 1;
            if (bestLength >= 3) {
                symbol(static_cast<int>(256 + bestLength - 3));
                position(static_cast<int>(i - bestPlace - 1));
            } else {
                symbol(input[i]);
            }
            // Records the places inside a match as well, so later matches can start there.
            for (std::size_t k = i; k < i + step; ++k) {
                if (k + 3 <= input.size()) {
                    places[key(input, k)].push_back(k);
                }
            }
            i += step;
        }
        // Today's decoders stop when the last byte enters their bit buffer.
        out.insert(out.end(), 4, 0);
        return out;
    }

private:
    static std::uint32_t key(const Bytes& input, std::size_t i) {
        return static_cast<std::uint32_t>(input[i] | input[i + 1] << 8 | input[i + 2] << 16);
    }
    void bit(int value) {
        if (count % 8 == 0) {
            out.push_back(0);
        }
        // Fills each byte from its top bit: 1, 0, 1 alone leave 0xA0. Unused low bits of the last
        // byte stay zero.
        out.back() = static_cast<std::uint8_t>(out.back() | value << (7 - count % 8));
        ++count;
    }
    // Climbs from the leaf to the root, taking the low bit of each node's index as its branch,
    // then writes the bits in reverse because a decoder starts at the root. The update comes after
    // writing, since the decoder can't make it until it knows the symbol.
    void symbol(int value) {
        std::vector<int> path;
        for (int k = tree.parent[value + AdaptiveHuffman::kNodes]; k != AdaptiveHuffman::kRoot;
             k = tree.parent[k]) {
            path.push_back(k & 1);
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            bit(*it);
        }
        tree.update(value);
    }
    void position(int value) {
        // The first eight bits that decode to the upper six, found by
        // trying them: positionHigh is the decoder's table.
        const int high = value >> 6;
        for (int first = 0; first < 256; ++first) {
            const int extra = positionExtraBits(first);
            if (positionHigh(first) != high || ((first << extra) & 0x3F) != 0 ||
                (first & ((1 << (6 - std::min(6, extra))) - 1)) != 0) {
                continue;
            }
            // The eight bits hold the code and the start of the lower six, which the extra bits
            // complete. With extra 1 the code is 3 bits long, first >> 5, and the tests above
            // require the five bits below it to be zero.
            const int codeBits = 8 + extra - 6;
            const int code = first >> (8 - codeBits);
            for (int b = codeBits - 1; b >= 0; --b) {
                bit(code >> b & 1);
            }
            for (int b = 5; b >= 0; --b) {
                bit(value >> b & 1);
            }
            return;
        }
    }

    AdaptiveHuffman tree;
    Bytes out;
    std::size_t count = 0;
};

}  // namespace

Bytes telediskImage(const Disk& disk, bool compressed) {
    const Bytes body = plainBody(disk);
    return concat({imageHeader(disk, compressed), compressed ? Encoder().encode(body) : body});
}
