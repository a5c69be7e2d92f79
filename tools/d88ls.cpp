// d88ls: lists what D88 images hold, disk by disk and track by track, with
// every record's attributes and a check of the whole image, as text, JSON
// or an HTML page.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "html_index.h"
#include "html_report.h"
#include "support/command_line.h"
#include "support/finding_json.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

constexpr char kProgram[] = "d88ls";

using json = nlohmann::ordered_json;

// Exit statuses. With --check over several images, the first of failed,
// errors, warnings and clean that any image has.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitErrors = 2;
constexpr int kExitWarnings = 3;
constexpr int kJsonSchema = 3;

constexpr char kUsage[] =
    "Usage: d88ls [OPTION]... IMAGE...\n"
    "Lists the disks of D88 images, their tracks and the attributes of their sectors,\n"
    "and checks the images for damage.\n"
    "  -d, --disk=N   list or check only disk N (counted from 0)\n"
    "  -c, --check    print the findings of the check only; the exit status tells\n"
    "                 0 none, 3 warnings, 2 errors\n"
    "  -j, --json     write JSON, one document per image and line\n"
    "      --html     write one HTML page with a map of each disk\n"
    "      --html-dir=DIR\n"
    "                 write DIR/index.html, a table of the images, and beside it\n"
    "                 the page of each image; DIR is made if missing\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n";

struct Options {
    std::int32_t onlyDisk = -1;
    bool check = false;
    bool json = false;
    bool html = false;
    std::string htmlDirectory;  // empty: no --html-dir
};

// The records of a track, reused from track to track and image to image.
std::vector<SectorHeader> recordBuffer;
// What --json streams, one writer for the whole run.
JsonStream jsonOutput;

int combinedStatus(int status, int next) {
    for (int rank : {kExitFailed, kExitErrors, kExitWarnings}) {
        if (status == rank || next == rank) {
            return rank;
        }
    }
    return kExitOk;
}

int checkStatus(const std::vector<Finding>& findings) {
    int status = kExitOk;
    for (const Finding& finding : findings) {
        if (finding.severity != Severity::kInfo) {
            status = combinedStatus(
                status, finding.severity == Severity::kError ? kExitErrors : kExitWarnings);
        }
    }
    return status;
}

void reportFailure(const char* path, const std::string& reason) {
    reportProblem(kProgram, path, reason);
}

// Goes through the disks to be shown, each selected and checked: every disk,
// a repeated disk once, or only the one asked for. Image-wide findings are
// added at the end. False after reporting a read error.
bool visitDisks(D88Image& image, const char* path, const Options& options,
                std::vector<Finding>& findings,
                const std::function<void(std::int32_t, std::size_t)>& visit) {
    if (std::ferror(stdout) != 0) {
        return true;
    }
    const std::int32_t failedDisk =
        checkDisks(image, options.onlyDisk, findings, [&](std::int32_t index, std::size_t first) {
            visit(index, first);
            return std::ferror(stdout) == 0;
        });
    if (failedDisk >= 0) {
        reportFailure(path, image.hadReadError()
                                ? readErrorText(image)
                                : "disk " + std::to_string(failedDisk) + " can't be read");
        return false;
    }
    return true;
}

void printFindingUnderDisk(const Finding& finding) {
    const std::string place = findingPlace(finding, false);
    std::printf("  %s: %s%s%s: %s\n", severityName(finding.severity), finding.code,
                place.empty() ? "" : " ", place.c_str(), finding.message.c_str());
}

void printFindingLine(const char* prefix, const Finding& finding) {
    const std::string place = findingPlace(finding, true);
    std::printf("%s%s %s%s%s: %s\n", prefix, severityName(finding.severity), finding.code,
                place.empty() ? "" : " ", place.c_str(), finding.message.c_str());
}

std::string sizeText(std::uint8_t n) {
    // Size codes past 23 name no size a sector can have.
    return n <= 23 ? std::to_string(128L << n) : "no size";
}

