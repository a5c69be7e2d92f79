// Runs the file-system layer on the input as an image file: detection, then
// each family and each CP/M format forced, listing and reading every file and
// checking the volume. Checks that every walk stays within the disk, that a
// file's bytes are what its entry promises, that no host name could leave the
// directory it is written in, and that the check's findings name places on
// the disk and grow no faster than it.
#include <d88/d88_image.h>
#include <d88/fs/cpm.h>
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <d88/fs/volume_check.h>

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using d88::fs::FileEntry;
using d88::fs::Volume;

// A finding for each sector of the disk, each file and each deleted entry,
// and a few for the volume as a whole: anything more grows faster than the
// disk, as one for every pair of files would.
constexpr std::size_t kVolumeFindings = 8;

bool isValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t byte = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = byte < 0x80         ? 1
                                   : (byte >> 5) == 6  ? 2
                                   : (byte >> 4) == 14 ? 3
                                   : (byte >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void checkHostName(const std::string& name) {
    check(!name.empty() && name != "." && name != "..", "a host name of its own");
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
          "a host name without a separator or NUL");
    check(name.back() != ' ', "a host name without trailing spaces");
}

bool isOnDisk(const d88::fs::SectorAddress& address, const d88::Geometry& geometry) {
    return address.c >= 0 && address.c < geometry.cylinders && address.h >= 0 &&
           address.h < geometry.heads && address.r >= 1 && address.r <= geometry.sectors;
}

void checkFindings(const Volume& volume) {
    const std::vector<d88::Finding> findings = d88::fs::checkVolume(volume);
    const std::size_t bound = static_cast<std::size_t>(volume.disk->sectorCount()) +
                              volume.files.size() + volume.deleted.size() + kVolumeFindings;
    check(findings.size() <= bound, "findings bounded by the disk");
    for (const d88::Finding& finding : findings) {
        check(finding.code[0] != '\0' && !finding.message.empty(), "finding's code and message");
        check(finding.track >= -1 && finding.track < d88::D88Image::kTrackCount, "finding's track");
        for (const std::int32_t track : finding.tracks) {
            check(track >= 0 && track < d88::D88Image::kTrackCount, "finding's tracks");
        }
        check(finding.record >= -1 && finding.record < d88::kMaxRecordsPerTrack,
              "finding's record");
    }
}

void checkRead(Volume& volume) {
    const std::int64_t sectors = volume.disk->sectorCount();
    const std::int64_t sectorSize = volume.disk->sectorSize();
    check(volume.freeClusters >= 0 && volume.freeClusters <= volume.clusters, "free clusters");
    for (const FileEntry& file : volume.files) {
        check(isValidUtf8(file.path), "a path in UTF-8");
        check(!file.hostPath.empty(), "a host path");
        for (const std::string& name : file.hostPath) {
            checkHostName(name);
        }
        // A chain visits each cluster once at most.
        check(static_cast<std::int64_t>(file.sectors.size()) <= sectors, "a chain within the disk");
        for (const std::int64_t lsn : file.sectors) {
            check(lsn >= 0 && lsn < sectors, "a file's sector on the disk");
        }
        check(file.damaged.size() <= file.sectors.size(), "damage of the file's sectors");
        for (const d88::fs::SectorDamage& damage : file.damaged) {
            check(isOnDisk(damage.address, volume.disk->geometry()),
                  "a damaged sector on the disk");
        }
        std::vector<std::uint8_t> bytes;
        d88::fs::readFile(volume, file, &bytes);
        const std::int64_t held = static_cast<std::int64_t>(file.sectors.size()) * sectorSize;
        check(static_cast<std::int64_t>(bytes.size()) == std::min(held, file.size),
              "a file of its size, or of what its chain holds");
        if (file.isText) {
            check(isValidUtf8(d88::fs::textOfFile(bytes, volume.charset)), "text in UTF-8");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static d88::D88Image image;
    check(image.open(inputAsFile(input, size)), "open");
    if (image.getDiskCount() == 0 || !image.selectDisk(0)) {
        return 0;
    }
    std::vector<const char*> families = {nullptr};
    for (const d88::fs::Family& family : d88::fs::families()) {
        families.push_back(family.name);
    }
    for (const char* family : families) {
        Volume volume;
        std::string reason;
        if (d88::fs::openVolume(image, family, &volume, &reason)) {
            check(reason.empty() || family == nullptr, "no reason for a volume read");
            checkRead(volume);
            checkFindings(volume);
        } else {
            check(!reason.empty(), "a reason for no volume");
        }
        image.clearReadError();
    }
    // Each CP/M format by name, as a user forces one that detection would
    // not choose.
    for (const d88::fs::CpmFormat& format : d88::fs::cpmFormats()) {
        Volume volume;
        std::string reason;
        check(d88::fs::openCpmFormat(image, format.name, &volume, &reason), "a named CP/M format");
        checkRead(volume);
        checkFindings(volume);
        image.clearReadError();
    }
    return 0;
}
