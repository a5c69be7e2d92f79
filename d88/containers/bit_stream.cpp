// MFM and FM tracks: the layout (gap 4a, sync, index mark, gap 1, then for
// each record sync, ID mark, C H R N, CRC, gap 2, sync, data mark, data,
// CRC, gap 3; gap 4b to the index), the cells of each byte and the search
// for the marks when reading.
#include <d88/containers/bit_stream.h>

#include <algorithm>
#include <cstdlib>

namespace d88::containers {

namespace {

// Lengths are in bytes, not cells. fitOf and encodeTrack must both use them in the same way, since
// the first predicts the room that the second takes: the part before the first record is 80 + 12 +
// 4 + 50 = 146 bytes in MFM and 40 + 6 + 1 + 26 = 73 in FM.
struct Layout {
    std::size_t gap4a;
    std::size_t sync;
    std::size_t gap1;
    std::size_t gap2;
    std::uint8_t gapByte;
    std::size_t markLength;  // the sync bytes and the mark byte
};
constexpr Layout kMfmLayout = {80, 12, 50, 22, 0x4E, 4};
constexpr Layout kFmLayout = {40, 6, 26, 11, 0xFF, 1};

constexpr std::uint8_t kIndexMark = 0xFC;
constexpr std::uint8_t kIdMark = 0xFE;
constexpr std::uint8_t kDataMark = 0xFB;
constexpr std::uint8_t kDeletedDataMark = 0xF8;
constexpr std::uint8_t kSyncByte = 0xA1;
constexpr std::uint8_t kIndexSyncByte = 0xC2;
constexpr std::uint16_t kMfmSyncCells = 0x4489;  // A1 with a clock left out
// The data cells spell C2 with the clock of the fifth bit left out, so no normally clocked byte
// gives this pattern.
constexpr std::uint16_t kMfmIndexSyncCells = 0x5224;
// Three of the eight clocks are left out, which sets a mark apart from a data byte of the same
// value, written with all clocks at 0xFF.
constexpr std::uint8_t kFmMarkClock = 0xC7;
constexpr std::uint8_t kFmIndexMarkClock = 0xD7;
constexpr std::uint8_t kFmNormalClock = 0xFF;
constexpr std::size_t kMfmSyncCount = 3;
constexpr std::size_t kIdLength = 4;
constexpr std::size_t kCrcLength = 2;
// One clock cell and one data cell for each of eight bits. A stream that holds FM takes twice
// this, because CellWriter puts an empty cell before each FM cell; decodeFm drops them again
// before it counts in this unit.
constexpr std::size_t kCellsPerByte = 16;
// How far after its ID a data mark may start and still be that record's:
// gap 2, the sync and the marks, with room for a controller's slack.
constexpr std::size_t kDataWindowBytes = 64;

// Gap 3 as formatting writes it, by density, rate and size code, from the
// controllers' tables; other sizes take the nearest row's.
struct Gap3 {
    bool fm;
    bool highRate;
    std::uint8_t n;
    std::size_t length;
};
constexpr Gap3 kGap3s[] = {
    {false, false, 1, 50}, {false, false, 2, 80}, {false, false, 3, 116}, {false, true, 1, 54},
    {false, true, 2, 84},  {false, true, 3, 116}, {true, false, 0, 25},   {true, false, 1, 42},
    {true, false, 2, 48},  {true, true, 0, 27},   {true, true, 1, 42},    {true, true, 2, 58},
};

// Among the rows of the same density and rate, the nearest size code wins, and on a tie the
// earlier row. Low-rate MFM with n 0 gets 50 from the row for 1, and n 6 gets 116 from the row for
// 3. The starting distance of 256 is above any difference of two bytes, so a matching row is
// always taken.
std::size_t preferredGap3(bool fm, bool highRate, std::uint8_t n) {
    std::size_t best = 0;
    int bestDistance = 256;
    for (const Gap3& gap : kGap3s) {
        const int distance = std::abs(static_cast<int>(gap.n) - static_cast<int>(n));
        if (gap.fm == fm && gap.highRate == highRate && distance < bestDistance) {
            best = gap.length;
            bestDistance = distance;
        }
    }
    return best;
}

class CellWriter {
public:
    // The stream has its full length from the start, filled with 0, and writing past the limit
    // changes nothing in it.
    CellWriter(bool frequencyModulation, std::size_t limit)
        : fm(frequencyModulation), cells(limit, 0) {}