// Whether the fields that a record's notes are made of are the same, so that
// a run of alike records costs no notes a record.
bool sameAttributes(const SectorHeader& a, const SectorHeader& b) {
    return a.density == b.density && a.deletedMark == b.deletedMark && a.status == b.status &&
           std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0 &&
           a.dataSize == b.dataSize && a.sectorCount == b.sectorCount;
}

void appendNumber(std::string& text, unsigned value) {
    char digits[16];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Consecutive sector numbers of the same C, H and N and the same attributes
// become one range, so a regular track is one group and every duplicate,
// gap, odd ID or odd attribute stands out. The ranges are made as text and
// written a few thousand at a time: a track of 65,535 ranges costs no call
// to printf a range.
void printRecords(const TrackListing& listing) {
    static constexpr std::size_t kWrittenAt = 1 << 16;
    std::string text;
    std::int32_t i = 0;
    std::vector<std::string> notes;
    const SectorHeader* notesOf = nullptr;
    while (i < listing.count) {
        const SectorHeader& first = listing.records[i];
        if (notesOf == nullptr || notesOf->n != first.n || !sameAttributes(*notesOf, first)) {
            notes = recordNotes(first, listing.count);
            notesOf = &first;
        }
        std::int32_t j = i + 1;
        while (j < listing.count) {
            const SectorHeader& next = listing.records[j];
            if (next.c != first.c || next.h != first.h || next.n != first.n ||
                next.r != listing.records[j - 1].r + 1 ||
                (!sameAttributes(next, first) && recordNotes(next, listing.count) != notes)) {
                break;
            }
            ++j;
        }
        text += i == 0 ? " C" : ", C";
        appendNumber(text, first.c);
        text += " H";
        appendNumber(text, first.h);
        text += " R";
        appendNumber(text, first.r);
        if (j - 1 > i) {
            text += '-';
            appendNumber(text, listing.records[j - 1].r);
        }
        text += " N";
        appendNumber(text, first.n);
        text += " (" + sizeText(first.n) + ")";
        for (const std::string& note : notes) {
            text += ' ';
            text += note;
        }
        if (text.size() >= kWrittenAt) {
            std::fputs(text.c_str(), stdout);
            text.clear();
        }
        i = j;
    }
    std::fputs(text.c_str(), stdout);
}

// The file system that detection finds on the selected disk, null for none.
const char* fileSystemOf(D88Image& image) { return fs::detectFamily(image); }

void listDiskText(D88Image& image, std::int32_t index, const std::vector<Finding>& findings,
                  std::size_t firstFinding) {
    const DiskLayout layout = layoutOf(image);
    const std::int32_t tracks = listedTrackCount(layout);
    const char* family = fileSystemOf(image);
    std::printf("disk %d: \"%s\", media type 0x%02X (%s), %d %s%s%s%s\n", static_cast<int>(index),
                escapedName(image.getDiskName()).c_str(),
                static_cast<unsigned>(image.getMediaType()), mediaName(image.getMediaType()),
                static_cast<int>(tracks), tracks == 1 ? "track" : "tracks",
                family != nullptr ? ", " : "", family != nullptr ? family : "",
                image.getWriteProtect() == d88::kWriteProtected ? ", write-protected" : "");
    for (std::size_t i = firstFinding; i < findings.size(); ++i) {
        printFindingUnderDisk(findings[i]);
    }
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (std::ferror(stdout) != 0) {
            return;
        }
        if (layout.sameAs[track] >= 0) {
            std::printf("  track %d (C%d H%d): the records of track %d\n", static_cast<int>(track),
                        static_cast<int>(track / 2), static_cast<int>(track % 2),
                        static_cast<int>(layout.sameAs[track]));
        }
        if (!layout.listed[track]) {
            continue;
        }
        const TrackListing listing = listTrack(image, layout, track, recordBuffer);
        if (listing.blank) {
            std::printf("  track %d (C%d H%d): no records (blank)\n", static_cast<int>(track),
                        static_cast<int>(track / 2), static_cast<int>(track % 2));
            continue;
        }
        std::printf("  track %d (C%d H%d): %d %s", static_cast<int>(track),
                    static_cast<int>(track / 2), static_cast<int>(track % 2),
                    static_cast<int>(listing.count), listing.count == 1 ? "sector" : "sectors");
        if (listing.count > 0) {
            std::putchar(':');
            printRecords(listing);
        }
        std::putchar('\n');
    }
}

