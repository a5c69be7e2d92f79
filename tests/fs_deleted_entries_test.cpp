// A volume read without its deleted entries: every family leaves them out
// when asked, and reads the same files as it does with them.
#include <d88/fs/disk_copy.h>
#include <d88/fs/families.h>
#include <d88/fs/writers.h>

#include <string>

#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::DeletedEntries;
using d88::fs::DiskCopy;

TEST(DeletedEntries, EveryFamilyLeavesThemOutWhenAsked) {
    struct Case {
        const char* family;
        const char* media;
        const char* cpmFormat;  // for the read and the format, "" for none
        const char* kept;
        const char* removed;
    };
    const Case cases[] = {
        {"hu-basic", "2D", "", "Keep.Bin", "Gone.Bin"},
        {"fat12", "2DD", "", "KEEP.BIN", "GONE.BIN"},
        {"f-basic", "2D", "", "KEEP", "GONE"},
        {"n88-basic", "2D", "", "KEEP.BIN", "GONE.BIN"},
        {"cpm", "2D", "x1turbo-2d", "KEEP.BIN", "GONE.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        std::string refusal;
        const d88::fs::FamilyWriter* writer = d88::fs::writerOf(c.family, &refusal);
        ASSERT_NE(writer, nullptr) << refusal;
        d88::Geometry geometry;
        ASSERT_TRUE(writer->geometryOfMedia(c.media, &geometry));
        DiskCopy disk = d88::fs::diskCopyOfFlat(geometry, {});
        d88::fs::FormatRequest format;
        format.media = c.media;
        format.cpmFormat = c.cpmFormat;
        ASSERT_TRUE(writer->format(disk, format, &refusal)) << refusal;
        for (const char* name : {c.kept, c.removed}) {
            d88::fs::PutRequest put;
            put.name = name;
            put.data = randomBytes(700, 7);
            ASSERT_TRUE(writer->put(disk, put, &refusal)) << name << ": " << refusal;
        }
        ASSERT_TRUE(writer->remove(disk, c.removed, false, &refusal)) << refusal;

        FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                      disk.geometry.sectors, disk.geometry.sizeCode);
        flat.bytes = disk.bytes;
        const char* cpmFormat = *c.cpmFormat != '\0' ? c.cpmFormat : nullptr;
        OpenedVolume withDeleted(flat, c.family, cpmFormat);
        ASSERT_TRUE(withDeleted.opened) << withDeleted.reason;
        EXPECT_FALSE(withDeleted.volume.deleted.empty());

        d88::fs::Volume withoutDeleted;
        ASSERT_TRUE(d88::fs::openVolume(withDeleted.image, c.family, &withoutDeleted, &refusal,
                                        cpmFormat, DeletedEntries::kLeftOut))
            << refusal;
        EXPECT_TRUE(withoutDeleted.deleted.empty());
        ASSERT_EQ(withoutDeleted.files.size(), withDeleted.volume.files.size());
        for (std::size_t i = 0; i < withoutDeleted.files.size(); ++i) {
            EXPECT_EQ(withoutDeleted.files[i].path, withDeleted.volume.files[i].path);
            EXPECT_EQ(withoutDeleted.files[i].clusters, withDeleted.volume.files[i].clusters);
        }
        EXPECT_EQ(withoutDeleted.freeClusters, withDeleted.volume.freeClusters);
    }
}

}  // namespace
