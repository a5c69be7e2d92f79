// The table of the families that can be written.
#include <d88/fs/cpm_write.h>
#include <d88/fs/f_basic_write.h>
#include <d88/fs/fat12_write.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/n88_basic_write.h>
#include <d88/fs/writers.h>
#include <strings.h>

namespace d88::fs {
namespace {

// The rows give cylinders, heads, sectors and size code, where code 1 is 256 bytes. Case is
// ignored, so "2hd" finds 77 cylinders of 26 sectors a side; an unknown name leaves *geometry as
// it was.
bool huBasicGeometry(const std::string& media, Geometry* geometry) {
    static const struct {
        const char* media;
        Geometry geometry;
    } kMedia[] = {{"2D", {40, 2, 16, 1}}, {"2DD", {80, 2, 16, 1}}, {"2HD", {77, 2, 26, 1}}};
    for (const auto& row : kMedia) {
        if (strcasecmp(row.media, media.c_str()) == 0) {
            *geometry = row.geometry;
            return true;
        }
    }
    return false;
}

// Each row is filled by position, so it must follow the member order of FamilyWriter. The name is
// the key writerOf compares, and the two last members are nullptr where a caller must loop over
// put or remove itself.
const FamilyWriter kWriters[] = {
    {"hu-basic", hubasic::put, hubasic::remove, hubasic::makeDirectory, hubasic::move,
     hubasic::format, huBasicGeometry, "2D", hubasic::putAll, hubasic::removeAll},
    {"fat12", fat12::put, fat12::remove, fat12::makeDirectory, fat12::move, fat12::format,
     fat12::geometryOfMedia, "2HD", fat12::putAll, fat12::removeAll},
    {"f-basic", fbasic::put, fbasic::remove, fbasic::makeDirectory, fbasic::move, fbasic::format,
     fbasic::geometryOfMedia, "2D", nullptr, nullptr},
    {"n88-basic", n88basic::put, n88basic::remove, n88basic::makeDirectory, n88basic::move,
     n88basic::format, n88basic::geometryOfMedia, "2D", nullptr, nullptr},
    {"cpm", cpm::put, cpm::remove, cpm::makeDirectory, cpm::move, cpm::format, cpm::geometryOfMedia,
     "2D", nullptr, nullptr},
};

}  // namespace

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// and is not the caller's to free; *refusal is touched only when no row matches.
const FamilyWriter* writerOf(const std::string& family, std::string* refusal) {
    for (const FamilyWriter& writer : kWriters) {
        if (family == writer.name) {
            return &writer;
        }
    }
    *refusal = "writing " + family + " disks is not yet built";
    return nullptr;
}

}  // namespace d88::fs
