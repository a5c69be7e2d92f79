// PC-8801 N88-DISK BASIC disks (and the PC-8001 and PC-6001 ones of the same
// layout): a system track with the directory, the ID sector and three copies
// of a FAT of one byte a cluster.
#pragma once

#include <d88/fs/file_system.h>

#include <string>

namespace d88::fs {

bool openN88Basic(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                  std::string* reason);

}  // namespace d88::fs
