// Writing X1 Hu-BASIC disks as its own DOS does: files put and removed,
// directories made, entries renamed and moved, and blank disks formatted.
//
// Each call works on a DiskCopy and allocates only scratch copies of it (a
// disk's size) and a few strings. On refusal it returns false with the
// reason in *refusal and leaves the copy unchanged.
#pragma once

#include <d88/fs/disk_copy.h>

#include <string>
#include <vector>

namespace d88::fs::hubasic {

// Into request.directory: the name made 13 + 3 characters of JIS X 0201,
// case kept; clusters first-fit from the lowest free one. Refused: a name
// that can't be made, a name taken (unless replace), no room, a full
// directory, a FAT or directory sector that is not sound.
bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal);
// A file, or with recursive a directory and what it holds: the entry's first
// byte 0x00, its clusters free.
bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);
// put and remove of many, one after another on one copy of the disk:
// refused whole, the copy as it was.
bool putAll(DiskCopy& disk, const std::vector<PutRequest>& requests, std::string* refusal);
bool removeAll(DiskCopy& disk, const std::vector<std::string>& paths, bool recursive,
               std::string* refusal);
// One cluster filled 0xFF, attribute 0x80.
bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal);
// Renames within a directory, or moves into another (into `to` itself when
// it is a directory).
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal);
// What the formatter writes on a 2D, 2DD or 2HD disk of the copy's geometry.
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal);
// request.data as the disk's boot program, named request.name (13
// characters at most) with its load and exec addresses: the IPL record at
// LSN 0 and the program in the lowest run of free clusters long enough,
// chained in the FAT as a file's so that no file is put over it. The
// program there before is freed, when its sectors are a chain of the FAT.
// Refused: no such run, an unsound IPL or FAT sector, a disk whose FAT
// lacks Hu-BASIC's marks.
bool writeBootProgram(DiskCopy& disk, const PutRequest& request, std::string* refusal);

}  // namespace d88::fs::hubasic
