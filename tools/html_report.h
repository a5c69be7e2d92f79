// d88ls --html: one self-contained page (inline CSS, no script, no network)
// with a map of each disk's tracks and records and its findings.
#pragma once

#include <d88/check.h>
#include <d88/d88_image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace d88::tools {

// One image of the page: what the summary says of it and its section.
struct HtmlImage {
    std::string path;
    std::int64_t fileSize = -1;
    std::int32_t disks = 0;
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    bool failed = false;  // could not be opened or read; stderr says why
    std::string section;  // the disks' facts, maps and findings; empty for none
};

// The facts, the map and the findings of the selected disk, number index.
std::string htmlDisk(D88Image& image, std::int32_t index, const Finding* findings,
                     std::size_t findingCount, std::vector<SectorHeader>& buffer);

// The findings that concern an image as a whole, under its disks.
std::string htmlImageFindings(const Finding* findings, std::size_t findingCount);

// Writes the page: a summary first when there are several images, then a
// section for each image whose section is not empty.
void writeHtmlPage(const std::vector<HtmlImage>& images, std::FILE* out);

// Text for HTML: & < > " and ' as entities, bytes outside printable ASCII
// as \xHH, so that neither markup nor a broken encoding gets through.
std::string htmlText(const std::string& text);

}  // namespace d88::tools
