// HFE images, the bit streams of floppy emulators, as a container: version
// 1 written from the tracks-of-records model, versions 1 and 3 read into it.
#pragma once

#include <d88/containers/disk.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88::containers {

// The rotation and data rate of a stream; 0 for what the media says (2HD
// 360 rpm and 500 kbit/s, else 300 rpm and 250 kbit/s).
struct StreamTiming {
    std::int32_t rpm = 0;
    std::int32_t kilobitsPerSecond = 0;
};

// The cells of one revolution at timing for media; 0 when it is none HFE
// holds (a side of more than 32,767 bytes, a rate or rotation of 0).
std::size_t cellsPerRevolution(Media media, const StreamTiming& timing);

// Reads a whole HFE file, decoding each track's stream into records; false
// with *reason when the bytes are no HFE image or break one.
bool readHfe(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason);

// Writes disk as an HFE version 1 image, each track as a controller formats
// and writes it, in FM where its records are FM; counts in losses what the
// streams can't carry. Empty when timing gives no cells.
std::vector<std::uint8_t> writeHfe(const Disk& disk, const StreamTiming& timing,
                                   LossCounts* losses);

}  // namespace d88::containers
