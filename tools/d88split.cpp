// d88split: writes each disk of a D88 image as a D88 file of its own,
// STEM-00.d88, STEM-01.d88 and so on, every byte of the disk unchanged.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/command_line.h"
#include "support/directory_writer.h"
#include "support/disk_copy.h"
#include "support/exit_status.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

constexpr char kProgram[] = "d88split";

// What the exit statuses mean here: 0, every disk written whole; 1, usage or an image that can't be
// opened; 2: a disk cut off or of size 0, a file not written, a read error, or bytes of the image
// that are in no file.

constexpr char kUsage[] =
    "Usage: d88split [OPTION]... IMAGE\n"
    "Writes each disk of a D88 image as a D88 file of its own, STEM-00.d88, STEM-01.d88...\n"
    "(STEM: the image's file name without its extension), and prints their names.\n"
    "  -o, --output=DIR  write the files into DIR (default: the current directory)\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n";

// The file name of path without its extension; a leading dot starts no
// extension (".d88" stays ".d88").
std::string stemOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// How many disk headers follow one another from position on, each size
// leading to the next as the reader's scan would go on past its 64th disk:
// bounded by the file, and ended by a header that is no D88 header or by a
// size that leads nowhere: one the reader takes as negative, or 0, which
// counts no disk either, since zeros that pad a file read as such a header.
std::int32_t disksFrom(D88Image& image, std::int64_t position, std::int64_t fileSize) {
    std::uint8_t header[D88Image::kDiskHeaderSize];
    std::int32_t count = 0;
    while (position + D88Image::kDiskHeaderSize <= fileSize &&
           image.readBytes(position, header, D88Image::kDiskHeaderSize) ==
               D88Image::kDiskHeaderSize &&
           isPlausibleDiskHeader(header, sizeof header, fileSize - position)) {
        const std::int32_t size = readLe32(header + D88Image::kDiskSizeOffset);
        if (size == 0) {
            break;
        }
        ++count;
        if (size < 0) {
            break;
        }
        position += size;
    }
    return count;
}

enum class DiskResult { kWhole, kIncomplete, kReadError };

// Writes the selected disk as name in the output directory, or reports why
// it could not.
DiskResult writeDisk(D88Image& image, const char* imagePath, DirectoryWriter& directory,
                     const std::string& name) {
    const std::string path = directory.shownPath(DirectoryWriter::kRoot, name);
    const std::int64_t size = selectedDiskSize(image);
    std::int64_t copied = 0;
    OutputFile out;
    if (directory.create(DirectoryWriter::kRoot, name, false, &out) !=
        DirectoryWriter::Start::kOpen) {
        reportProblem(kProgram, path.c_str(), directory.reason());
        return DiskResult::kIncomplete;
    }
    if (!copyImageBytes(image, image.getDiskOffset(), size, out, &copied)) {
        reportProblem(kProgram, path.c_str(), out.reason());
        return DiskResult::kIncomplete;
    }
    // An error of the image leaves the disk unknown: an existing file is
    // worth more than one cut short by it.
    if (image.hadReadError()) {
        out.abandon();
        reportProblem(kProgram, imagePath, readErrorText(image));
        return DiskResult::kReadError;
    }
    if (!out.commit()) {
        reportProblem(kProgram, path.c_str(), out.reason());
        return DiskResult::kIncomplete;
    }
    noteStdoutResult(std::printf("%s\n", printableText(path.c_str()).c_str()) >= 0);
    if (copied < size) {
        reportProblem(kProgram, path.c_str(),
                      "only " + std::to_string(copied) + " of " + std::to_string(size) +
                          " bytes in the image");
        return DiskResult::kIncomplete;
    }
    return DiskResult::kWhole;
}

int split(const char* imagePath, DirectoryWriter& directory) {
    static D88Image image;
    std::int64_t fileSize = 0;
    if (!openD88ImageFile(image, kProgram, imagePath, &fileSize)) {
        return kExitFailed;
    }
    if (image.getDiskCount() == 0) {
        reportProblem(kProgram, imagePath, "holds no disk");
        return kExitIncomplete;
    }
    const std::string stem = stemOf(imagePath);
    int status = kExitWhole;
    std::int64_t end = 0;
    for (std::int32_t index = 0; index < image.getDiskCount(); ++index) {
        // Two digits, so that STEM-*.d88 lists the disks in order: an image
        // holds at most 64.
        char number[16];
        std::snprintf(number, sizeof number, "-%02d.d88", static_cast<int>(index));
        const std::string name = stem + number;
        const std::string path = directory.shownPath(DirectoryWriter::kRoot, name);
        if (!image.selectDisk(index)) {
            reportProblem(kProgram, imagePath, readErrorText(image));
            return kExitIncomplete;
        }
        if (selectedDiskSize(image) == 0) {
            reportProblem(kProgram, path.c_str(),
                          "disk " + std::to_string(index) +
                              " has size 0, so every later disk is this one again; not written");
            return kExitIncomplete;
        }
        if (sameFile(path.c_str(), imagePath)) {
            reportProblem(kProgram, path.c_str(), "is the input image; not written");
            status = kExitIncomplete;
            continue;
        }
        const DiskResult result = writeDisk(image, imagePath, directory, name);
        if (result == DiskResult::kReadError) {
            return kExitIncomplete;
        }
        if (result == DiskResult::kIncomplete) {
            status = kExitIncomplete;
        }
        end = std::min(image.getDiskOffset() + selectedDiskSize(image), fileSize);
    }
    if (fileSize > end) {
        const std::int32_t more =
            image.getDiskCount() == D88Image::kMaxDisks ? disksFrom(image, end, fileSize) : 0;
        reportProblem(kProgram, imagePath,
                      counted(fileSize - end, "byte", "bytes") + " after the last disk read" +
                          (more > 0 ? ": " + counted(more, "more disk", "more disks") +
                                          " after the 64th, which no D88 reader reads: not written"
                                    : " are in no file written"));
        status = kExitIncomplete;
    }
    return status;
}

int run(int argc, char** argv) {
    enum { kVersion = 256 };
    static const option kLongOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    std::string directory;
    bool directoryGiven = false;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":o:h", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'o':
                directory = optarg;
                directoryGiven = true;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            default:
                return usageError(kProgram,
                                  optionProblem(option, argv, "a directory", kLongOptions));
        }
    }
    if (argc - optind != 1) {
        return usageError(kProgram, argc - optind < 1 ? "no image given" : "one image at a time");
    }
    if (directoryGiven && directory.empty()) {
        return usageError(kProgram, "the output directory is empty");
    }
    // A directory that is not there is one error, before any disk is read.
    DirectoryWriter output;
    if (!output.open(directoryGiven ? directory : ".", directory)) {
        const int error = errno;
        reportProblem(kProgram, directoryGiven ? directory.c_str() : ".", std::strerror(error));
        return kExitFailed;
    }
    return split(argv[optind], output);
}

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    guardStandardDescriptors();
    installOutputSignalHandling();
    return finishStdout(kProgram, run(argc, argv), kExitIncomplete);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
