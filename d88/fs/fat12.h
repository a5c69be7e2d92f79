// FAT12 disks (MS-DOS and the FM Towns, PC-98 and MSX DOSes): the BIOS
// parameter block, the FAT's 12-bit entries, 32-byte entries, VFAT names.
#pragma once

#include <d88/fs/file_system.h>

#include <string>

namespace d88::fs {

bool openFat12(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
               std::string* reason);

}  // namespace d88::fs
