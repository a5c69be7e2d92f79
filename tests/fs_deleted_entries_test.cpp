// A volume read with parts left out: every family leaves out its deleted
// entries when asked, FAT12 its files' sectors, and each reads the same
// files as it does with them.
#include <d88/fs/disk_copy.h>
#include <d88/fs/families.h>
#include <d88/fs/writers.h>

#include <string>
#include <vector>

#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::DeletedEntries;
using d88::fs::DiskCopy;
using d88::fs::FileSectors;

// A disk of the family's media as its formatter writes it, into *disk.
::testing::AssertionResult formatted(const char* family, const char* media, const char* cpmFormat,
                                     const d88::fs::FamilyWriter** writer, DiskCopy* disk) {
    std::string refusal;
    *writer = d88::fs::writerOf(family, &refusal);
    // Checked first, since the writer is used through this pointer below. A caller may use *writer
    // and *disk only after success.
    if (*writer == nullptr) {
        return ::testing::AssertionFailure() << refusal;
    }
    d88::Geometry geometry;
    if (!(*writer)->geometryOfMedia(media, &geometry)) {
        return ::testing::AssertionFailure() << "no geometry for " << media;
    }
    *disk = d88::fs::diskCopyOfFlat(geometry, {});
    d88::fs::FormatRequest format;
    format.media = media;
    format.cpmFormat = cpmFormat;
    // The copy is made before the formatting, so on a refusal *disk already holds a disk, but not
    // a formatted one.
    if (!(*writer)->format(*disk, format, &refusal)) {
        return ::testing::AssertionFailure() << refusal;
    }
    return ::testing::AssertionSuccess();
}

// The disk as one D88 image's, to be read by the families' readers.
FlatDisk flatOf(const DiskCopy& disk) {
    // The blank disk supplies the layout, in the same geometry as the copy; its contents are then
    // replaced as a whole.
    FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                  disk.geometry.sectors, disk.geometry.sizeCode);
    flat.bytes = disk.bytes;
    return flat;
}

// Two files are put on a fresh disk and one is removed, then the same image is read twice, with
// and without deleted entries. The readings must agree in all but the deleted list. The CP/M case
// needs its parameter set for both the format and the reading.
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
        const d88::fs::FamilyWriter* writer = nullptr;
        DiskCopy disk;
        ASSERT_TRUE(formatted(c.family, c.media, c.cpmFormat, &writer, &disk));
        std::string refusal;
        // The kept file goes first and the removed one after it, so the deleted entry is left
        // behind a live one.
        for (const char* name : {c.kept, c.removed}) {
            d88::fs::PutRequest put;
            put.name = name;
            put.data = randomBytes(700, 7);
            ASSERT_TRUE(writer->put(disk, put, &refusal)) << name << ": " << refusal;
        }
        ASSERT_TRUE(writer->remove(disk, c.removed, false, &refusal)) << refusal;

        const FlatDisk flat = flatOf(disk);
        // The table marks a family without a parameter set by "", while the reader is given a null
        // pointer for none.
        const char* cpmFormat = *c.cpmFormat != '\0' ? c.cpmFormat : nullptr;
        OpenedVolume withDeleted(flat, c.family, cpmFormat);
        ASSERT_TRUE(withDeleted.opened) << withDeleted.reason;
        // Guards the test itself: if the full reading found no deleted file, the empty list
        // expected below would prove nothing.
        EXPECT_FALSE(withDeleted.volume.deleted.empty());

        d88::fs::Volume withoutDeleted;
        // Opens the image already held by withDeleted, so the two volumes can differ only through
        // how they are read.
        ASSERT_TRUE(d88::fs::openVolume(withDeleted.image, c.family, &withoutDeleted, &refusal,
                                        cpmFormat, DeletedEntries::kLeftOut))
            << refusal;
        EXPECT_TRUE(withoutDeleted.deleted.empty());
        // Fatal, as the loop below uses one index for both lists.
        ASSERT_EQ(withoutDeleted.files.size(), withDeleted.volume.files.size());
        for (std::size_t i = 0; i < withoutDeleted.files.size(); ++i) {
            EXPECT_EQ(withoutDeleted.files[i].path, withDeleted.volume.files[i].path);
            EXPECT_EQ(withoutDeleted.files[i].clusters, withDeleted.volume.files[i].clusters);
        }
        // The removed file's clusters count as free in either reading, so leaving its entry out
        // must not change the number.
        EXPECT_EQ(withoutDeleted.freeClusters, withDeleted.volume.freeClusters);
    }
}