    void raw16(std::uint16_t pattern) {
        for (int bit = 15; bit >= 0; --bit) {
            cell(static_cast<std::uint8_t>(pattern >> bit & 1));
        }
    }
    // In MFM the clock argument is ignored: a clock cell is 1 only between two data bits of 0, so
    // the first clock of a byte depends on the last bit of the byte before. A plain A1 thus gives
    // the cells 0x44A9, where the sync pattern is 0x4489.
    void byte(std::uint8_t value, std::uint8_t clock = kFmNormalClock) {
        for (int bit = 7; bit >= 0; --bit) {
            const std::uint8_t data = static_cast<std::uint8_t>(value >> bit & 1);
            if (fm) {
                cell(static_cast<std::uint8_t>(clock >> bit & 1));
            } else {
                cell(static_cast<std::uint8_t>(previous == 0 && data == 0));
            }
            cell(data);
            previous = data;
        }
    }
    void bytes(std::uint8_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            byte(value);
        }
    }
    // A mark: MFM's three syncs and the mark byte, FM's byte with the
    // clock of a mark.
    void mark(std::uint8_t value, bool index) {
        if (fm) {
            byte(value, index ? kFmIndexMarkClock : kFmMarkClock);
            return;
        }
        for (std::size_t i = 0; i < kMfmSyncCount; ++i) {
            raw16(index ? kMfmIndexSyncCells : kMfmSyncCells);
        }
        // raw16 writes cells without keeping track of data bits, so the last bit of the sync byte
        // is set by hand: 1 after A1, 0 after C2. The first clock of the mark byte is worked out
        // from it.
        previous = (index ? kIndexSyncByte : kSyncByte) & 1;
        byte(value);
    }
    bool full() const { return at >= cells.size(); }
    Cells take() { return std::move(cells); }

private:
    void cell(std::uint8_t value) {
        // FM cells last twice as long as MFM cells, so each is stored as an empty cell and then
        // its value. The value lands at an odd index, which is why decodeTrack tries phase 1
        // first.
        if (fm) {
            put(0);
        }
        put(value);
    }
    void put(std::uint8_t value) {
        if (at < cells.size()) {
            cells[at] = value;
        }
        // The position advances even past the end, where the cell itself is dropped, so full()
        // holds from the limit on and a byte may be cut in the middle.
        ++at;
    }

    bool fm;
    Cells cells;
    std::size_t at = 0;
    std::uint8_t previous = 0;
};

// The CRC of a field, from its mark on: MFM's count the three A1 syncs too.
std::uint16_t markedCrc(bool fm, std::uint8_t mark, const std::uint8_t* bytes, std::size_t length) {
    const std::uint8_t syncs[] = {kSyncByte, kSyncByte, kSyncByte};
    std::uint16_t crc = fm ? 0xFFFF : fieldCrc(syncs, sizeof syncs);
    crc = fieldCrc(&mark, 1, crc);
    return fieldCrc(bytes, length, crc);
}

void writeCrc(CellWriter& writer, std::uint16_t crc) {
    writer.byte(static_cast<std::uint8_t>(crc >> 8));
    writer.byte(static_cast<std::uint8_t>(crc & 0xFF));
}

}  // namespace

