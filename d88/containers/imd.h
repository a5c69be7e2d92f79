// IMD images as a container: read into the tracks-of-records model and
// written from it.
#pragma once

#include <d88/containers/disk.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace d88::containers {

// Reads a whole IMD file; false with *reason ("truncated in track 3 ...")
// when the bytes are no IMD image or break one.
bool readImd(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason);

// Writes disk as an IMD image stamped with time, counting in losses what
// IMD can't hold.
std::vector<std::uint8_t> writeImd(const Disk& disk, std::time_t time, LossCounts* losses);

}  // namespace d88::containers
