// The write transaction on one disk of an image.
#include "disk_change.h"

#include <d88/d88_image.h>
#include <d88/fs/cpm.h>
#include <d88/fs/families.h>
#include <d88/fs/volume_check.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "image_input.h"
#include "output_file.h"

namespace d88::tools {
namespace {

// The pieces the image file is read in: a disk of 2D takes eleven calls.
constexpr std::int32_t kReadPiece = 1 << 15;
// Where a text file's text ends, whatever its sectors hold after it.
constexpr std::uint8_t kTextEnd = 0x1A;

// Two: the disk a change reads and the changed disk read back. The rare
// second reading of the disk as it was, for its check, takes one of its own.
constexpr std::int32_t kKeptReaders = 2;
D88Image keptReaders[kKeptReaders];
bool lentReaders[kKeptReaders] = {};

// Whether the file is still the one that was read: the same inode, size
// and modification time.
bool sameFileState(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

bool openDisk(D88Image& image, const char* path, const DiskChangeTarget& target, const char* family,
              const char* cpmFormat, fs::FileSectors sectors, fs::Volume* volume,
              std::string* refusal) {
    // In the words the reading commands use for the same file.
    errno = 0;
    if (!image.open(path)) {
        *refusal = errno != 0 ? std::strerror(errno) : "can't be opened";
        return false;
    }
    const std::string notD88 = notD88Reason(image, image.getFileSize());
    if (!notD88.empty()) {
        *refusal = notD88;
        return false;
    }
    if (!image.selectDisk(target.disk)) {
        *refusal = image.hadReadError() ? readErrorText(image) : noDiskText(image, target.disk);
        return false;
    }
    std::string reason;
    // The change's check names no recoverable file: the deleted entries
    // are left unread.
    const bool opened = fs::openVolume(image, family, volume, &reason, cpmFormat,
                                       fs::DeletedEntries::kLeftOut, sectors);
    // A read that failed explains a family not found better than the search.
    if (image.hadReadError()) {
        *refusal = readErrorText(image);
        return false;
    }
    if (!opened) {
        *refusal = reason;
        return false;
    }
    return true;
}

std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

// Whether a file holds what was put: a text up to its first end mark.
bool sameContent(const fs::FileEntry& file, const std::vector<std::uint8_t>& got,
                 const std::vector<std::uint8_t>& wanted) {
    const auto end = [&file](const std::vector<std::uint8_t>& bytes) {
        return file.isText ? std::find(bytes.begin(), bytes.end(), kTextEnd) : bytes.end();
    };
    return std::equal(got.begin(), end(got), wanted.begin(), end(wanted));
}

// Whether the file reads back as it was put: sector by sector against the
// bytes put, so that no copy of it is gathered; a text, which ends at its
// first end mark, whole.
bool readsBackAs(fs::Volume& volume, const fs::FileEntry& file,
                 const std::vector<std::uint8_t>& put, std::vector<std::uint8_t>& sector) {
    if (file.isText) {
        return fs::readFile(volume, file, &sector) && sameContent(file, sector, put);
    }
    fs::LogicalDisk& disk = *volume.disk;
    const std::size_t sectorSize = static_cast<std::size_t>(disk.sectorSize());
    if (file.size < 0 || static_cast<std::size_t>(file.size) != put.size() ||
        file.sectors.size() * sectorSize < put.size()) {
        return false;
    }
    sector.resize(sectorSize);
    for (std::size_t i = 0; i * sectorSize < put.size(); ++i) {
        disk.read(file.sectors[i], sector.data());
        const std::size_t at = i * sectorSize;
        if (std::memcmp(sector.data(), put.data() + at, std::min(sectorSize, put.size() - at)) !=
            0) {
            return false;
        }
    }
    return !disk.hadReadError();
}

// A file whose disk keeps no size reads back as its whole sectors: what was
// put padded with zeros to the end of its last sector (an empty one taking
// one sector).
std::vector<std::uint8_t> paddedToSectors(std::vector<std::uint8_t> bytes,
                                          std::int64_t sectorSize) {
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t sectors = std::max<std::int64_t>(1, (size + sectorSize - 1) / sectorSize);
    bytes.resize(static_cast<std::size_t>(sectors * sectorSize), 0x00);
    return bytes;
}

// What the changed disk does not show of what was expected, "" when all.
std::string missedExpectation(fs::Volume& volume, const ExpectedFiles& expected) {
    // The last of the files a path matches, as a walk through them all
    // would find it.
    std::unordered_map<std::string, const fs::FileEntry*> byPath;
    for (const fs::FileEntry& file : volume.files) {
        byPath[lowerCase(file.path)] = &file;
    }
    std::vector<std::uint8_t> bytes;
    for (const ExpectedFiles::Present& wanted : expected.present) {
        const auto listed = byPath.find(lowerCase(wanted.path));
        const fs::FileEntry* found = listed == byPath.end() ? nullptr : listed->second;
        if (found == nullptr || found->isDirectory != wanted.isDirectory) {
            return "it does not hold " + wanted.path;
        }
        if (wanted.isDirectory) {
            continue;
        }
        const std::vector<std::uint8_t>& given =
            wanted.sameAs != nullptr ? *wanted.sameAs : wanted.bytes;
        const bool sizedBySectors =
            !found->isText && std::strcmp(found->sizeRule, "used-sectors") == 0;
        std::vector<std::uint8_t> padded;
        if (sizedBySectors) {
            padded = paddedToSectors(given, volume.disk->sectorSize());
        }
        if (!readsBackAs(volume, *found, sizedBySectors ? padded : given, bytes)) {
            return wanted.path + " does not read back as it was put";
        }
    }
    if (expected.bootProgram) {
        if (!volume.bootProgram || !fs::readFile(volume, volume.bootProgram->file, &bytes) ||
            bytes != *expected.bootProgram) {
            return "its boot program does not read back as it was written";
        }
    }
    for (const std::string& gone : expected.absent) {
        if (byPath.count(lowerCase(gone)) != 0) {
            return "it still holds " + gone;
        }
    }
    return "";
}

// The whole image file, read after the disk was: nullptr with the reason
// when it can't be read or is no longer the file that was.
std::unique_ptr<std::uint8_t[]> readImageFile(const std::string& path, const struct stat& status,
                                              std::string* refusal) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat now {};
    if (descriptor < 0 || ::fstat(descriptor, &now) != 0) {
        *refusal = std::strerror(errno);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return nullptr;
    }
    if (!sameFileState(status, now)) {
        ::close(descriptor);
        *refusal = "the image changed while it was read; nothing written";
        return nullptr;
    }
    // Not zero-filled: every byte is read into it.
    const std::size_t size = static_cast<std::size_t>(now.st_size);
    std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size]);
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = ::read(descriptor, file.get() + at,
                                   std::min(size - at, static_cast<std::size_t>(kReadPiece)));
        if (got <= 0) {
            *refusal = got == 0 ? "the image got shorter" : std::strerror(errno);
            ::close(descriptor);
            return nullptr;
        }
        at += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return file;
}

}  // namespace

