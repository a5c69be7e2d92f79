// Teledisk images of a disk built in code, plain or with advanced
// compression (LZSS and an adaptive Huffman tree).
#pragma once

#include <d88/containers/disk.h>

#include "image_builder.h"

// The Teledisk image of disk, its records' data by the three methods in
// turn, compressed whole after the header when compressed.
Bytes telediskImage(const d88::containers::Disk& disk, bool compressed);
