// d88raw: writes one disk of a D88 image as a flat sector image (.2d, .2hd,
// .img), saying on stderr whatever of the disk the flat image can't show.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/flat.h>
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Converts one disk of an image to flat sectors and tells what was lost on the way. run parses the
// options, opens the image, selects the disk and takes the geometry from --geometry or infers it
// from the disk. convertDisk then passes the flat bytes to an OutputFile and fills a
// ConversionReport, which reportConversion turns into messages once the output is committed. Read
// errors are kept in the image object, so run asks for them after each step that reads and before
// it trusts that step's result.
constexpr char kProgram[] = "d88raw";

// What the exit statuses mean here: 0, every sector found whole; 2, written, with sectors missing
// or short; 1, nothing written (usage, an image that can't be opened or read, an output that can't
// be written).

constexpr char kUsage[] =
    "Usage: d88raw [OPTION]... IMAGE OUT\n"
    "Writes a disk of a D88 image as a flat sector image: every cylinder, head and\n"
    "sector in order. OUT - is standard output.\n"
    "  -d, --disk=N               the disk to write (counted from 0; default 0)\n"
    "  -g, --geometry=CxHxSxSIZE  cylinders, heads, sectors a track and sector size,\n"
    "                             such as 40x2x16x256 (default: inferred from the disk)\n"
    "  -f, --fill=BYTE            fills missing and short sectors (default 0x00)\n"
    "  -m, --match=HOW            finds each sector by: id, its full ID (default);\n"
    "                             r, its R and N, whatever its C and H; order, its\n"
    "                             place among the track's records\n"
    "  -v, --verbose              names each sector and record the output does not show\n"
    "  -h, --help                 show this help\n"
    "      --version              show the version\n";

// Filled by parseOptions, with one exception: without --geometry, run stores the inferred geometry
// here, so that later steps needn't know where it came from. image and out point into argv and are
// not owned.
struct Options {
    std::int32_t disk = 0;
    bool geometryGiven = false;
    Geometry geometry;
    std::uint8_t fill = 0;
    SectorMatch match = SectorMatch::kId;
    bool verbose = false;
    const char* image = nullptr;
    const char* out = nullptr;
};

// One line of the --verbose report. Kinds about a place in the output start with the sector; kinds
// about data left out start with the record and its position in hex, since records with the same
// ID can lie in one track. With 256-byte sectors, a kShort note of 128 bytes reads "short, 128 of
// 256 bytes".
std::string noteText(const ConversionNote& note, const Geometry& geometry, std::uint8_t fill,
                     const char* out) {
    const std::string size = std::to_string(geometry.sectorSize());
    const std::string sector = idText(note.id) + " (track " + std::to_string(note.track) + ")";
    const std::string record = "record " + idText(note.id) + " of track " +
                               std::to_string(note.track) + " at " + hexNumber(note.position);
    // Has no default case, so a compiler that warns of unhandled enumerators points here when a
    // NoteKind is added.
    switch (note.kind) {
        case NoteKind::kMissing:
            return sector + ": missing, filled with " + hexByte(fill);
        case NoteKind::kShort:
            return sector + ": short, " + std::to_string(note.bytes) + " of " + size +
                   " bytes, filled with " + hexByte(fill);
        case NoteKind::kOversized:
            return sector + ": holds " + counted(note.bytes, "byte", "bytes") +
                   ", only the first " + size + " are in " + out;
        // Both kinds are worded by statusName from the status in the note.
        case NoteKind::kCrcError:
        case NoteKind::kMissingMark:
            return sector + ": " + statusName(note.status);
        case NoteKind::kDeleted:
            return sector + ": deleted data, the mark is not in " + out;
        case NoteKind::kOutsideGeometry:
            return record + ": outside the geometry, not in " + out;
        case NoteKind::kSingleDensity:
            return sector + ": recorded in FM (single density), not shown in " + out;
        case NoteKind::kUnknownStatus:
            return sector + ": " + statusName(note.status) + ", a status without a known meaning";
        case NoteKind::kReservedBytes:
            return sector + ": reserved header bytes that are not 0, not in " + out;
        case NoteKind::kNotSearched:
            return record +
                   ": not reached by the search (a repeat of its ID, or after a count of "
                   "0), not in " +
                   out;
    }
    // Reached just by a kind outside the cases above; the function still has to return a string.
    return sector;
}

// The names of --match, and what the report says of each but the default.
struct MatchMode {
    // What the user types after --match, compared exactly and with case.
    const char* name;
    SectorMatch match;
    // Empty for kId, which reportConversion skips.
    const char* said;
};
// Searched by parseMatch for the name and by reportConversion for the mode. The names are also
// spelled out in kUsage and in two messages of parseOptions, so a new mode has to be added there
// too.
constexpr MatchMode kMatchModes[] = {
    {"id", SectorMatch::kId, ""},
    {"r", SectorMatch::kRAndN, "sectors found by R and N alone, whatever their C and H"},
    {"order", SectorMatch::kFileOrder,
     "sectors taken in the order their records lie in each track, whatever their IDs"},
};

