// d88make: writes a one-disk D88 image, from a flat sector image (.2d, .2hd,
// .img) or blank, every sector filled as a freshly formatted disk.
#include <d88/check.h>
#include <d88/flat.h>
#include <d88/writer.h>
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/command_line.h"
#include "support/exit_status.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

// Turns the command line into a DiskToWrite and streams its sectors into OUT. parseOptions fills
// Options or ends the run with an exit status; make then measures and opens FLAT, settleLayout
// fixes geometry and media from the options, the size or the defaults, and writeDisk pulls sectors
// through one callback and hands the image's bytes to an OutputFile through another. The order
// matters: the sector size is known once the layout is settled, and OUT is opened after the checks
// of FLAT, then committed when the whole disk is written.
constexpr char kProgram[] = "d88make";

// What the exit statuses mean here: 0, OUT written; 1, OUT not written (usage,
// a FLAT that can't be read or has no layout, an OUT that can't be written).

constexpr char kUsage[] =
    "Usage: d88make [OPTION]... OUT [FLAT]\n"
    "Writes a one-disk D88 image OUT (- for standard output) holding the sectors of\n"
    "the flat image FLAT in flat order, or a blank disk without FLAT.\n"
    "  -n, --name=NAME            the disk's name, up to 16 bytes\n"
    "  -m, --media=MEDIA          2D, 2DD, 2HD, 1D or 1DD (default: the layout's)\n"
    "  -g, --geometry=CxHxSxSIZE  cylinders, heads, sectors a track and sector size\n"
    "                             (default: from FLAT's size; blank: 40x2x16x256)\n"
    "  -f, --fill=BYTE            fills the sectors of a blank disk (default 0xE5)\n"
    "      --fm                   records in FM (single density)\n"
    "      --write-protect        sets the write-protect flag\n"
    "  -h, --help                 show this help\n"
    "      --version              show the version\n";

// A blank disk is 2D unless told otherwise, as the commonest floppy.
constexpr Geometry kBlankGeometry = {40, 2, 16, 1};

// What parseOptions hands to make. The two Given flags are needed because disk has values from the
// start, so these alone can't tell settleLayout what the user chose. out and flat point into argv
// and are not owned; a null flat asks for a blank disk.
struct Options {
    DiskToWrite disk;
    bool geometryGiven = false;
    bool mediaGiven = false;
    std::uint8_t fill = 0xE5;
    const char* out = nullptr;
    const char* flat = nullptr;
};

