// A track as the cells a floppy controller writes and reads: IBM System 34
// MFM and System 3740 FM, with their gaps, syncs, address marks and CRCs.
#pragma once

#include <d88/containers/disk.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d88::containers {

// The CRC of the ID and data fields: CCITT polynomial 0x1021 from 0xFFFF,
// most significant bit first.
std::uint16_t fieldCrc(const std::uint8_t* bytes, std::size_t length, std::uint16_t crc = 0xFFFF);

// The cells of one revolution, one byte a cell (0 or 1), earliest first.
using Cells = std::vector<std::uint8_t>;

// Lays out track's records as a controller formats and writes them, in FM
// when fm (each FM cell as two cells, its transition in the second, so that
// FM runs at half the cell rate) else in MFM, into exactly cells cells.
// A record's data is cut or padded to 128 << N, a CRC error written as a
// wrong CRC; gap 3 shrinks when the records would not fit, and records that
// don't fit even so are left out. Counts what the stream can't carry.
Cells encodeTrack(const Track& track, bool fm, std::size_t cells, LossCounts* losses);

// Whether every record of track fits in cells cells, with a gap 3 of one
// byte at least.
bool fitsTrack(const Track& track, bool fm, std::size_t cells);

// Finds the records of a revolution's cells: MFM ones by their A1 syncs,
// else FM ones by their marks. A record whose CRC fails is kept, marked so.
// Time linear in the cells.
std::vector<Record> decodeTrack(const Cells& cells);

}  // namespace d88::containers
