// FAT12 writing as MS-DOS does it, over one disk held in memory: files put,
// removed and moved, directories made, disks formatted.
//
// Each call allocates as it needs (it works on a scratch copy of the disk)
// and, on refusal, returns false with the reason in *refusal and leaves the
// DiskCopy byte for byte as it was. A sector the copy marks unsound is never
// written, and no cluster with such a sector is allocated; a FAT or
// directory sector the call needs that is unsound refuses the call.
// Paths are as the reader lists them ("SUB/Long name.txt"), matched without
// regard to ASCII case, by long or short name.
#pragma once

#include <d88/fs/disk_copy.h>
#include <d88/fs/file_system.h>

#include <string>
#include <vector>

namespace d88::fs::fat12 {

// Writes request.data as request.name into request.directory: an 8.3 name
// where the name fits (all lower case kept by the entry's case bits),
// else a VFAT long name with a generated short name ("LONGNA~1.TXT").
// Clusters are taken first-fit from cluster 2 upwards, as MS-DOS does.
bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal);

// Removes a file, or with recursive a directory and everything below it.
bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);

// put and remove of many, one after another in one change: the FAT and
// each directory are read once, so that the cost grows with the files and
// the disk, not with their product. Refused whole, the copy as it was.
bool putAll(DiskCopy& disk, const std::vector<PutRequest>& requests, std::string* refusal);
bool removeAll(DiskCopy& disk, const std::vector<std::string>& paths, bool recursive,
               std::string* refusal);

// Makes an empty directory of one cluster holding "." and "..".
bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal);

// Renames from as to, or moves it into to when to is a directory.
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal);

// Writes a new empty FAT12 file system. media: "2DD" (720K, 80 x 2 x 9 x
// 512), "2HD" (1.44M, 80 x 2 x 18 x 512), "2HD-1.2M" (80 x 2 x 15 x 512) or
// "2HD-1024" (77 x 2 x 8 x 1024, as PC-98 and FM Towns data disks); the
// disk's geometry must be the media's, or a DiskCopy of no sectors is
// made the media's, every sector sound. Clusters with unsound sectors are
// marked bad.
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal);

// The geometry of a media name format takes ("2DD", "2HD", "2HD-1.2M",
// "2HD-1024"); false for another.
bool geometryOfMedia(const std::string& media, Geometry* geometry);

}  // namespace d88::fs::fat12