LentReader::LentReader() {
    for (std::int32_t i = 0; i < kKeptReaders; ++i) {
        if (!lentReaders[i]) {
            lentReaders[i] = true;
            slot = i;
            reader = &keptReaders[i];
            return;
        }
    }
    own = std::make_unique<D88Image>();
    reader = own.get();
}

LentReader::~LentReader() {
    if (slot >= 0) {
        keptReaders[slot].open(nullptr);
        lentReaders[slot] = false;
    }
}

bool DiskChange::open(const DiskChangeTarget& wanted, std::string* refusal) {
    target = wanted;
    if (::stat(target.image.c_str(), &status) != 0) {
        *refusal = std::strerror(errno);
        return false;
    }
    // The disk as it was gives the names a change matches; its files'
    // sectors are read only for a change that reads a file.
    if (!openDisk(*image, target.image.c_str(), target, target.family, target.cpmFormat,
                  target.readsFiles ? fs::FileSectors::kRead : fs::FileSectors::kLeftOut, &before,
                  refusal)) {
        return false;
    }
    if (std::strcmp(before.family, "cpm") == 0 && target.cpmFormat == nullptr) {
        const std::vector<const fs::CpmFormat*> fitting = fs::fittingCpmFormats(*image);
        if (fitting.size() > 1) {
            std::string names;
            for (const fs::CpmFormat* format : fitting) {
                names += (names.empty() ? "" : " and ") + std::string(format->name);
            }
            // Written with the wrong ones, a file's data would land where
            // the other set keeps its directory.
            *refusal = "disk " + std::to_string(target.disk) + " reads as CP/M of " + names +
                       " alike; --cpm-format NAME says which it is";
            return false;
        }
    }
    if (image->getWriteProtect() == kWriteProtected && !target.ignoreWriteProtect) {
        *refusal = "disk " + std::to_string(target.disk) +
                   " is write-protected (--ignore-write-protect writes it all the same)";
        return false;
    }
    return true;
}

