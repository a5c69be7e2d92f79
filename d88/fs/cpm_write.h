// Writing CP/M 2.2 disks of a parameter set of cpmFormats(): files put,
// removed and renamed as CP/M 2.2 writes its directory, and blank disks
// formatted.
//
// Each call works on a DiskCopy, whose variant names the parameter set (""
// for the first of its geometry, as the reader takes it), and allocates only
// a scratch copy of it and a few strings. On refusal it returns false with
// the reason in *refusal and leaves the copy unchanged.
#pragma once

#include <d88/fs/disk_copy.h>

#include <cstdint>
#include <string>

namespace d88::fs::cpm {

// The user area and name of a path as listed ("3:NAME.TYP", or "NAME.TYP"
// for user 0; "0:NAME.TYP" too). False with the reason for a user past 15.
bool splitUser(const std::string& path, std::int32_t* user, std::string* name,
               std::string* refusal);
// The path the reader lists a file of user under.
std::string listedPath(std::int32_t user, const std::string& name);

// request.name made upper case 8.3 in the user area of request.user or of
// its "N:" prefix; its entries in order, each of as many 16 KiB logical
// extents as the parameter set's blocks give, blocks first-fit after the
// directory, S1 the bytes of the last record. Refused:
// a directory, a name that can't be made, a name taken (unless replace), no
// room, a full directory, a directory sector that is not sound.
bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal);
// The user byte of each of the file's extents 0xE5.
bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);
// Refused: CP/M has no directories.
bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal);
// A new name, or another user area, for each of the file's extents.
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal);
// The reserved tracks and the directory, and so the whole disk, filled
// 0xE5, with the parameter set request.cpmFormat names (the copy's variant
// then), which must have the copy's geometry.
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal);
// "2D", the media of every parameter set.
bool geometryOfMedia(const std::string& media, Geometry* geometry);

}  // namespace d88::fs::cpm
