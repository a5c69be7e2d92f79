// The write transaction on one disk of an image.
#include "disk_change.h"

#include <d88/d88_image.h>
#include <d88/fs/families.h>
#include <d88/fs/volume_check.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "image_input.h"
#include "output_file.h"

namespace d88::tools {
namespace {

constexpr std::int32_t kReadPiece = 1 << 20;
constexpr char kDeletedFileRecoverable[] = "deleted-file-recoverable";
// Where a text file's text ends, whatever its sectors hold after it.
constexpr std::uint8_t kTextEnd = 0x1A;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether the file is still the one that was read: the same inode, size
// and modification time.
bool sameFileState(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

bool openDisk(D88Image& image, const char* path, const DiskChangeTarget& target, const char* family,
              const char* cpmFormat, fs::Volume* volume, std::string* refusal) {
    if (!image.open(path)) {
        *refusal = "can't open the image";
        return false;
    }
    if (!image.selectDisk(target.disk)) {
        *refusal =
            image.hadReadError() ? readErrorText(image) : "no disk " + std::to_string(target.disk);
        return false;
    }
    std::string reason;
    const bool opened = fs::openVolume(image, family, volume, &reason, cpmFormat);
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

std::vector<std::uint8_t> compared(const fs::FileEntry& file, std::vector<std::uint8_t> bytes) {
    if (file.isText) {
        const auto end = std::find(bytes.begin(), bytes.end(), kTextEnd);
        bytes.erase(end, bytes.end());
    }
    return bytes;
}

// A file whose disk keeps no size reads back as its whole sectors: what was
// put padded with zeros to the end of its last sector (an empty one taking
// one sector).
std::vector<std::uint8_t> paddedToSectors(const fs::FileEntry& file, std::int64_t sectorSize,
                                          std::vector<std::uint8_t> bytes) {
    if (!file.isText && std::strcmp(file.sizeRule, "used-sectors") == 0) {
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        const std::int64_t sectors =
            std::max<std::int64_t>(1, (size + sectorSize - 1) / sectorSize);
        bytes.resize(static_cast<std::size_t>(sectors * sectorSize), 0x00);
    }
    return bytes;
}

// What the changed disk does not show of what was expected, "" when all.
std::string missedExpectation(fs::Volume& volume, const ExpectedFiles& expected) {
    for (const ExpectedFiles::Present& wanted : expected.present) {
        const fs::FileEntry* found = nullptr;
        for (const fs::FileEntry& file : volume.files) {
            if (sameIgnoringCase(file.path, wanted.path)) {
                found = &file;
            }
        }
        if (found == nullptr || found->isDirectory != wanted.isDirectory) {
            return "it does not hold " + wanted.path;
        }
        if (wanted.isDirectory) {
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (!fs::readFile(volume, *found, &bytes) ||
            compared(*found, bytes) !=
                compared(*found,
                         paddedToSectors(*found, volume.disk->sectorSize(), wanted.bytes))) {
            return wanted.path + " does not read back as it was put";
        }
    }
    if (expected.bootProgram) {
        std::vector<std::uint8_t> bytes;
        if (!volume.bootProgram || !fs::readFile(volume, volume.bootProgram->file, &bytes) ||
            bytes != *expected.bootProgram) {
            return "its boot program does not read back as it was written";
        }
    }
    for (const std::string& gone : expected.absent) {
        for (const fs::FileEntry& file : volume.files) {
            if (sameIgnoringCase(file.path, gone)) {
                return "it still holds " + gone;
            }
        }
    }
    return "";
}

}  // namespace

bool changeDisk(const DiskChangeTarget& target, const DiskOperation& operation,
                std::string* refusal) {
    struct stat before {};
    if (::stat(target.image.c_str(), &before) != 0) {
        *refusal = std::strerror(errno);
        return false;
    }
    D88Image image;
    fs::Volume volume;
    if (!openDisk(image, target.image.c_str(), target, target.family, target.cpmFormat, &volume,
                  refusal)) {
        return false;
    }
    if (image.getWriteProtect() == kWriteProtected && !target.ignoreWriteProtect) {
        *refusal = "disk " + std::to_string(target.disk) +
                   " is write-protected (--ignore-write-protect writes it all the same)";
        return false;
    }
    const std::string family = volume.family;
    std::set<std::string> foundBefore;
    for (const Finding& finding : fs::checkVolume(volume)) {
        foundBefore.insert(finding.message);
    }
    fs::DiskCopy copy;
    std::vector<std::int64_t> positions;
    if (!fs::readDiskCopy(*volume.disk, &copy, &positions)) {
        *refusal = readErrorText(image);
        return false;
    }
    copy.variant = volume.variant;
    const fs::DiskCopy original = copy;
    ExpectedFiles expected;
    if (!operation(family, copy, &expected, refusal)) {
        return false;
    }

    const std::int64_t fileSize = image.getFileSize();
    std::vector<std::uint8_t> file(static_cast<std::size_t>(fileSize));
    for (std::int64_t at = 0; at < fileSize; at += kReadPiece) {
        const std::int32_t length =
            static_cast<std::int32_t>(std::min<std::int64_t>(kReadPiece, fileSize - at));
        if (image.readBytes(at, file.data() + at, length) != length) {
            *refusal = image.hadReadError() ? readErrorText(image) : "the image got shorter";
            return false;
        }
    }
    const std::size_t sectorSize = static_cast<std::size_t>(copy.sectorSize());
    for (std::int64_t lsn = 0; lsn < copy.sectorCount(); ++lsn) {
        if (std::memcmp(copy.sector(lsn), original.sector(lsn), sectorSize) == 0) {
            continue;
        }
        const std::int64_t position = positions[static_cast<std::size_t>(lsn)];
        if (position < 0) {
            *refusal = "the change would write a sector that can't be read whole: " +
                       fs::addressText(volume.disk->addressOf(lsn));
            return false;
        }
        std::memcpy(file.data() + position, copy.sector(lsn), sectorSize);
    }

    OutputFile out;
    if (!out.create(target.image) || !out.write(file.data(), file.size())) {
        *refusal = out.reason();
        return false;
    }
    if (out.pendingPath()[0] == '\0') {
        out.abandon();
        *refusal = "a change can't be checked before it is written onto a device";
        return false;
    }
    D88Image changedImage;
    fs::Volume changed;
    std::string reason;
    // Read again as it was read: a CP/M disk with the parameters it was
    // changed with, which detection may not pick for the new directory.
    const char* cpmFormat = family == "cpm" ? copy.variant.c_str() : nullptr;
    if (!openDisk(changedImage, out.pendingPath(), target, family.c_str(), cpmFormat, &changed,
                  &reason)) {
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
    for (const Finding& finding : fs::checkVolume(changed)) {
        // A removed or moved entry leaves its name behind as the disk's own
        // DOS leaves it: that it can be recovered is no damage.
        if (foundBefore.count(finding.message) == 0 &&
            std::strcmp(finding.code, kDeletedFileRecoverable) != 0) {
            out.abandon();
            *refusal =
                "the check of the changed disk finds: " + finding.message + "; nothing written";
            return false;
        }
    }
    struct stat now {};
    if (::stat(target.image.c_str(), &now) != 0 || !sameFileState(before, now)) {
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

}  // namespace d88::tools
