// d88ls --html-dir: the index page of a collection, one row per image with a
// link to the image's own page, the names of those pages and the directory
// they are written into.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "html_report.h"
#include "support/directory_writer.h"

namespace d88::tools {

// What the index says of one image, kept while the pages are written.
struct HtmlIndexRow {
    HtmlImage image;
    std::string fileSystems;  // the families found, in disk order, each once
    std::int32_t damagedFiles = 0;
};

// The name of the page of image number (from 1) of count: NNNN-NAME.html,
// the number zero-padded to as many digits as count has, at least 4, so
// that the pages list in argument order; NAME the image's base name with
// every byte but A-Z a-z 0-9 . _ - as '_', cut short.
std::string htmlPageName(std::size_t number, std::size_t count, const std::string& path);

// Where the text of a page goes: standard output or a file being written.
using PageWriter = std::function<void(const std::string&)>;

// The index page of the images of rows, in argument order, each linked to
// its page: a table sortable by any column with a few lines of inline
// script. Written a slice of rows at a time, never whole in memory.
void writeHtmlIndex(const std::vector<HtmlIndexRow>& rows, const PageWriter& write);

// The directory the pages and the index go to, each file through the
// directory writer: written under a temporary name, renamed when whole, a
// symbolic link or anything but a regular file there refused.
class HtmlDirectory {
public:
    // Makes the directory when it is missing (not its parent) and opens it;
    // false after reporting why it can't be had.
    bool open(const char* program, const std::string& path);

    // The images of the run, by device and inode: one of them may lie in the
    // directory under the name of a page or the index, and is not replaced,
    // before it is read or after.
    void protect(char** paths, int count);

    // Writes the file NAME with the text make hands its writer; false after
    // reporting why it could not, with the old file left as it was.
    bool write(const std::string& name, const std::function<void(const PageWriter&)>& make);

private:
    const char* programName = "";
    DirectoryWriter writer;
    std::set<std::pair<dev_t, ino_t>> images;
};

}  // namespace d88::tools
