// The table of families that detection tries, and opening the file system
// of a disk through it: the unit above every family's own.
//
// Allocates what the volume read holds. Failure leaves *volume as it was.
#pragma once

#include <d88/d88_image.h>
#include <d88/fs/file_system.h>

#include <string>
#include <vector>

namespace d88::fs {

// The families, in the order detection tries them.
struct Family {
    const char* name;
    // Whether the selected disk holds this file system: reads it into
    // *volume, or says why not in *reason.
    // forced: the user named the family, so a layout that can be read is
    // read even where detection would doubt it.
    bool (*open)(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
                 std::string* reason);
};
const std::vector<Family>& families();
// "hu-basic, fat12".
std::string familyNames();

// The file system of the selected disk: the named family's (a forced
// family is read when its layout can be read at all), or the first that
// detection finds. False with *reason: "no file system found (looked for:
// hu-basic, fat12)", "not a hu-basic disk: REASON", "unknown file system".
// cpmFormat, with the family "cpm" only, names the CP/M disk parameters
// (a row of cpmFormats()) to read it with instead of those detection picks.
// Deleted entries left out, volume->deleted stays empty: for a caller that
// checks the files there without naming the files that could be recovered.
// Files' sectors left out: for a caller that wants the files' names, kinds
// and sizes alone. A FAT12 file then has no clusters, sectors, damage or
// chain problems listed (a directory keeps its own, as what it holds is
// read through them), and its volume's findings name no file's problems;
// the other families read them all the same.
enum class DeletedEntries { kRead, kLeftOut };
enum class FileSectors { kRead, kLeftOut };
bool openVolume(D88Image& image, const char* family, Volume* volume, std::string* reason,
                const char* cpmFormat = nullptr, DeletedEntries deleted = DeletedEntries::kRead,
                FileSectors sectors = FileSectors::kRead);

// The name of the family that detection finds on the selected disk, nullptr
// for none: as openVolume would, but reading only what the verdict and the
// cluster counts need (no directory but CP/M's), so that
// naming the family costs only what detection reads. *volume, when given,
// is the volume so read: its family, variant and cluster counts are whole,
// its files at most those of the root directory, none where none was read.
const char* detectFamily(D88Image& image, Volume* volume = nullptr);

}  // namespace d88::fs