// Bits go in from the highest down with the polynomial 0x1021. The result can be passed back as
// crc to go on with a further piece of the same field, as markedCrc does for syncs, mark and
// bytes. Run over a field and its stored CRC, high byte first, it comes to 0, which is the test
// readField makes.
std::uint16_t fieldCrc(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

namespace {

// How many of the track's records fit with a gap 3 of one byte at least,
// and the bytes they take with it.
struct Fit {
    std::size_t kept = 0;
    std::size_t used = 0;
    std::size_t budget = 0;
};

// Records are kept from the front and counting stops at the first that does not fit, even if a
// later, shorter one would. An MFM record with 256 data bytes takes 44 + 1 + 12 + 4 + 256 + 2 =
// 319 bytes, so 100000 cells, or 6250 bytes, hold 19 of them after the 146 bytes at the start.
Fit fitOf(const Track& track, bool fm, std::size_t cells) {
    const Layout& layout = fm ? kFmLayout : kMfmLayout;
    const std::size_t idPart =
        layout.sync + layout.markLength + kIdLength + kCrcLength + layout.gap2;
    Fit fit;
    fit.budget = cells / (fm ? 2 * kCellsPerByte : kCellsPerByte);
    fit.used = layout.gap4a + layout.sync + layout.markLength + layout.gap1;
    for (const Record& record : track.records) {
        const std::size_t bytes =
            record.condition == Condition::kNoAddressMark
                ? 0
                : idPart + 1 +
                      (record.hasDataField()
                           ? layout.sync + layout.markLength + record.sizeOfCode() + kCrcLength
                           : 0);
        if (fit.used + bytes > fit.budget) {
            break;
        }
        fit.used += bytes;
        ++fit.kept;
    }
    return fit;
}

}  // namespace

// Uses the same count as encodeTrack, so true means that encoding with the same arguments leaves
// no record out for want of room.
bool fitsTrack(const Track& track, bool fm, std::size_t cells) {
    return fitOf(track, fm, cells).kept == track.records.size();
}

// The result has exactly the number of cells asked for. losses is used without a null check
// wherever something can't be written as it stands, so the caller must pass a counter.
Cells encodeTrack(const Track& track, bool fm, std::size_t cells, LossCounts* losses) {
    const Layout& layout = fm ? kFmLayout : kMfmLayout;
    const Fit fit = fitOf(track, fm, cells);
    const std::size_t kept = fit.kept;
    if (kept < track.records.size()) {
        losses->add(Loss::kTrackTooLong);
    }
    const bool highRate = cells > 120000;
    // One gap length serves the whole track, chosen by the size code of its first record even when
    // the sizes are mixed.
    std::size_t gap3 = track.records.empty() ? 0 : preferredGap3(fm, highRate, track.records[0].n);
    if (kept > 0) {
        // The spare bytes are shared out evenly on top of the one byte that fitOf already counted.
        // In a budget of 6250 bytes, 18 MFM records of 256 data bytes use 5888, so the gap is at
        // most 1 + 362 / 18 = 21 instead of the preferred 50. A kept record implies used <=
        // budget, so the subtraction can't wrap.
        gap3 = std::max<std::size_t>(1, std::min(gap3, 1 + (fit.budget - fit.used) / kept));
    }
    CellWriter writer(fm, cells);
    writer.bytes(layout.gapByte, layout.gap4a);
    writer.bytes(0x00, layout.sync);
    writer.mark(kIndexMark, true);
    writer.bytes(layout.gapByte, layout.gap1);
    for (std::size_t i = 0; i < kept; ++i) {
        const Record& record = track.records[i];
        if (record.condition == Condition::kNoAddressMark) {
            // Left out, as a controller finds no ID where it lies.
            if (record.deleted) {
                losses->add(Loss::kDeleted);
            }
            if (!record.data.empty()) {
                losses->add(Loss::kDataWithoutField);
            }
            continue;
        }
        // The record is still written, but in the density of the track.
        if (record.fm != fm) {
            losses->add(Loss::kFmInMfmTrack);
        }
        const std::uint8_t id[kIdLength] = {record.c, record.h, record.r, record.n};
        writer.bytes(0x00, layout.sync);
        writer.mark(kIdMark, false);
        for (const std::uint8_t b : id) {
            writer.byte(b);
        }
        const std::uint16_t idCrc = markedCrc(fm, kIdMark, id, kIdLength);
        // Inverting every bit makes a CRC that can't match, so that the record reads back with an
        // ID error.
        writeCrc(writer, record.condition == Condition::kIdCrcError ? idCrc ^ 0xFFFF : idCrc);
        writer.bytes(layout.gapByte, layout.gap2);
        if (record.hasDataField()) {
            const std::size_t size = record.sizeOfCode();
            if (record.data.size() > size) {
                losses->add(Loss::kDataLonger);
            } else if (record.data.size() < size) {
                losses->add(Loss::kDataShorter);
            }
            // The data field must have the length its size code gives, since a reader knows no
            // other: longer data is cut and shorter data filled up with 0.
            std::vector<std::uint8_t> data(
                record.data.begin(), record.data.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(size, record.data.size())));
            data.resize(size, 0);
            const std::uint8_t mark = record.deleted ? kDeletedDataMark : kDataMark;
            writer.bytes(0x00, layout.sync);
            writer.mark(mark, false);
            for (const std::uint8_t b : data) {
                writer.byte(b);
            }
            const std::uint16_t dataCrc = markedCrc(fm, mark, data.data(), size);
            // A status of no known meaning is no sound record: it reads as
            // a data error.
            if (record.condition == Condition::kOtherStatus) {
                losses->add(Loss::kOtherStatus);
            }
            const bool dataError = record.condition == Condition::kDataCrcError ||
                                   record.condition == Condition::kOtherStatus;
            writeCrc(writer, dataError ? dataCrc ^ 0xFFFF : dataCrc);
        } else {
            if (record.deleted) {
                losses->add(Loss::kDeleted);
            }
            if (!record.data.empty()) {
                losses->add(Loss::kDataWithoutField);
            }
        }
        writer.bytes(layout.gapByte, gap3);
    }
    // Rounding in the gap and a last partial byte are taken up here, where the writer drops the
    // cells past the end.
    while (!writer.full()) {
        writer.byte(layout.gapByte);
    }
    return writer.take();
}

