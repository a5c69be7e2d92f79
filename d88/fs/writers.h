// The families that can be written, each with its write calls over a
// DiskCopy: the one place a program asks which calls change a disk of a
// family.
//
// The table is static: asking allocates nothing but the refusal's text.
#pragma once

#include <d88/fs/disk_copy.h>

#include <string>
#include <vector>

namespace d88::fs {

struct FamilyWriter {
    const char* name;
    bool (*put)(DiskCopy& disk, const PutRequest& request, std::string* refusal);
    bool (*remove)(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);
    bool (*makeDirectory)(DiskCopy& disk, const std::string& path, const Timestamp& date,
                          std::string* refusal);
    bool (*move)(DiskCopy& disk, const std::string& from, const std::string& to,
                 std::string* refusal);
    bool (*format)(DiskCopy& disk, const FormatRequest& request, std::string* refusal);
    // The geometry of a media name ("2D", "2HD") for mkfs; false for none.
    bool (*geometryOfMedia)(const std::string& media, Geometry* geometry);
    // What mkfs formats when neither a media nor a geometry is given.
    const char* defaultMedia;
    // Many puts or removes in one change, as one call after another would
    // make them, refused whole; nullptr where the family has none, and the
    // caller calls put or remove for each.
    bool (*putAll)(DiskCopy& disk, const std::vector<PutRequest>& requests,
                   std::string* refusal) = nullptr;
    bool (*removeAll)(DiskCopy& disk, const std::vector<std::string>& paths, bool recursive,
                      std::string* refusal) = nullptr;
};

// The writer of a family, nullptr when its disks can't be written yet
// (*refusal says so).
const FamilyWriter* writerOf(const std::string& family, std::string* refusal);

}  // namespace d88::fs
