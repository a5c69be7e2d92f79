// FM-7 / FM-77 F-BASIC (DISK BASIC) disks: a FAT of one byte a cluster of 8
// sectors, 32-byte entries without sizes, machine-code files that carry
// their own header and trailer.
#pragma once

#include <d88/fs/file_system.h>

#include <string>

namespace d88::fs {

bool openFBasic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                std::string* reason);

}  // namespace d88::fs