// Returns -1 to go on, else the exit status to end with, which is kExitWhole after help or
// version. A repeated option overwrites the earlier value, so the last one counts.
int parseOptions(int argc, char** argv, Options* options) {
    // Starts at 256, above the character codes, so an option without a short form can't be
    // mistaken for a letter such as 'n'.
    enum { kVersion = 256, kFm, kWriteProtect };
    static const option kLongOptions[] = {
        {"name", required_argument, nullptr, 'n'},
        {"media", required_argument, nullptr, 'm'},
        {"geometry", required_argument, nullptr, 'g'},
        {"fill", required_argument, nullptr, 'f'},
        {"fm", no_argument, nullptr, kFm},
        {"write-protect", no_argument, nullptr, kWriteProtect},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // Keeps getopt_long from printing its own messages; the default case below words them instead.
    opterr = 0;
    for (;;) {
        // The leading colon makes a missing argument come back as ':' rather than '?', so
        // optionProblem can tell it from an unknown option.
        const int option = getopt_long(argc, argv, ":n:m:g:f:h", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'n':
                // Counts bytes, not characters: six characters of three bytes each make 18 and are
                // refused, though they look short.
                if (std::strlen(optarg) > static_cast<std::size_t>(D88Image::kDiskNameLength)) {
                    return usageError(
                        kProgram, std::string("a name of at most 16 bytes, not '") + optarg + "'");
                }
                options->disk.name = optarg;
                break;
            case 'm':
                if (!parseMediaName(optarg, &options->disk.mediaType)) {
                    return usageError(kProgram, std::string("not a media type: '") + optarg +
                                                    "' (2D, 2DD, 2HD, 1D or 1DD)");
                }
                options->mediaGiven = true;
                break;
            case 'g':
                if (!parseGeometry(optarg, &options->disk.geometry)) {
                    return usageError(kProgram, geometryProblem(optarg));
                }
                options->geometryGiven = true;
                break;
            case 'f':
                if (!parseByte(optarg, &options->fill)) {
                    return usageError(kProgram, std::string("not a byte: '") + optarg + "'");
                }
                break;
            case kFm:
                options->disk.singleDensity = true;
                break;
            case kWriteProtect:
                options->disk.writeProtected = true;
                break;
            // Returns at once, so help needs no OUT; a bad option placed before it is still
            // reported first.
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            // Takes both ':' and '?'. optopt holds the option at fault, and the words chosen by it
            // say what argument that option wants; "a name" is left for 'n' and for whatever has
            // no words of its own.
            default:
                return usageError(kProgram, optionProblem(option, argv,
                                                          optopt == 'g'   ? "a geometry"
                                                          : optopt == 'f' ? "a byte"
                                                          : optopt == 'm' ? "a media type"
                                                                          : "a name",
                                                          kLongOptions));
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2) {
        return usageError(kProgram, operands < 1 ? "no output file given" : "too many arguments");
    }
    options->out = argv[optind];
    options->flat = operands == 2 ? argv[optind + 1] : nullptr;
    return -1;
}

// The geometry and media of the disk: given, or named by FLAT's size. False
// after reporting why there is none.
bool settleLayout(Options& options, std::int64_t flatSize) {
    Geometry named;
    // A flatSize of -1 means no FLAT, and the lookup is then skipped. named is read further down
    // just when this is true.
    const bool sizeNamesOne = flatSize >= 0 && layoutOfFlatSize(flatSize, &named);
    if (!options.geometryGiven) {
        if (flatSize >= 0 && !sizeNamesOne) {
            reportProblem(kProgram, options.flat,
                          counted(flatSize, "byte", "bytes") +
                              " is the size of no layout d88make knows; give --geometry");
            return false;
        }
        options.disk.geometry = sizeNamesOne ? named : kBlankGeometry;
    }
    // Guards a geometry given by hand. 40x2x16x256 wants 40 * 2 * 16 * 256 = 327680 bytes, so a
    // FLAT one byte shorter or longer is refused rather than cut or padded.
    const std::int64_t wanted = options.disk.geometry.imageSize();
    if (flatSize >= 0 && flatSize != wanted) {
        reportProblem(kProgram, options.flat,
                      counted(flatSize, "byte", "bytes") + ", not the " + std::to_string(wanted) +
                          " of " + geometryText(options.disk.geometry) + "; give --geometry");
        return false;
    }
    // The media of the layout the geometry is, else a guess by its sides.
    if (!options.mediaGiven && !mediaOfLayout(options.disk.geometry, &options.disk.mediaType)) {
        options.disk.mediaType = options.disk.geometry.heads == 1 ? kMedia1D : kMedia2D;
    }
    return true;
}

int make(Options& options) {
    std::FILE* flat = nullptr;
    // Stays -1 without FLAT, which keeps a blank disk apart from an empty file, whose size is 0.
    std::int64_t flatSize = -1;
    // "-" is standard output, as for d88raw, cat and tar.
    const bool toStandardOutput = std::strcmp(options.out, "-") == 0;
    if (options.flat != nullptr) {
        if (!toStandardOutput && sameFile(options.out, options.flat)) {
            reportProblem(kProgram, options.out, "is the flat image; not written");
            return kExitFailed;
        }
        // Its size names the layout, so it is a regular file; a FIFO is
        // refused before opening it could wait for a writer.
        struct stat status;
        // A directory passes stat, so it gets EISDIR here to be reported in the system's words.
        const int error = ::stat(options.flat, &status) != 0 ? errno
                          : S_ISDIR(status.st_mode)          ? EISDIR
                                                             : 0;
        if (error == 0 && S_ISREG(status.st_mode)) {
            flat = std::fopen(options.flat, "rb");
        }
        // Three failures meet here: stat failed or found a directory (error is set), fopen failed
        // (errno is still its own, as nothing ran since), or the path is something else, such as a
        // device.
        if (flat == nullptr) {
            reportProblem(kProgram, options.flat,
                          error != 0                ? std::strerror(error)
                          : S_ISREG(status.st_mode) ? std::strerror(errno)
                                                    : "not a regular file");
            return kExitFailed;
        }
        flatSize = static_cast<std::int64_t>(status.st_size);
    }
    if (!settleLayout(options, flatSize)) {
        if (flat != nullptr) {
            std::fclose(flat);
        }
        return kExitFailed;
    }
    // Taken after settleLayout, as the geometry may have been filled in there.
    const std::size_t sectorSize = static_cast<std::size_t>(options.disk.geometry.sectorSize());
    bool readFailed = false;
    int readError = 0;
    // Ignores which sector is asked for and reads the next sectorSize bytes, so it relies on
    // writeDisk asking in flat order, once for each sector.
    const auto source = [&](std::int32_t, std::int32_t, std::int32_t, std::uint8_t* dest) {
        if (flat == nullptr) {
            std::memset(dest, options.fill, sectorSize);
            return true;
        }
        // A file that shrank since its size was taken is no whole disk.
        if (std::fread(dest, 1, sectorSize, flat) != sectorSize) {
            readFailed = true;
            // errno counts just when the stream has an error; 0 marks a plain end of file,
            // reported below as a change of the file.
            readError = std::ferror(flat) != 0 ? errno : 0;
        }
        return !readFailed;
    };
    OutputFile out;
    // If OUT can't be opened, && skips writeDisk and written is false.
    const bool written =
        (toStandardOutput ? out.openStandardOutput() : out.create(options.out)) &&
        writeDisk(options.disk, source, [&out](const std::uint8_t* bytes, std::size_t length) {
            return out.write(bytes, length);
        });
    // Must wait for writeDisk, whose source callback reads from flat.
    if (flat != nullptr) {
        std::fclose(flat);
    }
    // Tested before written, so that a failed read is blamed on FLAT and not on OUT, and the part
    // written so far is abandoned.
    if (readFailed) {
        out.abandon();
        reportProblem(kProgram, options.flat,
                      readError != 0 ? std::strerror(readError) : "changed while it was read");
        return kExitFailed;
    }
    // commit runs just for a disk written to its end; its own failure is reported the same way.
    if (!written || !out.commit()) {
        reportProblem(kProgram, options.out, out.reason());
        return kExitFailed;
    }
    return kExitWhole;
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, &options); status >= 0) {
        return status;
    }
    return make(options);
}

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    // Comes before any file is opened: a file opened while descriptor 1 is closed would take that
    // number and receive what is meant for standard output.
    guardStandardDescriptors();
    installOutputSignalHandling();
    // run is an argument, so it has finished, and printed any help or version text, before
    // finishStdout starts.
    return finishStdout(kProgram, run(argc, argv), kExitFailed);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
