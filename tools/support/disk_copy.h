// Copying bytes of an image, unchanged, into an output file: the disks that
// d88split and d88join move between files.
#pragma once

#include <d88/d88_image.h>

#include <cstdint>

#include "output_file.h"

namespace d88::tools {

// Copies length bytes of the image from position on into out, in large
// pieces; *copied tells how many arrived before the file ended. False when
// writing failed (out says why); a read error is left for the caller to
// find in the reader.
bool copyImageBytes(D88Image& image, std::int64_t position, std::int64_t length, OutputFile& out,
                    std::int64_t* copied);

}  // namespace d88::tools
