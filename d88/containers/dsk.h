// CPC DSK images as a container: plain and extended ones read into the
// tracks-of-records model, extended ones written from it.
#pragma once

#include <d88/containers/disk.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88::containers {

// Reads a whole DSK or extended DSK file; false with *reason when the bytes
// are neither or break one.
bool readDsk(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason);

// Writes disk as an extended DSK image, counting in losses what it can't hold.
std::vector<std::uint8_t> writeExtendedDsk(const Disk& disk, LossCounts* losses);

}  // namespace d88::containers