int listImageText(D88Image& image, const char* path, const Options& options) {
    if (image.getDiskCount() == 0) {
        std::printf("%s holds no disk\n", printableText(path).c_str());
        return kExitOk;
    }
    std::vector<Finding> findings;
    bool first = true;
    const bool ok = visitDisks(image, path, options, findings,
                               [&](std::int32_t index, std::size_t firstFinding) {
                                   if (!first) {
                                       std::putchar('\n');
                                   }
                                   first = false;
                                   listDiskText(image, index, findings, firstFinding);
                               });
    if (!ok) {
        return kExitFailed;
    }
    for (const Finding& finding : findings) {
        if (finding.disk < 0) {
            const std::string place = findingPlace(finding, false);
            std::printf("%s: %s%s%s: %s\n", severityName(finding.severity), finding.code,
                        place.empty() ? "" : " ", place.c_str(), finding.message.c_str());
        }
    }
    return kExitOk;
}

int checkImageText(D88Image& image, const char* path, const Options& options, bool withPath) {
    std::vector<Finding> findings;
    if (!visitDisks(image, path, options, findings, [](std::int32_t, std::size_t) {})) {
        return kExitFailed;
    }
    const std::string prefix = withPath ? printableText(path) + ": " : "";
    for (const Finding& finding : findings) {
        printFindingLine(prefix.c_str(), finding);
    }
    return checkStatus(findings);
}

void writeRecordJson(JsonStream& out, const SectorHeader& record) {
    out.writer.StartObject();
    out.number("c", record.c);
    out.number("h", record.h);
    out.number("r", record.r);
    out.number("n", record.n);
    out.number("count", record.sectorCount);
    out.number("density", record.density);
    out.number("deleted", record.deletedMark);
    out.number("status", record.status);
    out.key("reserved_hex");
    out.writer.String(hexBytes(record.reserved, sizeof record.reserved).c_str());
    out.number("data_size", record.dataSize);
    out.number("position", record.position);
    out.writer.EndObject();
}

// The tracks of the selected disk, each record written as it is walked: a
// track of 65,535 records costs no more memory than one of 16, the stream
// handing its buffer on whenever it fills.
void writeTracksJson(JsonStream& out, D88Image& image) {
    const DiskLayout layout = layoutOf(image);
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (!layout.listed[track] && layout.sameAs[track] < 0) {
            continue;
        }
        out.writer.StartObject();
        out.number("index", track);
        out.number("cylinder", track / 2);
        out.number("head", track % 2);
        out.number("offset", static_cast<std::uint32_t>(image.getTrackOffset(track)));
        if (layout.sameAs[track] >= 0) {
            out.number("same_as", layout.sameAs[track]);
        } else {
            const TrackListing listing = listTrack(image, layout, track, recordBuffer);
            out.key("records");
            out.writer.StartArray();
            for (std::int32_t i = 0; i < listing.count; ++i) {
                writeRecordJson(out, listing.records[i]);
            }
            out.writer.EndArray();
            if (listing.blank) {
                out.key("blank");
                out.writer.Bool(true);
            }
        }
        out.writer.EndObject();
    }
}

// Writes the disk's object, its tracks one at a time, so that a disk of
// millions of records never stands whole in memory.
void writeDiskJson(D88Image& image, std::int32_t index, bool withTracks) {
    JsonStream& out = jsonOutput;
    const char* name = image.getDiskName();
    fs::Volume volume;
    const char* family = fs::detectFamily(image, &volume);
    out.writer.StartObject();
    out.number("index", index);
    out.number("offset", image.getDiskOffset());
    out.number("size", selectedDiskSize(image));
    out.key("name");
    out.text(escapedName(name));
    out.key("name_hex");
    out.text(hexBytes(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name)));
    out.number("media_type", image.getMediaType());
    out.key("media");
    out.writer.String(mediaName(image.getMediaType()));
    out.number("write_protect", image.getWriteProtect());
    out.key("filesystem");
    writeFileSystemJson(out, family != nullptr ? &volume : nullptr);
    if (withTracks) {
        out.key("tracks");
        out.writer.StartArray();
        writeTracksJson(out, image);
        out.writer.EndArray();
    }
    out.writer.EndObject();
    out.finish();
}