namespace {

// Reads the bytes of a stream of cells, clock cell first, from a byte
// boundary that a mark fixed.
class ByteDecoder {
public:
    ByteDecoder(const Cells& stream, std::size_t start) : cells(stream), at(start) {}

    // Reads all of count or nothing: when too few cells are left, neither dest nor the position
    // changes. The std::min keeps the unsigned subtraction from wrapping if the position lies past
    // the end.
    bool read(std::uint8_t* dest, std::size_t count) {
        if ((cells.size() - std::min(cells.size(), at)) / kCellsPerByte < count) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t value = 0;
            for (std::size_t bit = 0; bit < 8; ++bit) {
                // Only the second cell of each pair is taken, and the clock cells are not checked.
                value = static_cast<std::uint8_t>(value << 1 | cells[at + 2 * bit + 1]);
            }
            dest[i] = value;
            at += kCellsPerByte;
        }
        return true;
    }
    std::size_t position() const { return at; }

private:
    const Cells& cells;
    std::size_t at;
};

// An ID that still waits for its data field. end is the cell just after its CRC, from which the
// distance to a data mark is measured.
struct PendingId {
    bool present = false;
    Record record;
    std::size_t end = 0;
};

// What follows a mark whose last cell is at index: an ID or a data field.
// Returns where the search goes on.
std::size_t readField(const Cells& cells, std::size_t next, bool fm, std::uint8_t mark,
                      PendingId& pending, std::vector<Record>& records) {
    ByteDecoder decoder(cells, next);
    if (mark == kIdMark) {
        std::uint8_t field[kIdLength + kCrcLength];
        if (!decoder.read(field, sizeof field)) {
            // An ID cut off by the end of the stream gives no record, and the search ends. An
            // earlier pending ID stays for finish to list.
            return cells.size();
        }
        // A second ID before any data field means the first has none. It is listed before it is
        // replaced, which keeps the records in track order; an ID error outranks the missing data.
        if (pending.present) {
            pending.record.condition = pending.record.condition == Condition::kIdCrcError
                                           ? Condition::kIdCrcError
                                           : Condition::kNoData;
            records.push_back(std::move(pending.record));
        }
        pending = PendingId{};
        pending.present = true;
        pending.record.c = field[0];
        pending.record.h = field[1];
        pending.record.r = field[2];
        pending.record.n = field[3];
        pending.record.fm = fm;
        if (markedCrc(fm, mark, field, sizeof field) != 0) {
            pending.record.condition = Condition::kIdCrcError;
        }
        pending.end = decoder.position();
        return decoder.position();
    }
    // A data mark with no ID before it, or too far behind one, is passed over, and the pending ID
    // stays as it is. In a track from encodeTrack the distance is 22 + 12 + 4 = 38 bytes in MFM
    // and 11 + 6 + 1 = 18 in FM, well inside the 64.
    if (!pending.present || next - pending.end > kDataWindowBytes * kCellsPerByte) {
        return next;
    }
    Record record = std::move(pending.record);
    pending.present = false;
    const std::size_t size = record.sizeOfCode();
    // The stored CRC is read along with the data so that one pass checks both, and is cut off
    // again below. If the stream ends too soon, the data stays all 0 and the record counts as a
    // data error.
    record.data.resize(size + kCrcLength);
    const bool whole = decoder.read(record.data.data(), record.data.size());
    record.deleted = mark == kDeletedDataMark;
    // An ID error is kept even when the data is bad too, since a record holds one condition.
    if (record.condition == Condition::kGood &&
        (!whole || markedCrc(fm, mark, record.data.data(), record.data.size()) != 0)) {
        record.condition = Condition::kDataCrcError;
    }
    record.data.resize(size);
    records.push_back(std::move(record));
    return whole ? decoder.position() : cells.size();
}

