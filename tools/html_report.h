// d88ls --html: one self-contained page (inline CSS, no script, no network)
// with a map of each disk's tracks and records and its findings.
#pragma once

#include <d88/check.h>
#include <d88/d88_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88::tools {

// One image of the page: what the summary says of it, and whether its
// section is shown.
struct HtmlImage {
    std::string path;
    std::int64_t fileSize = -1;
    std::int32_t disks = 0;
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    bool failed = false;  // could not be opened or read; problem says why
    std::string problem;
    bool shown = false;  // has a section on the page
};

// The page is written as it is made, so that a collection of any size
// needs memory for one disk's section at a time: the head (with a summary
// of every image when there are several, which needs them checked first),
// then a section for each image shown, then the tail.
std::string htmlHead(const std::vector<HtmlImage>& images);
// The start of image number index's section: its path, size and disks; for
// one that failed, why, and the end of the section.
std::string htmlSectionStart(const HtmlImage& image, std::size_t index);
std::string htmlSectionEnd();
std::string htmlTail();

// What the file system found on a disk holds, for an index of images.
struct HtmlDiskFiles {
    std::string family;  // empty when none was found
    std::int32_t damagedFiles = 0;
};

// The facts, the map and the findings of the selected disk, number index;
// what its file system holds goes to files when given.
std::string htmlDisk(D88Image& image, std::int32_t index, const Finding* findings,
                     std::size_t findingCount, std::vector<SectorHeader>& buffer,
                     HtmlDiskFiles* files = nullptr);

// The findings that concern an image as a whole, under its disks.
std::string htmlImageFindings(const Finding* findings, std::size_t findingCount);

// Text for HTML: & < > " and ' as entities, bytes outside printable ASCII
// as \xHH, so that neither markup nor a broken encoding gets through.
std::string htmlText(const std::string& text);

}  // namespace d88::tools
