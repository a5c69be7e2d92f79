// d88join: writes every disk of the images given, in order, into one
// multi-disk D88 file, every byte of each disk unchanged.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <getopt.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/command_line.h"
#include "support/disk_copy.h"
#include "support/exit_status.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

constexpr char kProgram[] = "d88join";

// What the exit statuses mean here: 0, OUT holds every byte of every image; 1, OUT not written
// (usage, an image that can't be opened or read or is refused, an OUT that can't be written); 2:
// OUT written, but bytes after an image's last disk are not in it.

constexpr char kUsage[] =
    "Usage: d88join [OPTION]... OUT IMAGE...\n"
    "Writes every disk of the images, in order, into one multi-disk D88 file OUT.\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n";

struct DiskPlace {
    std::int64_t offset;
    std::int64_t size;
};

// An input as the first pass found it: its disks, and the bytes after the
// last of them, which no disk holds.
struct Input {
    const char* path;
    std::vector<DiskPlace> disks;
    std::int64_t trailingBytes = 0;
};

// Reads what an input holds and refuses what can't be joined; false after
// reporting why.
bool examine(D88Image& image, Input& input, const char* outPath, std::int32_t* disksSoFar) {
    std::int64_t fileSize = 0;
    if (!openImageFile(image, kProgram, input.path, &fileSize)) {
        return false;
    }
    if (sameFile(input.path, outPath)) {
        reportProblem(kProgram, input.path, "is the output file too");
        return false;
    }
    if (image.getDiskCount() == 0) {
        reportProblem(kProgram, input.path, "holds no disk");
        return false;
    }
    std::int64_t end = 0;
    for (std::int32_t index = 0; index < image.getDiskCount(); ++index) {
        if (!image.selectDisk(index)) {
            reportProblem(kProgram, input.path, readErrorText(image));
            return false;
        }
        const DiskPlace disk{image.getDiskOffset(), selectedDiskSize(image)};
        if (disk.size == 0) {
            reportProblem(kProgram, input.path,
                          "disk " + std::to_string(index) +
                              " has size 0, so every later disk is this one again");
            return false;
        }
        if (disk.offset + disk.size > fileSize) {
            reportProblem(kProgram, input.path,
                          "disk " + std::to_string(index) + " reaches past the end of the file (" +
                              std::to_string(disk.size) + " bytes from " +
                              std::to_string(disk.offset) + ", the file holds " +
                              std::to_string(fileSize) + ")");
            return false;
        }
        if (++*disksSoFar > D88Image::kMaxDisks) {
            reportProblem(kProgram, input.path,
                          "more than " + std::to_string(D88Image::kMaxDisks) +
                              " disks in all, which no reader would find");
            return false;
        }
        input.disks.push_back(disk);
        end = disk.offset + disk.size;
    }
    // A complete disk after the 64th counts too, though the reader stops
    // before it: joined, it would be lost.
    std::vector<Finding> findings;
    checkImageEnd(image, end, fileSize, findings);
    for (const Finding& finding : findings) {
        if (std::strcmp(finding.code, "too-many-disks") == 0) {
            reportProblem(kProgram, input.path,
                          "more than " + std::to_string(D88Image::kMaxDisks) +
                              " disks in all, which no reader would find");
            return false;
        }
    }
    input.trailingBytes = fileSize - end;
    return true;
}

// Copies the disks of one input into out; false after reporting why not.
bool copyInput(D88Image& image, const Input& input, const char* outPath, OutputFile& out) {
    std::int64_t fileSize = 0;
    if (!openImageFile(image, kProgram, input.path, &fileSize)) {
        return false;
    }
    for (const DiskPlace& disk : input.disks) {
        std::int64_t copied = 0;
        if (!copyImageBytes(image, disk.offset, disk.size, out, &copied)) {
            reportProblem(kProgram, outPath, out.reason());
            return false;
        }
        if (image.hadReadError()) {
            reportProblem(kProgram, input.path, readErrorText(image));
            return false;
        }
        if (copied < disk.size) {
            reportProblem(kProgram, input.path, "changed while it was read");
            return false;
        }
    }
    return true;
}

int join(D88Image& image, const char* outPath, const std::vector<Input>& inputs) {
    OutputFile out;
    if (!out.create(outPath)) {
        reportProblem(kProgram, outPath, out.reason());
        return kExitFailed;
    }
    for (const Input& input : inputs) {
        if (!copyInput(image, input, outPath, out)) {
            out.abandon();
            return kExitFailed;
        }
    }
    if (!out.commit()) {
        reportProblem(kProgram, outPath, out.reason());
        return kExitFailed;
    }
    int status = kExitWhole;
    for (const Input& input : inputs) {
        if (input.trailingBytes > 0) {
            reportProblem(kProgram, input.path,
                          counted(input.trailingBytes, "byte", "bytes") +
                              " after its last disk are not in " + outPath);
            status = kExitIncomplete;
        }
    }
    return status;
}

int run(int argc, char** argv) {
    enum { kVersion = 256 };
    static const option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":h", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            default:
                return usageError(kProgram, optionProblem(option, argv, "a value", kLongOptions));
        }
    }
    if (argc - optind < 2) {
        return usageError(kProgram, "an output file and at least one image are needed");
    }
    const char* outPath = argv[optind];
    static D88Image image;
    std::vector<Input> inputs;
    std::int32_t disks = 0;
    for (int i = optind + 1; i < argc; ++i) {
        Input input;
        input.path = argv[i];
        if (!examine(image, input, outPath, &disks)) {
            return kExitFailed;
        }
        inputs.push_back(input);
    }
    return join(image, outPath, inputs);
}

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    guardStandardDescriptors();
    installOutputSignalHandling();
    return finishStdout(kProgram, run(argc, argv), kExitFailed);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