// Lists the ID still pending when the cells run out. The stream is read once from start to end, so
// a data field that would go on past the index is not joined to the start.
void finish(PendingId& pending, std::vector<Record>& records) {
    if (pending.present) {
        if (pending.record.condition != Condition::kIdCrcError) {
            pending.record.condition = Condition::kNoData;
        }
        records.push_back(std::move(pending.record));
    }
}

std::vector<Record> decodeMfm(const Cells& cells) {
    std::vector<Record> records;
    PendingId pending;
    std::uint32_t window = 0;
    std::size_t syncs = 0;
    std::size_t lastSync = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        window = (window << 1 | cells[i]) & 0xFFFF;
        if (window != kMfmSyncCells) {
            continue;
        }
        // Syncs count as a run only when exactly one byte apart; otherwise the count starts again
        // at 1. In a run longer than three, the byte after the third is another A1 and no mark, so
        // the search simply goes on to the next sync.
        syncs = syncs > 0 && i - lastSync == kCellsPerByte ? syncs + 1 : 1;
        lastSync = i;
        if (syncs < kMfmSyncCount) {
            continue;
        }
        std::uint8_t mark = 0;
        ByteDecoder decoder(cells, i + 1);
        if (!decoder.read(&mark, 1)) {
            break;
        }
        if (mark == kIdMark || mark == kDataMark || mark == kDeletedDataMark) {
            const std::size_t next =
                readField(cells, decoder.position(), false, mark, pending, records);
            // The loop adds 1, so the search resumes at next. The field just read is skipped, so
            // its data can't be taken for marks, and the cleared window and count keep cells from
            // before it out of the next match.
            i = next - 1;
            window = 0;
            syncs = 0;
        }
    }
    finish(pending, records);
    return records;
}

// The 16 cells of an FM mark: the mark's data bits with its clock's.
constexpr std::uint16_t fmMarkCells(std::uint8_t data, std::uint8_t clock) {
    std::uint16_t cells = 0;
    for (int bit = 7; bit >= 0; --bit) {
        cells =
            static_cast<std::uint16_t>(cells << 2 | (clock >> bit & 1) << 1 | (data >> bit & 1));
    }
    return cells;
}

// Keeps every second cell, beginning at phase, which must be 0 or 1. From there on a byte is 16
// cells, as in MFM, and readField serves both.
std::vector<Record> decodeFm(const Cells& doubled, std::size_t phase) {
    Cells cells;
    cells.reserve(doubled.size() / 2);
    for (std::size_t i = phase; i < doubled.size(); i += 2) {
        cells.push_back(doubled[i]);
    }
    std::vector<Record> records;
    PendingId pending;
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        window = (window << 1 | cells[i]) & 0xFFFF;
        for (const std::uint8_t mark : {kIdMark, kDataMark, kDeletedDataMark}) {
            // One match is enough to fix the byte boundary, as FM has no run of syncs before its
            // mark. The index mark has another clock and is not searched for.
            if (window == fmMarkCells(mark, kFmMarkClock)) {
                i = readField(cells, i + 1, true, mark, pending, records) - 1;
                window = 0;
                break;
            }
        }
    }
    finish(pending, records);
    return records;
}

}  // namespace

// FM is tried only when MFM finds no record at all, so a track of both densities gives its MFM
// records alone. Phase 1 fits what CellWriter writes, and phase 0 a stream shifted by one cell. An
// empty result means that no complete ID was found either way.
std::vector<Record> decodeTrack(const Cells& cells) {
    std::vector<Record> records = decodeMfm(cells);
    for (std::size_t phase = 1; records.empty() && phase <= 2; ++phase) {
        records = decodeFm(cells, phase % 2);
    }
    return records;
}

}  // namespace d88::containers