bool DiskChange::apply(const DiskOperation& operation, std::string* refusal) {
    const std::string family = before.family;
    const std::unique_ptr<std::uint8_t[]> file = readImageFile(target.image, status, refusal);
    if (file == nullptr) {
        return false;
    }
    const std::size_t fileSize = static_cast<std::size_t>(status.st_size);
    fs::DiskCopy copy;
    std::vector<std::int64_t> positions;
    if (!fs::readDiskCopy(*before.disk, file.get(), status.st_size, &copy, &positions)) {
        *refusal = readErrorText(*image);
        return false;
    }
    copy.variant = before.variant;
    ExpectedFiles expected;
    if (!operation(family, copy, &expected, refusal)) {
        return false;
    }
    // The file holds each sound sector as it was read: what differs from it
    // is the change. A sector that is not sound is read again to tell.
    const std::size_t sectorSize = static_cast<std::size_t>(copy.sectorSize());
    std::vector<std::uint8_t> unsound(sectorSize);
    // A writer that counts its writes spares a compare of the whole disk:
    // a byte a sector marks those it names, which a walk tests cheaply.
    const std::int64_t sectors = copy.sectorCount();
    std::vector<std::uint8_t> mayDiffer(
        static_cast<std::size_t>(std::max<std::int64_t>(sectors, 0)), copy.writesCounted ? 0 : 1);
    for (const std::int64_t lsn : copy.written) {
        if (lsn >= 0 && lsn < sectors) {
            mayDiffer[static_cast<std::size_t>(lsn)] = 1;
        }
    }
    for (std::int64_t lsn = 0; lsn < sectors; ++lsn) {
        if (mayDiffer[static_cast<std::size_t>(lsn)] == 0) {
            continue;
        }
        const std::int64_t position = positions[static_cast<std::size_t>(lsn)];
        const bool placed =
            position >= 0 && static_cast<std::size_t>(position) + sectorSize <= fileSize;
        const std::uint8_t* was = file.get() + (placed ? position : 0);
        if (!placed) {
            before.disk->read(lsn, unsound.data());
            was = unsound.data();
        }
        if (std::memcmp(copy.sector(lsn), was, sectorSize) == 0) {
            continue;
        }
        if (!placed) {
            *refusal = "the change would write a sector that can't be read whole: " +
                       fs::addressText(before.disk->addressOf(lsn));
            return false;
        }
        std::memcpy(file.get() + position, copy.sector(lsn), sectorSize);
    }

    OutputFile out;
    if (!out.create(target.image) || !out.write(file.get(), fileSize)) {
        *refusal = out.reason();
        return false;
    }
    if (out.pendingPath()[0] == '\0') {
        out.abandon();
        *refusal = "a change can't be checked before it is written onto a device";
        return false;
    }
    const LentReader changedImage;
    fs::Volume changed;
    std::string reason;
    // Read again as it was read: a CP/M disk with the parameters it was
    // changed with, which detection may not pick for the new directory.
    const char* cpmFormat = family == "cpm" ? copy.variant.c_str() : nullptr;
    if (!openDisk(*changedImage, out.pendingPath(), target, family.c_str(), cpmFormat,
                  fs::FileSectors::kRead, &changed, &reason)) {
        out.abandon();
        *refusal = "the changed disk does not read back as " + family + ": " + reason;
        return false;
    }
    const std::string missed = missedExpectation(changed, expected);
    if (!missed.empty()) {
        out.abandon();
        *refusal = "the changed disk is not as asked: " + missed + "; nothing written";
        return false;
    }
    // What the check found before is asked only when the changed disk
    // shows something: a clean disk needs no comparison.
    bool checkedBefore = false;
    std::set<std::string> foundBefore;
    // A removed or moved entry leaves its name behind as the disk's own
    // DOS leaves it: that it can be recovered is no damage.
    for (const Finding& finding : fs::checkVolume(changed, false)) {
        if (!checkedBefore) {
            checkedBefore = true;
            std::string why;
            if (!checkBefore(cpmFormat, &foundBefore, &why)) {
                out.abandon();
                *refusal = "the disk as it was can't be read again: " + why;
                return false;
            }
        }
        if (foundBefore.count(finding.message) == 0) {
            out.abandon();
            *refusal =
                "the check of the changed disk finds: " + finding.message + "; nothing written";
            return false;
        }
    }
    struct stat now {};
    if (::stat(target.image.c_str(), &now) != 0 || !sameFileState(status, now)) {
        out.abandon();
        *refusal = "the image changed while it was read; nothing written";
        return false;
    }
    if (!out.commit()) {
        *refusal = out.reason();
        return false;
    }
    return true;
}

bool DiskChange::checkBefore(const char* cpmFormat, std::set<std::string>* found,
                             std::string* refusal) {
    const auto note = [found](const fs::Volume& volume) {
        for (const Finding& old : fs::checkVolume(volume, false)) {
            found->insert(old.message);
        }
    };
    if (target.readsFiles) {
        note(before);
        return true;
    }
    // Read without its files' sectors, the disk as it was is read again
    // whole: its files' damage is what the check compares.
    const LentReader wholeImage;
    fs::Volume whole;
    if (!openDisk(*wholeImage, target.image.c_str(), target, before.family, cpmFormat,
                  fs::FileSectors::kRead, &whole, refusal)) {
        return false;
    }
    note(whole);
    return true;
}

bool changeDisk(const DiskChangeTarget& target, const DiskOperation& operation,
                std::string* refusal) {
    DiskChange change;
    return change.open(target, refusal) && change.apply(operation, refusal);
}

}  // namespace d88::tools