int writeImageJson(D88Image& image, const char* path, const Options& options,
                   std::int64_t fileSize) {
    json head = {{"schema", kJsonSchema}};
    addPath(head, path);
    head["file_size"] = fileSize;
    std::string text = head.dump(-1, ' ', false, json::error_handler_t::replace);
    text.pop_back();
    std::fputs(text.c_str(), stdout);
    std::fputs(",\"disks\":[", stdout);
    std::vector<Finding> findings;
    bool first = true;
    const bool ok =
        visitDisks(image, path, options, findings, [&](std::int32_t index, std::size_t) {
            std::fputs(first ? "" : ",", stdout);
            first = false;
            writeDiskJson(image, index, !options.check);
        });
    std::fputs("],\"findings\":", stdout);
    jsonOutput.writer.StartArray();
    for (const Finding& finding : findings) {
        writeFindingJson(jsonOutput, finding);
    }
    jsonOutput.writer.EndArray();
    jsonOutput.finish();
    if (!ok) {
        // What was read stands; the error says the document stops short.
        std::fputs(",\"error\":", stdout);
        std::fputs(errorJson(kErrorReadError, readErrorText(image)).dump().c_str(), stdout);
    }
    std::fputs("}\n", stdout);
    if (!ok) {
        return kExitFailed;
    }
    return options.check ? checkStatus(findings) : kExitOk;
}

// The image the program reads, one at a time.
D88Image image;

// Opens an image of the page and checks its disk number; false, with the
// reason kept for the page, after reporting why it can't be read.
bool openPageImage(const char* path, const Options& options, HtmlImage* page) {
    if (!openD88ImageFile(image, kProgram, path, &page->fileSize, &page->problem)) {
        page->failed = true;
        return false;
    }
    if (options.onlyDisk >= image.getDiskCount()) {
        page->problem = "no disk " + std::to_string(options.onlyDisk) + ", the image holds " +
                        std::to_string(image.getDiskCount());
        reportFailure(path, page->problem);
        page->failed = true;
        return false;
    }
    return true;
}

// The first pass of the page: what the summary says of an image, and
// whether it has a section (always when the page is for it alone; in a
// collection, when it has findings).
int surveyImageHtml(const char* path, const Options& options, bool several, HtmlImage* page) {
    page->path = path;
    // In a collection the summary says "not read"; alone, its section says why.
    if (!openPageImage(path, options, page)) {
        page->shown = !several;
        return kExitFailed;
    }
    std::vector<Finding> findings;
    if (!visitDisks(image, path, options, findings,
                    [page](std::int32_t, std::size_t) { ++page->disks; })) {
        page->failed = true;
        page->problem = readErrorText(image);
        page->shown = !several;
        return kExitFailed;
    }
    for (const Finding& finding : findings) {
        if (finding.severity != Severity::kInfo) {
            (finding.severity == Severity::kError ? page->errors : page->warnings) += 1;
        }
    }
    page->shown = !several || !findings.empty();
    return options.check ? checkStatus(findings) : kExitOk;
}

// The second pass: the section of an image, each disk written as it is
// drawn; what each disk's file system holds goes to found when given.
void writeImageHtml(const Options& options, std::size_t index, HtmlImage& page,
                    const PageWriter& write, std::vector<HtmlDiskFiles>* found = nullptr) {
    // Opened again, as the first pass closed it for the next image.
    if (!page.failed) {
        openPageImage(page.path.c_str(), options, &page);
    }
    write(htmlSectionStart(page, index));
    if (!page.failed) {
        std::vector<Finding> findings;
        const bool ok =
            visitDisks(image, page.path.c_str(), options, findings,
                       [&](std::int32_t disk, std::size_t firstFinding) {
                           HtmlDiskFiles files;
                           write(htmlDisk(image, disk, findings.data() + firstFinding,
                                          findings.size() - firstFinding, recordBuffer, &files));
                           if (found != nullptr) {
                               found->push_back(files);
                           }
                       });
        std::vector<Finding> imageFindings;
        for (const Finding& finding : findings) {
            if (finding.disk < 0) {
                imageFindings.push_back(finding);
            }
        }
        write(htmlImageFindings(imageFindings.data(), imageFindings.size()));
        if (!ok) {
            write("<p class=\"failed\">The image could not be read to its end.</p>\n");
        }
    }
    write(htmlSectionEnd());
}