// Without its files' sectors, a volume lists the same files with the same
// names, kinds and sizes; a FAT12 file then has no place on the disk, while
// a directory keeps its own, through which what it holds was read. The
// other families read them all the same.
TEST(FileSectors, FatLeavesOutWhereItsFilesLie) {
    struct Case {
        const char* family;
        const char* media;
        const char* cpmFormat;
        const char* directory;  // made first, "" for none
        std::vector<std::string> files;
    };
    // Only the FAT12 case has a directory, with a file inside it and an empty one, so that files
    // in the root, files below it and files without any data are all covered.
    const Case cases[] = {
        {"fat12", "2HD-1.2M", "", "SUB", {"ROOT.BIN", "SUB/INNER.TXT", "SUB/EMPTY.DAT"}},
        {"hu-basic", "2D", "", "", {"Root.Bin"}},
        {"f-basic", "2D", "", "", {"ROOT"}},
        {"n88-basic", "2D", "", "", {"ROOT.BIN"}},
        {"cpm", "2D", "x1turbo-2d", "", {"ROOT.BIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const d88::fs::FamilyWriter* writer = nullptr;
        DiskCopy disk;
        ASSERT_TRUE(formatted(c.family, c.media, c.cpmFormat, &writer, &disk));
        std::string refusal;
        // The directory must exist before the loop below puts files into it.
        if (*c.directory != '\0') {
            ASSERT_TRUE(writer->makeDirectory(disk, c.directory, {}, &refusal)) << refusal;
        }
        std::uint32_t seed = 11;
        for (const std::string& path : c.files) {
            d88::fs::PutRequest put;
            // Splits at the last slash: "SUB/INNER.TXT" gives the directory "SUB" and the name
            // "INNER.TXT", and "ROOT.BIN" gives an empty directory.
            const std::size_t slash = path.rfind('/');
            put.directory = slash == std::string::npos ? "" : path.substr(0, slash);
            put.name = slash == std::string::npos ? path : path.substr(slash + 1);
            // The seed goes up with each file that has data, so no two of them are filled from the
            // same one.
            put.data =
                path.find("EMPTY") != std::string::npos ? Bytes() : randomBytes(3000, ++seed);
            ASSERT_TRUE(writer->put(disk, put, &refusal)) << path << ": " << refusal;
        }

        const FlatDisk flat = flatOf(disk);
        const char* cpmFormat = *c.cpmFormat != '\0' ? c.cpmFormat : nullptr;
        OpenedVolume whole(flat, c.family, cpmFormat);
        ASSERT_TRUE(whole.opened) << whole.reason;
        d88::fs::Volume names;
        // Deleted entries are read here, so the files' sectors are the one part left out.
        ASSERT_TRUE(d88::fs::openVolume(whole.image, c.family, &names, &refusal, cpmFormat,
                                        DeletedEntries::kRead, FileSectors::kLeftOut))
            << refusal;
        ASSERT_EQ(names.files.size(), whole.volume.files.size());
        const bool leftOut = std::string(c.family) == "fat12";
        for (std::size_t i = 0; i < names.files.size(); ++i) {
            const d88::fs::FileEntry& file = names.files[i];
            const d88::fs::FileEntry& wholeFile = whole.volume.files[i];
            SCOPED_TRACE(wholeFile.path);
            EXPECT_EQ(file.path, wholeFile.path);
            EXPECT_EQ(file.isDirectory, wholeFile.isDirectory);
            EXPECT_EQ(file.type, wholeFile.type);
            EXPECT_EQ(file.size, wholeFile.size);
            // Made a std::string so that the rule's text is compared, whatever pointers the two
            // readings hold.
            EXPECT_EQ(file.sizeRule, std::string(wholeFile.sizeRule));
            // A FAT12 directory takes the other branch, where its sectors must be the same as in
            // the full reading. So do all files of the other families, for which the option
            // changes nothing.
            if (leftOut && !file.isDirectory) {
                EXPECT_TRUE(file.sectors.empty());
                EXPECT_TRUE(file.clusters.empty());
            } else {
                EXPECT_EQ(file.sectors, wholeFile.sectors);
            }
        }
        // The free count must not be derived from the files' cluster lists, which are empty in
        // this reading of a FAT12 disk.
        EXPECT_EQ(names.freeClusters, whole.volume.freeClusters);
    }
}

}  // namespace
