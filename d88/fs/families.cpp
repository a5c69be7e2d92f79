// The table of families and opening a disk's file system through it.
#include <d88/fs/chain.h>
#include <d88/fs/cpm.h>
#include <d88/fs/f_basic.h>
#include <d88/fs/families.h>
#include <d88/fs/fat12.h>
#include <d88/fs/hu_basic.h>
#include <d88/fs/n88_basic.h>

#include <utility>

namespace d88::fs {

// Opening and detection both work from one ordered table, built on the first call and shared
// afterwards. openVolume deals with an explicit CP/M format first, then either opens the named
// family with forced set or offers the disk to each family unforced until one accepts.
// detectFamily makes the same unforced pass with the reading of files switched off. The options
// travel in the DiskShape handed to each candidate.
const std::vector<Family>& families() {
    static const std::vector<Family> table = {
        {"hu-basic", openHuBasic},   {"fat12", openFat12}, {"f-basic", openFBasic},
        {"n88-basic", openN88Basic}, {"cpm", openCpm},
    };
    return table;
}

std::string familyNames() {
    std::string names;
    for (const Family& family : families()) {
        names += (names.empty() ? "" : ", ") + std::string(family.name);
    }
    return names;
}

bool openVolume(D88Image& image, const char* family, Volume* volume, std::string* reason,
                const char* cpmFormat, DeletedEntries deleted, FileSectors sectors) {
    const bool readDeleted = deleted == DeletedEntries::kRead;
    if (cpmFormat != nullptr) {
        // The null test must come first: a std::string can't be built from a null pointer. A
        // format given without a family is refused too, not ignored.
        if (family == nullptr || std::string(family) != "cpm") {
            *reason = "a CP/M format is read with the file system cpm only";
            return false;
        }
        return openCpmFormat(image, cpmFormat, volume, reason, readDeleted);
    }
    // Every family compares its layout with the disk's: the tracks are
    // walked once for all of them.
    DiskShape shape = shapeOf(image);
    shape.readDeleted = readDeleted;
    shape.readFileSectors = sectors == FileSectors::kRead;
    if (family != nullptr) {
        for (const Family& candidate : families()) {
            // Building a std::string makes this compare the text, not two addresses.
            if (candidate.name == std::string(family)) {
                std::string why;
                if (candidate.open(image, shape, true, volume, &why)) {
                    addFileFindings(*volume);
                    return true;
                }
                std::string bootWhy;
                // Only Hu-BASIC has this second chance. If it fails too, bootWhy is dropped and
                // the caller gets the reason from the full open.
                if (candidate.open == openHuBasic &&
                    openHuBasicBootOnly(image, shape, volume, &bootWhy)) {
                    return true;
                }
                *reason = "not a " + std::string(family) + " disk: " + why;
                return false;
            }
        }
        *reason = "unknown file system '" + std::string(family) + "'";
        return false;
    }
    // The first family to accept wins, so the table's order settles a disk that two would take.
    for (const Family& candidate : families()) {
        std::string why;
        if (candidate.open(image, shape, false, volume, &why)) {
            addFileFindings(*volume);
            return true;
        }
    }
    // A boot program alone is looked for last, so that no family's disk is
    // taken for one.
    std::string why;
    if (openHuBasicBootOnly(image, shape, volume, &why)) {
        return true;
    }
    *reason = "no file system found (looked for: " + familyNames() + ")";
    return false;
}

const char* detectFamily(D88Image& image, Volume* volume) {
    DiskShape shape = shapeOf(image);
    shape.walkSubdirectories = false;
    shape.readFiles = false;
    for (const Family& candidate : families()) {
        // Fresh for each candidate, so a refusal leaves nothing behind and *volume changes only on
        // success.
        Volume found;
        std::string why;
        if (candidate.open(image, shape, false, &found, &why)) {
            if (volume != nullptr) {
                *volume = std::move(found);
            }
            // Points at a literal in the static table, so the caller never frees it.
            return candidate.name;
        }
    }
    return nullptr;
}

}  // namespace d88::fs
