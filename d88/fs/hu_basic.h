// X1 Hu-BASIC disks (S-OS "SWORD" uses the same layout): a one-byte FAT
// (two sectors of low and high bytes on 2DD and 2HD), 32-byte entries.
#pragma once

#include <d88/fs/file_system.h>

#include <string>

namespace d88::fs {

bool openHuBasic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                 std::string* reason);
// A disk with no Hu-BASIC file system but an IPL record that names a boot
// program: a volume of that program alone.
bool openHuBasicBootOnly(D88Image& image, const DiskShape& shape, Volume* volume,
                         std::string* reason);

}  // namespace d88::fs