void writeToStdout(const std::string& text) { std::fputs(text.c_str(), stdout); }

int runHtml(char** paths, int count, const Options& options) {
    std::vector<HtmlImage> pages(static_cast<std::size_t>(count));
    int status = kExitOk;
    for (int i = 0; i < count; ++i) {
        status = combinedStatus(status, surveyImageHtml(paths[i], options, count > 1,
                                                        &pages[static_cast<std::size_t>(i)]));
    }
    writeToStdout(htmlHead(pages));
    for (std::size_t i = 0; i < pages.size() && std::ferror(stdout) == 0; ++i) {
        if (pages[i].shown) {
            writeImageHtml(options, i, pages[i], writeToStdout);
        }
    }
    writeToStdout(htmlTail());
    return status;
}

// An image's page, the same as --html writes for it alone, and its row of
// the index. False after reporting why the page could not be written.
bool writeImagePage(const Options& options, HtmlDirectory& directory, const std::string& name,
                    HtmlIndexRow& row) {
    std::vector<HtmlDiskFiles> found;
    const bool written = directory.write(name, [&](const PageWriter& write) {
        write(htmlHead({row.image}));
        writeImageHtml(options, 0, row.image, write, &found);
        write(htmlTail());
    });
    for (const HtmlDiskFiles& files : found) {
        row.damagedFiles += files.damagedFiles;
        if (!files.family.empty() &&
            (", " + row.fileSystems + ", ").find(", " + files.family + ", ") == std::string::npos) {
            row.fileSystems += (row.fileSystems.empty() ? "" : ", ") + files.family;
        }
    }
    return written;
}

// One page per image, written as each is read so that memory does not grow
// with the pages, then the index of the rows kept.
int runHtmlDirectory(char** paths, int count, const Options& options) {
    HtmlDirectory directory;
    if (!directory.open(kProgram, options.htmlDirectory)) {
        return kExitFailed;
    }
    directory.protect(paths, count);
    installOutputSignalHandling();
    std::vector<HtmlIndexRow> rows(static_cast<std::size_t>(count));
    int status = kExitOk;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        HtmlIndexRow& row = rows[i];
        status = combinedStatus(status, surveyImageHtml(paths[i], options, false, &row.image));
        if (!writeImagePage(options, directory, htmlPageName(i + 1, rows.size(), paths[i]), row)) {
            status = kExitFailed;
        }
    }
    if (!directory.write("index.html",
                         [&](const PageWriter& write) { writeHtmlIndex(rows, write); })) {
        status = kExitFailed;
    }
    return status;
}

