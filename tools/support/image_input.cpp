// Opening an image for one of the programs, and reporting what went wrong.
#include "image_input.h"

#include <d88/check.h>
#include <d88/text.h>
#include <d88/writer.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standard_output.h"

namespace d88::tools {
namespace {

// How much of a file tells whether it is text.
constexpr std::int32_t kTextSample = 1024;

// Works from the right, so an inserted comma never shifts the places still to come: 1261568
// becomes 1261,568 with end at 7, then 1,261,568 with end at 4, and stops at 1.
std::string withThousands(std::int64_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t end = digits.size(); end > 3; end -= 3) {
        digits.insert(end - 3, ",");
    }
    return digits;
}

// The bytes following a UTF-8 lead byte, -1 for a byte that leads nothing.
int continuationCount(std::uint8_t lead) {
    // C0 and C1 are left out because they could only start overlong forms, and the last range
    // stops at F4 because higher leads would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return -1;
}

// Printable ASCII and UTF-8 in lines. A sequence cut by the end of the
// sample counts, since the file goes on past it.
bool looksLikeText(const std::uint8_t* bytes, std::int32_t length) {
    bool newline = false;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == '\n') {
            newline = true;
        } else if (byte >= 0x80) {
            const int following = continuationCount(byte);
            if (following < 0) {
                return false;
            }
            // The inner loop moves i itself, so the outer one resumes after the sequence. E3 81 82
            // takes both following bytes; with E3 81 at the end of the sample, the loop stops
            // after 81 and the cut sequence passes.
            for (int k = 1; k <= following && i + 1 < length; ++k) {
                if ((bytes[++i] & 0xC0) != 0x80) {
                    return false;
                }
            }
        } else if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) {
            return false;
        }
    }
    // One line without a newline is not called text, nor is an empty sample.
    return newline;
}

// What the file looks like, as " (...)", where its first bytes or its size
// tell; "" where they don't.
std::string lookOf(const std::uint8_t* bytes, std::int32_t length, std::int64_t fileSize) {
    static constexpr std::uint8_t kGzipMagic[] = {0x1F, 0x8B};
    static constexpr std::uint8_t kZipMagic[] = {'P', 'K', 0x03, 0x04};
    if (length >= 2 && std::memcmp(bytes, kGzipMagic, sizeof kGzipMagic) == 0) {
        return " (a gzip file)";
    }
    if (length >= 4 && std::memcmp(bytes, kZipMagic, sizeof kZipMagic) == 0) {
        return " (a zip file)";
    }
    Geometry layout;
    // The size is asked before the text test, so a text file that happens to have a flat image's
    // size is described as a flat image.
    if (layoutOfFlatSize(fileSize, &layout)) {
        const std::string name =
            std::to_string(layout.cylinders) + "x" + std::to_string(layout.heads) + "x" +
            std::to_string(layout.sectors) + "x" + std::to_string(layout.sectorSize());
        // "an 80x2x16x256": said "eighty", as 8, 11 and 18 are said.
        const bool vowelSound =
            name[0] == '8' || name.rfind("11x", 0) == 0 || name.rfind("18x", 0) == 0;
        // With 80 cylinders, 2 heads and 16 sectors of 256 bytes, this reads "655,360 bytes: the
        // size of an 80x2x16x256 flat image". The x in the 11x and 18x tests keeps numbers such as
        // 110 out.
        return " (" + withThousands(fileSize) + " bytes: the size of " +
               (vowelSound ? "an " : "a ") + name + " flat image; d88make wraps it)";
    }
    if (looksLikeText(bytes, length)) {
        return " (text)";
    }
    return "";
}

}  // namespace

void reportProblem(const char* program, const char* name, const std::string& reason) {
    flushStdout();
    std::fprintf(stderr, "%s: %s: %s\n", program, printableText(name).c_str(), reason.c_str());
}

bool openImageFile(D88Image& image, const char* program, const char* path, std::int64_t* fileSize,
                   std::string* reason) {
    // Reports the problem, fills the optional reason and returns false, so that each failing test
    // can end in a single return.
    auto refuse = [&](const std::string& why) {
        reportProblem(program, path, why);
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    struct stat status;
    // The type is looked at before the open, since opening a pipe for reading can block until a
    // writer comes.
    if (stat(path, &status) != 0) {
        return refuse(std::strerror(errno));
    }
    if (S_ISFIFO(status.st_mode)) {
        // A pipe given as /dev/stdin leads to no path of its own.
        char resolved[PATH_MAX];
        if (::realpath(path, resolved) == nullptr) {
            // refuse is not used here because the two texts differ: the printed line has "(a
            // pipe)" beside the path, while *reason carries no path and must name the pipe itself.
            const std::string name = std::string(path) + " (a pipe)";
            reportProblem(program, name.c_str(), "images are read by position");
            if (reason != nullptr) {
                *reason = "a pipe: images are read by position";
            }
            return false;
        }
        return refuse("not a regular file or block device");
    }
    if (S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode)) {
        return refuse("not a regular file or block device");
    }
    // A successful call need not reset errno, so it is cleared here; otherwise a failed open that
    // sets none could be reported with an older error.
    errno = 0;
    if (!image.open(path)) {
        return refuse(errno != 0 ? std::strerror(errno) : "can't be opened");
    }
    *fileSize = image.getFileSize();
    // The read error is preferred to "no size", as it tells why the size is missing.
    if (image.hadReadError() || *fileSize < 0) {
        return refuse(image.hadReadError() ? readErrorText(image) : "no size");
    }
    return true;
}

// Judges by the start of the file alone. An empty result means no objection, which also covers an
// image without disks and a file shorter than one disk header. The sample must stay at least
// kDiskHeaderSize long, or the length test would let every file through.
std::string notD88Reason(D88Image& image, std::int64_t fileSize) {
    std::uint8_t start[kTextSample];
    const std::int32_t length = image.readBytes(0, start, kTextSample);
    if (image.getDiskCount() == 0 || length < D88Image::kDiskHeaderSize ||
        isPlausibleDiskHeader(start, static_cast<std::size_t>(length), fileSize)) {
        return "";
    }
    return "not a D88 image" + lookOf(start, length, fileSize);
}

bool openD88ImageFile(D88Image& image, const char* program, const char* path,
                      std::int64_t* fileSize, std::string* reason) {
    if (!openImageFile(image, program, path, fileSize, reason)) {
        return false;
    }
    const std::string notD88 = notD88Reason(image, *fileSize);
    if (!notD88.empty()) {
        // Only this refusal is reported here, because openImageFile has already printed its own.
        // *fileSize is set by now even though the result is false.
        reportProblem(program, path, notD88);
        if (reason != nullptr) {
            *reason = notD88;
        }
        return false;
    }
    return true;
}

std::string noDiskText(const D88Image& image, std::int32_t disk) {
    return "no disk " + std::to_string(disk) + " (the image holds " +
           counted(image.getDiskCount(), "disk", "disks") + ")";
}

std::string readErrorText(const D88Image& image) {
    // EIO stands in when no error number was kept, since the text for 0 would speak of success.
    return std::strerror(image.getReadError() != 0 ? image.getReadError() : EIO);
}

}  // namespace d88::tools