// False for an unknown name, leaving match as it was.
bool parseMatch(const char* text, SectorMatch* match) {
    for (const MatchMode& mode : kMatchModes) {
        if (std::strcmp(text, mode.name) == 0) {
            *match = mode.match;
            return true;
        }
    }
    return false;
}

// Goes from the general to the counted: how sectors were matched, each note if --verbose, then one
// line for each count above 0. A disk converted without loss by the default match gets no line at
// all. Call it after the commit, as the messages speak of what is in OUT.
void reportConversion(const ConversionReport& report, const Options& options) {
    const char* out = options.out;
    for (const MatchMode& mode : kMatchModes) {
        if (mode.match == options.match && mode.match != SectorMatch::kId) {
            reportProblem(kProgram, out, mode.said);
        }
    }
    // The notes come on top of the totals below, so a sector named here is counted there as well.
    if (options.verbose) {
        for (const ConversionNote& note : report.notes) {
            reportProblem(kProgram, out, noteText(note, options.geometry, options.fill, out));
        }
    }
    const std::string size = std::to_string(options.geometry.sectorSize());
    // Missing and short sectors share one count, the same that makes run return kExitIncomplete.
    if (report.missingOrShort > 0) {
        reportProblem(kProgram, out,
                      std::to_string(report.missingOrShort) + " of " +
                          counted(report.sectors, "sector", "sectors") +
                          " missing or short, filled with " + hexByte(options.fill));
    }
    // "3 sectors carry a CRC error": a count, its words for one and many, the rest.
    const auto reportCount = [out](std::int64_t count, const char* one, const char* many,
                                   const std::string& rest) {
        if (count > 0) {
            reportProblem(kProgram, out, counted(count, one, many) + rest);
        }
    };
    // size appears twice in the text: a sector longer than the geometry's keeps its first bytes
    // and loses the rest.
    reportCount(report.oversized, "sector holds", "sectors hold",
                " more than " + size + " bytes; only the first " + size + " of each are in " + out);
    reportCount(report.crcErrors, "sector carries", "sectors carry", " a CRC error");
    reportCount(report.missingMarks, "sector carries", "sectors carry", " no address or data mark");
    reportCount(report.deleted, "sector holds", "sectors hold",
                std::string(" deleted data; the mark is not in ") + out);
    reportCount(report.singleDensity, "sector is", "sectors are",
                std::string(" recorded in FM (single density); the density is not in ") + out);
    reportCount(report.unknownStatus, "sector carries", "sectors carry",
                " an FDC status without a known meaning");
    reportCount(report.reservedBytes, "sector has", "sectors have",
                std::string(" reserved header bytes that are not 0; they are not in ") + out);
    // Doesn't go through reportCount, because a second verb has to agree with the count: 1 gives
    // "lies" and "is", 3 gives "lie" and "are".
    if (report.outsideGeometry > 0) {
        reportProblem(
            kProgram, out,
            counted(report.outsideGeometry, "record of the disk lies", "records of the disk lie") +
                " outside the geometry and " + (report.outsideGeometry == 1 ? "is" : "are") +
                " not in " + out);
    }
    // Two more verbs follow the count here, so this one is built by hand too.
    if (report.notSearched > 0) {
        reportProblem(kProgram, out,
                      counted(report.notSearched, "record of the disk repeats",
                              "records of the disk repeat") +
                          " an ID or " + (report.notSearched == 1 ? "lies" : "lie") +
                          " past a count of 0, and " + (report.notSearched == 1 ? "is" : "are") +
                          " not in " + out);
    }
}

// Parses the command line into options; -1 to go on, else the exit status.
int parseOptions(int argc, char** argv, Options* options) {
    // Above the character codes, so --version can't be taken for a short option.
    enum { kVersion = 256 };
    static const option kLongOptions[] = {
        {"disk", required_argument, nullptr, 'd'},   {"geometry", required_argument, nullptr, 'g'},
        {"fill", required_argument, nullptr, 'f'},   {"match", required_argument, nullptr, 'm'},
        {"verbose", no_argument, nullptr, 'v'},      {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0},
    };
    // Silences getopt_long's own messages in favour of those from usageError.
    opterr = 0;
    for (;;) {
        // With the leading colon, a missing argument is returned as ':' and an unknown option as
        // '?'; both land in the default case.
        const int option = getopt_long(argc, argv, ":d:g:f:m:vh", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'd':
                // Checks the text alone. Whether the image has such a disk is tested in run, as
                // the image isn't open yet.
                if (!parseDiskIndex(optarg, &options->disk)) {
                    return usageError(kProgram, std::string("not a disk number: '") + optarg + "'");
                }
                break;
            case 'g':
                if (!parseGeometry(optarg, &options->geometry)) {
                    return usageError(kProgram, geometryProblem(optarg));
                }
                // Tells run not to infer. A geometry given by hand is also not echoed back.
                options->geometryGiven = true;
                break;
            case 'f':
                if (!parseByte(optarg, &options->fill)) {
                    return usageError(kProgram, std::string("not a byte: '") + optarg + "'");
                }
                break;
            case 'm':
                if (!parseMatch(optarg, &options->match)) {
                    return usageError(kProgram, std::string("not a way to match: '") + optarg +
                                                    "' (id, r or order)");
                }
                break;
            case 'v':
                options->verbose = true;
                break;
            // Ends the run before the operands are counted, so help and version work without IMAGE
            // and OUT.
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            // The words name the argument that the option in optopt wants; "a disk number" serves
            // 'd' and is also what any other value falls to.
            default:
                return usageError(kProgram,
                                  optionProblem(option, argv,
                                                optopt == 'g'   ? "a geometry"
                                                : optopt == 'f' ? "a byte"
                                                : optopt == 'm' ? "a way to match (id, r or order)"
                                                                : "a disk number",
                                                kLongOptions));
        }
    }
    // optind is the first operand. Both are required, so there is no default output: standard
    // output has to be asked for with "-".
    if (argc - optind != 2) {
        return usageError(kProgram, argc - optind < 2 ? "an image and an output file are needed"
                                                      : "too many arguments");
    }
    options->image = argv[optind];
    options->out = argv[optind + 1];
    // Below 0, so run can tell it from an exit status, kExitWhole included.
    return -1;
}

