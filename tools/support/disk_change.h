// A change of one disk of an image as a transaction: the disk read whole
// into memory, changed there, written back into its own records, the new
// image read again and checked, and only then renamed over the old one.
#pragma once

#include <d88/d88_image.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/file_system.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace d88::tools {

struct DiskChangeTarget {
    std::string image;
    std::int32_t disk = 0;
    const char* family = nullptr;  // nullptr: as detection finds it
    const char* cpmFormat = nullptr;
    bool ignoreWriteProtect = false;
    // Whether the change reads a file of the disk as it was (mv, which
    // checks the moved file's bytes): else that disk is read for its names,
    // and its files' sectors only when its check is asked.
    bool readsFiles = true;
};

// What the changed disk must show when read again.
struct ExpectedFiles {
    struct Present {
        std::string path;  // as listed, matched without regard to case
        bool isDirectory = false;
        std::vector<std::uint8_t> bytes;  // a text compared up to its first 0x1A
        // Bytes that outlive the change, compared in place of bytes when
        // given, so that a put need not copy what it put.
        const std::vector<std::uint8_t>* sameAs = nullptr;
    };
    std::vector<Present> present;
    std::vector<std::string> absent;
    // The boot program's bytes, when the change writes one.
    std::optional<std::vector<std::uint8_t>> bootProgram;
};

// Changes the copy of the disk and says what the change must show; false
// with the reason to refuse it.
using DiskOperation = std::function<bool(const std::string& family, fs::DiskCopy& disk,
                                         ExpectedFiles* expected, std::string* refusal)>;

// A reader for as long as a change lasts: one of a few kept in static
// storage, which cost nothing to make (a reader made anew clears its
// window, which costs more than reading a disk's FAT), or one of its own
// when they are all lent.
class LentReader {
public:
    LentReader();
    ~LentReader();
    LentReader(const LentReader&) = delete;
    LentReader& operator=(const LentReader&) = delete;
    D88Image& operator*() const { return *reader; }
    D88Image* operator->() const { return reader; }

private:
    D88Image* reader = nullptr;
    std::int32_t slot = -1;
    std::unique_ptr<D88Image> own;
};

// The transaction in two steps, for a change that needs the names on the
// disk first (the patterns of rm): the disk is read once for both.
class DiskChange {
public:
    // Reads the disk's file system; false with the reason.
    bool open(const DiskChangeTarget& target, std::string* refusal);
    // The disk as open read it: without its files' sectors unless the
    // target reads files.
    fs::Volume& volume() { return before; }
    const D88Image& reader() const { return *image; }
    // Runs the operation and replaces the image when the changed disk reads
    // back as expected and its check finds nothing it did not find before.
    // False with the reason otherwise, the image byte-identical. Allocates
    // a copy of the disk and one of the whole image file.
    bool apply(const DiskOperation& operation, std::string* refusal);

private:
    // What the check of the disk as it was finds, into *found.
    bool checkBefore(const char* cpmFormat, std::set<std::string>* found, std::string* refusal);

    DiskChangeTarget target;
    struct stat status {};
    LentReader image;
    fs::Volume before;
};

// open, then apply.
bool changeDisk(const DiskChangeTarget& target, const DiskOperation& operation,
                std::string* refusal);

}  // namespace d88::tools
