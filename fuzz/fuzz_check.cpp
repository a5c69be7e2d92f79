// Runs d88ls's check and listing walk on the input as an image file, and
// checks that every byte of the file is listed at most once per disk and
// that the findings stay in range.
#include <d88/check.h>
#include <d88/d88_image.h>

#include <vector>

#include "fuzz_support.h"

namespace {

using d88::Finding;
using d88::kMaxRecordsPerTrack;

// One finding per disk-wide code, a few per track and code, and at most one
// duplicate-id finding for every two records.
constexpr std::size_t kDiskCodes = 8;
constexpr std::size_t kFindingsPerTrack = 12;

void checkFinding(const Finding& finding, std::int32_t disk) {
    check(finding.disk == disk, "finding of its disk");
    check(finding.track >= -1 && finding.track < d88::D88Image::kTrackCount, "finding's track");
    check(finding.record >= -1 && finding.record < kMaxRecordsPerTrack, "finding's record");
    check(finding.code[0] != '\0' && !finding.message.empty(), "finding's code and message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static d88::D88Image image;
    static std::vector<d88::SectorHeader> buffer;
    check(image.open(inputAsFile(input, size)), "open");
    const std::int64_t fileSize = image.getFileSize();
    check(fileSize == static_cast<std::int64_t>(size), "file size");
    for (std::int32_t disk = 0; disk < image.getDiskCount(); ++disk) {
        check(image.selectDisk(disk), "selection");
        std::vector<Finding> findings;
        d88::checkDisk(image, disk, fileSize, buffer, findings);
        const d88::DiskLayout layout = d88::layoutOf(image);
        std::int64_t records = 0;
        for (std::int32_t track = 0; track < d88::D88Image::kTrackCount; ++track) {
            const d88::TrackListing listing = d88::listTrack(image, layout, track, buffer);
            check(listing.count == 0 || layout.listed[track], "only listed tracks have records");
            for (std::int32_t i = 0; i < listing.count; ++i) {
                const d88::SectorHeader& record = listing.records[i];
                check(record.position + d88::D88Image::kSectorHeaderSize <= fileSize,
                      "records read whole");
                check(image.getDiskEnd() < 0 ||
                          record.position + d88::D88Image::kSectorHeaderSize <= image.getDiskEnd(),
                      "records inside their disk");
                check(layout.stopAt[track] < 0 || record.position < layout.stopAt[track],
                      "a listing stops at the next track");
                d88::recordNotes(record, listing.count);
            }
            records += listing.count;
        }
        // Every listed record starts in its own track's stretch of the file,
        // and those stretches do not overlap.
        check(records <= fileSize / d88::D88Image::kSectorHeaderSize + d88::D88Image::kTrackCount,
              "each byte listed once per disk");
        check(findings.size() <= kDiskCodes + kFindingsPerTrack * d88::D88Image::kTrackCount +
                                     static_cast<std::size_t>(records),
              "findings bounded by the records");
        for (const Finding& finding : findings) {
            checkFinding(finding, disk);
        }
        if (image.getDiskSize() == 0) {
            break;
        }
    }
    // The whole check, as a library user calls it, names only disks there are.
    for (const Finding& finding : d88::checkImage(image)) {
        check(finding.disk >= -1 && finding.disk < image.getDiskCount(), "whole check's disk");
        check(finding.code[0] != '\0' && !finding.message.empty(), "whole check's code");
    }
    return 0;
}
