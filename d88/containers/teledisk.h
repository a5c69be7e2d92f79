// Teledisk (TD0) images as a container, read into the tracks-of-records
// model: plain ones ("TD") and those of advanced compression ("td").
#pragma once

#include <d88/containers/disk.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88::containers {

// Teledisk's CRC: polynomial 0xA097 from 0, most significant bit first.
std::uint16_t telediskCrc(const std::uint8_t* bytes, std::size_t length);

// Reads a whole TD0 file; false with *reason when the bytes are no TD0
// image, break one or fail to decompress.
bool readTeledisk(const std::uint8_t* bytes, std::size_t size, Disk* disk, std::string* reason);

}  // namespace d88::containers
