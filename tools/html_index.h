// d88ls --html-dir: the index page of a collection, one row per image with a
// link to the image's own page, and the names of those pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html_report.h"

namespace d88::tools {

// What the index says of one image, kept while the pages are written.
struct HtmlIndexRow {
    HtmlImage image;
    std::string fileSystems;  // the families found, in disk order, each once
    std::int32_t damagedFiles = 0;
    std::string page;  // the name of the image's page beside the index
};

// The name of the page of image number (from 1) of count: NNNN-NAME.html,
// the number zero-padded to as many digits as count has, at least 4, so
// that the pages list in argument order; NAME the image's base name with
// every byte but A-Z a-z 0-9 . _ - as '_', cut short.
std::string htmlPageName(std::size_t number, std::size_t count, const std::string& path);

// The whole index page: a table sortable by any column with a few lines of
// inline script, which without script lists the images in argument order.
std::string htmlIndex(const std::vector<HtmlIndexRow>& rows);

}  // namespace d88::tools