// The checks go from cheap to costly, and those on the image come before OUT is opened, so a wrong
// disk number or a disk without a clear geometry leaves an existing OUT as it was.
int run(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, &options); status >= 0) {
        return status;
    }
    // Static, so the object takes no room on the stack whatever its size. It would keep its state
    // between calls, but run is called once.
    static D88Image image;
    std::int64_t fileSize = 0;
    // Gets the program's name and the path for its messages; run adds none of its own.
    if (!openD88ImageFile(image, kProgram, options.image, &fileSize)) {
        return kExitFailed;
    }
    // "-" is standard output, as for cat and tar.
    const bool toStandardOutput = std::strcmp(options.out, "-") == 0;
    // Has to come before create, as convertDisk still reads the image while OUT is being written.
    if (!toStandardOutput && sameFile(options.out, options.image)) {
        reportProblem(kProgram, options.out, "is the input image; not written");
        return kExitFailed;
    }
    // Disks count from 0: an image of 2 takes 0 and 1, and refuses 2 with a message that says how
    // many there are.
    if (options.disk >= image.getDiskCount()) {
        reportProblem(kProgram, options.image,
                      "no disk " + std::to_string(options.disk) + ", the image holds " +
                          std::to_string(image.getDiskCount()));
        return kExitFailed;
    }
    // Fails for a read error or for a disk that can't be used; hadReadError picks the message.
    if (!image.selectDisk(options.disk)) {
        reportProblem(kProgram, options.image,
                      image.hadReadError()
                          ? readErrorText(image)
                          : "disk " + std::to_string(options.disk) + " can't be read");
        return kExitFailed;
    }
    if (!options.geometryGiven) {
        std::string reason;
        const bool inferred = inferGeometry(image, &options.geometry, &reason);
        // Looked at before inferred, because a geometry worked out from a disk read in part could
        // be wrong and still look plausible.
        if (image.hadReadError()) {
            reportProblem(kProgram, options.image, readErrorText(image));
            return kExitFailed;
        }
        if (!inferred) {
            reportProblem(kProgram, options.image, reason + "; give --geometry");
            return kExitFailed;
        }
        // Not a failure: it tells the user which geometry was inferred, so that a wrong one can be
        // overridden.
        reportProblem(kProgram, options.image, geometryText(options.geometry));
    }

    OutputFile out;
    if (!(toStandardOutput ? out.openStandardOutput() : out.create(options.out))) {
        reportProblem(kProgram, options.out, out.reason());
        return kExitFailed;
    }
    ConversionReport report;
    // The callback passes on the result of each write, so a full disk can end the conversion.
    // report is filled along the way and read after the commit.
    const bool written = convertDisk(
        image, options.geometry, options.fill,
        [&out](const std::uint8_t* bytes, std::size_t length) { return out.write(bytes, length); },
        &report, options.match);
    // What a failing image did not deliver may be there: an existing file is
    // worth more than one filled for the error.
    if (image.hadReadError()) {
        out.abandon();
        reportProblem(kProgram, options.image, readErrorText(image));
        return kExitFailed;
    }
    // commit is tried just when the conversion went through; either failure takes its words from
    // out.
    if (!written || !out.commit()) {
        reportProblem(kProgram, options.out, out.reason());
        return kExitFailed;
    }
    reportConversion(report, options);
    // Filled sectors alone change the status. A disk with 5 CRC errors and nothing missing or
    // short is reported, yet ends with kExitWhole.
    return report.missingOrShort > 0 ? kExitIncomplete : kExitWhole;
}

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    // Precedes the opening of the image and OUT, so that neither can land on the number of a
    // closed standard descriptor.
    guardStandardDescriptors();
    // Set up before run creates OUT, so an output file doesn't exist before the handling does.
    installOutputSignalHandling();
    // Takes run's status and kExitFailed, the one to use if standard output itself fails; this
    // matters most when OUT is "-".
    return finishStdout(kProgram, run(argc, argv), kExitFailed);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