// A file that is no D88 image has no disks to list or check: the check
// gives the one error, JSON a document of it in place of the disks.
int refuseNotD88(const char* path, const std::string& reason, const Options& options, bool several,
                 std::int64_t fileSize) {
    reportFailure(path, reason);
    Finding finding;
    finding.severity = Severity::kError;
    finding.code = kErrorNotD88;
    finding.message = reason;
    if (options.json) {
        json document = {{"schema", kJsonSchema}};
        addPath(document, path);
        document["file_size"] = fileSize;
        document["error"] = {{"code", finding.code}, {"message", finding.message}};
        std::puts(document.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    } else if (options.check) {
        printFindingLine(several ? (printableText(path) + ": ").c_str() : "", finding);
    }
    return kExitFailed;
}

// With --json, the line of an image that gives no listing, once the reason
// was reported.
int refuseImage(const char* path, const Options& options, const char* code,
                const std::string& reason) {
    if (options.json) {
        json document = {{"schema", kJsonSchema}};
        addPath(document, path);
        document["error"] = errorJson(code, reason);
        printJsonLine(document);
    }
    return kExitFailed;
}

int runImage(const char* path, const Options& options, bool several, bool firstImage) {
    std::int64_t fileSize = 0;
    std::string reason;
    if (!openImageFile(image, kProgram, path, &fileSize, &reason)) {
        return refuseImage(path, options, openFailureCode(image), reason);
    }
    if (const std::string notD88 = notD88Reason(image, fileSize); !notD88.empty()) {
        return refuseNotD88(path, notD88, options, several, fileSize);
    }
    if (options.onlyDisk >= image.getDiskCount()) {
        reason = "no disk " + std::to_string(options.onlyDisk) + ", the image holds " +
                 std::to_string(image.getDiskCount());
        reportFailure(path, reason);
        return refuseImage(path, options, kErrorNoDisk, reason);
    }
    if (options.json) {
        return writeImageJson(image, path, options, fileSize);
    }
    if (several && !options.check) {
        std::printf("%s%s:\n", firstImage ? "" : "\n", printableText(path).c_str());
    }
    if (options.check) {
        return checkImageText(image, path, options, several);
    }
    return listImageText(image, path, options);
}

int run(int argc, char** argv) {
    enum { kVersion = 256, kHtml, kHtmlDirectory };
    static const option kLongOptions[] = {
        {"disk", required_argument, nullptr, 'd'},
        {"check", no_argument, nullptr, 'c'},
        {"json", no_argument, nullptr, 'j'},
        {"html", no_argument, nullptr, kHtml},
        {"html-dir", required_argument, nullptr, kHtmlDirectory},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":d:cjh", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'd':
                if (!parseDiskIndex(optarg, &options.onlyDisk)) {
                    return usageError(kProgram, std::string("not a disk number: '") + optarg + "'");
                }
                break;
            case 'c':
                options.check = true;
                break;
            case 'j':
                options.json = true;
                break;
            case kHtml:
                options.html = true;
                break;
            case kHtmlDirectory:
                options.htmlDirectory = optarg;
                if (options.htmlDirectory.empty()) {
                    return usageError(kProgram, "the --html-dir directory is empty");
                }
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitOk;
            case kVersion:
                std::printf("d88ls %s\n", D88_VERSION);
                return kExitOk;
            default:
                return usageError(
                    kProgram,
                    optionProblem(option, argv,
                                  optopt == kHtmlDirectory ? "a directory" : "a disk number",
                                  kLongOptions));
        }
    }
    if (optind >= argc) {
        return usageError(kProgram, "no image given");
    }
    if (options.json && options.html) {
        return usageError(kProgram, "--json and --html exclude each other");
    }
    if (!options.htmlDirectory.empty()) {
        if (options.json || options.html) {
            return usageError(kProgram, std::string(options.json ? "--json" : "--html") +
                                            " and --html-dir exclude each other");
        }
        return runHtmlDirectory(argv + optind, argc - optind, options);
    }
    if (options.html) {
        return runHtml(argv + optind, argc - optind, options);
    }
    const bool several = argc - optind > 1;
    int status = kExitOk;
    // Images by the status of their check, for the summary of a collection.
    std::int64_t withStatus[kExitWarnings + 1] = {};
    for (int i = optind; i < argc; ++i) {
        if (std::ferror(stdout) != 0) {
            return status;
        }
        const int imageStatus = runImage(argv[i], options, several, i == optind);
        ++withStatus[imageStatus];
        status = combinedStatus(status, imageStatus);
    }
    if (several && options.check) {
        flushStdout();
        std::fprintf(stderr,
                     "%d images, %" PRId64 " with errors, %" PRId64 " with warnings, %" PRId64
                     " not read\n",
                     argc - optind, withStatus[kExitErrors], withStatus[kExitWarnings],
                     withStatus[kExitFailed]);
    }
    return status;
}

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    guardStandardDescriptors();
    return finishStdout(kProgram, run(argc, argv), kExitFailed);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
