// d88ls --html-dir: the index page, small enough for a browser to open at
// once for thousands of images, each row leading to the image's own page.
#include "html_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/image_input.h"
#include "support/output_file.h"

namespace d88::tools {

namespace {

// The least width of the number that starts a page name. Image 7 of 12 gets 0007; with 12345
// images the count itself has five digits and image 7 gets 00007.
constexpr std::size_t kLeastPageDigits = 4;
// Well inside the 255 bytes a file name may have, with room for the number.
constexpr std::size_t kLongestPageStem = 100;
// The index is written in slices of about this many bytes.
constexpr std::size_t kIndexSlice = 64 * 1024;

// The raw string matters: in an ordinary literal \25 would be read as an octal escape, while here
// the browser gets the CSS escape whole. The arrows follow the aria-sort attribute that the script
// sets, and the row classes are those appendRow writes.
constexpr char kIndexStyleSheet[] = R"(
body { font-family: sans-serif; margin: 1em 2em; color: #111; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.1em 0.4em; text-align: left; }
th { background: #eee; cursor: pointer; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.number { text-align: right; }
tr.error { background: #fbe0d0; }
tr.error td.state { font-weight: bold; }
tr.warning { background: #fdf6c8; }
)";

// Sorts by the column whose heading is clicked (or given Enter), the other
// way on a second click; rows that compare equal keep their order.
constexpr char kSortScript[] = R"(
document.querySelectorAll("table.index thead th").forEach(function (heading, column) {
  heading.tabIndex = 0;
  var numeric = heading.classList.contains("number");
  function sort() {
    var body = heading.closest("table").tBodies[0];
    var ascending = heading.getAttribute("aria-sort") !== "ascending";
    heading.parentNode.querySelectorAll("th").forEach(function (other) {
      other.removeAttribute("aria-sort");
    });
    heading.setAttribute("aria-sort", ascending ? "ascending" : "descending");
    var keyed = Array.prototype.map.call(body.rows, function (row, order) {
      var text = row.cells[column].textContent;
      return { row: row, order: order, key: numeric ? (text === "" ? -1 : Number(text)) : text };
    });
    keyed.sort(function (a, b) {
      var by = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
      return (ascending ? by : -by) || a.order - b.order;
    });
    var rows = document.createDocumentFragment();
    keyed.forEach(function (entry) { rows.appendChild(entry.row); });
    body.appendChild(rows);
  }
  heading.addEventListener("click", sort);
  heading.addEventListener("keydown", function (event) {
    if (event.key === "Enter") {
      sort();
    }
  });
});
)";

struct Column {
    // Goes into the page as it stands, without escaping.
    const char* heading;
    // Gives the heading the class by which the script decides to compare the cells as numbers, so
    // that 10 sorts after 9.
    bool number;
};

// The order must be that of the cells appendRow writes, in both of its branches, because the
// script finds a cell by the position of its heading.
constexpr Column kColumns[] = {
    {"Image", false}, {"State", false},   {"Disks", true},         {"File systems", false},
    {"Errors", true}, {"Warnings", true}, {"Damaged files", true},
};

// The last name of path, trailing slashes aside.
std::string baseName(const std::string& path) {
    // For "a/b//" end drops from 5 to 3, just past the b.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    // The search starts at the last byte kept, so the trailing slashes are not found again. A path
    // of slashes alone leaves end at 0, where end - 1 would wrap around; the result is then empty.
    const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const std::size_t start = slash == std::string::npos || end == 0 ? 0 : slash + 1;
    return path.substr(start, end - start);
}

bool isPageNameByte(char byte) {
    // Plain ranges rather than isalnum, which depends on the locale and needs an unsigned value.
    // In UTF-8 an accented letter is several bytes and becomes as many underscores.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
}

std::string numberCell(std::int32_t value) {
    return "<td class=\"number\">" + std::to_string(value) + "</td>";
}

void appendRow(std::string& html, const HtmlIndexRow& row, const std::string& page) {
    const HtmlImage& image = row.image;
    // A failed image is tested first and shares the error colour; its counts are not looked at.
    const char* rowClass = image.failed || image.errors > 0 ? " class=\"error\""
                           : image.warnings > 0             ? " class=\"warning\""
                                                            : "";
    html += "<tr";
    html += rowClass;
    // The link is a bare file name, so the index and the pages have to lie in the same directory.
    html += "><td><a href=\"" + htmlText(page) + "\">" + htmlText(image.path) + "</a></td>";
    if (image.failed) {
        // The row still has seven cells, to keep the columns in step. The script gives an empty
        // number cell the key -1, which sorts images not read below those with 0.
        html += "<td class=\"state\">not read: " + htmlText(image.problem) +
                "</td><td class=\"number\"></td><td></td><td class=\"number\"></td>"
                "<td class=\"number\"></td><td class=\"number\"></td></tr>\n";
        return;
    }
    html += "<td class=\"state\">";
    // Damaged files have a column of their own and don't change this word.
    html += image.errors > 0 ? "errors" : image.warnings > 0 ? "warnings" : "clean";
    html += "</td>" + numberCell(image.disks) + "<td>" +
            (row.fileSystems.empty() ? std::string("none") : htmlText(row.fileSystems)) + "</td>" +
            numberCell(image.errors) + numberCell(image.warnings) + numberCell(row.damagedFiles) +
            "</tr>\n";
}

}  // namespace

// The number keeps two images of the same base name apart. Image 7 of 12 at "set/My Disk.d88"
// gives 0007-My_Disk.d88.html.
std::string htmlPageName(std::size_t number, std::size_t count, const std::string& path) {
    const std::string digits = std::to_string(number);
    const std::size_t width = std::max(kLeastPageDigits, std::to_string(count).size());
    // The test keeps the unsigned subtraction from wrapping when number has more digits than
    // width.
    std::string name(width > digits.size() ? width - digits.size() : 0, '0');
    name += digits + "-";
    // Cut before the bytes are replaced, which is one for one, so the length stays within the
    // limit.
    std::string stem = baseName(path).substr(0, kLongestPageStem);
    // An empty path or one of slashes alone ends up here.
    if (stem.empty()) {
        stem = "image";
    }
    for (const char byte : stem) {
        name += isPageNameByte(byte) ? byte : '_';
    }
    return name + ".html";
}

void writeHtmlIndex(const std::vector<HtmlIndexRow>& rows, const PageWriter& write) {
    // The totals stand above the table, so the rows are gone through once before the first is
    // written. A row adds to one total at most: 5 errors and 3 warnings count under errors alone.
    std::size_t failed = 0;
    std::size_t withErrors = 0;
    std::size_t withWarnings = 0;
    for (const HtmlIndexRow& row : rows) {
        failed += row.image.failed ? 1 : 0;
        withErrors += !row.image.failed && row.image.errors > 0 ? 1 : 0;
        withWarnings +=
            !row.image.failed && row.image.errors == 0 && row.image.warnings > 0 ? 1 : 0;
    }
    const std::string title =
        std::to_string(rows.size()) + (rows.size() == 1 ? " D88 image" : " D88 images");
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
        "</title>\n<style>" + kIndexStyleSheet + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n<p>" + std::to_string(withErrors) + " with errors, " +
        std::to_string(withWarnings) + " with warnings only, " + std::to_string(failed) +
        " not read. A heading sorts the table by its column.</p>\n"
        "<table class=\"index\"><thead><tr>";
    for (const Column& column : kColumns) {
        html += column.number ? "<th scope=\"col\" class=\"number\">" : "<th scope=\"col\">";
        html += column.heading;
        html += "</th>";
    }
    html += "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The link leads somewhere only if the page was named with the same number, count and
        // path.
        appendRow(html, rows[i], htmlPageName(i + 1, rows.size(), rows[i].image.path));
        // Tested after a whole row, so a slice ends between rows and may be a little longer than
        // the limit. The first slice also carries the head of the page.
        if (html.size() >= kIndexSlice) {
            write(html);
            html.clear();
        }
    }
    // The script looks for the headings as soon as it runs, so it has to follow the table.
    html += "</tbody></table>\n<script>";
    html += kSortScript;
    // Also sends the rows left over from the last slice, so write is called at least once, even
    // for no rows.
    write(html + "</script>\n</body>\n</html>\n");
}

bool HtmlDirectory::open(const char* program, const std::string& path) {
    // The pointer is kept for the messages of write, so the text must outlive this object.
    programName = program;
    // EEXIST says just that something has this name; whether it can be used is left to the opening
    // below.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        reportProblem(program, path.c_str(), std::strerror(errno));
        return false;
    }
    if (!writer.open(path, path)) {
        reportProblem(program, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void HtmlDirectory::protect(char** paths, int count) {
    for (int i = 0; i < count; ++i) {
        struct stat status;
        // stat follows a symbolic link, so the image it leads to is what gets protected. A path
        // that can't be looked up is passed over here without a message.
        if (::stat(paths[i], &status) == 0) {
            images.insert({status.st_dev, status.st_ino});
        }
    }
}

// Needs open first, and protect before the first file is written. The writer handed to make refers
// to a local file, so make must not keep it after returning.
bool HtmlDirectory::write(const std::string& name,
                          const std::function<void(const PageWriter&)>& make) {
    const std::string shown = writer.shownPath(DirectoryWriter::kRoot, name);
    // Only looked at: the writer refuses a link or a special file there.
    struct stat status;
    // Comparing device and inode finds an image under another spelling of its path or as a hard
    // link too. A name that doesn't exist yet fails lstat and goes on to be created.
    if (::lstat(shown.c_str(), &status) == 0 && images.count({status.st_dev, status.st_ino}) != 0) {
        reportProblem(programName, shown.c_str(), "is an image read; not replaced");
        return false;
    }
    OutputFile out;
    if (writer.create(DirectoryWriter::kRoot, name, false, &out) != DirectoryWriter::Start::kOpen) {
        reportProblem(programName, shown.c_str(), writer.reason());
        return false;
    }
    // A failed write removes the temporary file, and the commit then fails
    // with its reason.
    make([&](const std::string& text) { out.write(text.data(), text.size()); });
    if (!out.commit()) {
        reportProblem(programName, shown.c_str(), out.reason());
        return false;
    }
    return true;
}

}  // namespace d88::tools
