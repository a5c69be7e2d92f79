// d88conv: converts one disk between D88 and the other containers (IMD,
// DSK and extended DSK, HFE; Teledisk read), saying on stderr what the
// output can't carry.
#include <d88/containers/d88_format.h>
#include <d88/containers/disk.h>
#include <d88/containers/dsk.h>
#include <d88/containers/hfe.h>
#include <d88/containers/imd.h>
#include <d88/containers/teledisk.h>
#include <d88/d88_image.h>
#include <d88/text.h>
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "support/command_line.h"
#include "support/exit_status.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

using containers::Disk;
using containers::Loss;
using containers::LossCounts;

// Carries one conversion through a fixed pipeline: the command line becomes an Options, the input
// is decoded into a Disk, and the Disk is encoded into an OutputFile that takes its final name
// only on commit. The kFormats table ties option words, file extensions and message wording to a
// Format, and that Format picks the reader and the writer. One LossCounts is passed to the D88
// reader and to the writers; it decides both the messages on stderr and whether the exit status is
// whole or incomplete. Checks that can refuse the job, such as the same file given twice or
// unusable timing, come before the output is created.
constexpr char kProgram[] = "d88conv";

// What the exit statuses mean here: 0, the disk went across whole; 2,
// written, with something the output can't carry left out; 1, nothing
// written (usage, an input that can't be read or is broken, an output that
// can't be written).

constexpr char kUsage[] =
    "Usage: d88conv [OPTION]... IN OUT\n"
    "Converts a disk between D88 and IMD, extended DSK or HFE images, or from\n"
    "a Teledisk image, saying what the output can't carry. Formats come from\n"
    "the names' extensions.\n"
    "  -d, --disk=N       the disk of a D88 image to convert (from 0; default 0)\n"
    "      --from=FORMAT  the format of IN: d88, imd, dsk, hfe or td0\n"
    "      --to=FORMAT    the format of OUT: d88, imd, dsk (extended DSK) or hfe\n"
    "      --rpm=R        the rotation of an HFE's tracks (default 360 for 2HD,\n"
    "                     else 300)\n"
    "      --bitrate=K    its data rate in kbit/s (default 500 for 2HD, else 250)\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n";

// kNone has no row in kFormats, so neither an option nor a file name can yield it. In run it
// shares the branch that writes nothing with kTeledisk.
enum class Format { kNone, kD88, kImd, kDsk, kHfe, kTeledisk };

// Rows are handed around by pointer into kFormats, which lives as long as the program, so nobody
// frees them and a null pointer means that no format was found.
struct FormatName {
    Format format;
    const char* name;
    const char* shown;  // in "not in an IMD image"
    // In lower case with the dot, because only the path's side is folded when they are compared.
    // The list must end in nullptr, so at most four fit; the D88 row uses all five slots.
    const char* extensions[5];
};
const FormatName kFormats[] = {
    {Format::kD88, "d88", "a D88 image", {".d88", ".d77", ".d68", ".1dd", nullptr}},
    {Format::kImd, "imd", "an IMD image", {".imd", nullptr}},
    {Format::kDsk, "dsk", "an extended DSK image", {".dsk", ".edsk", nullptr}},
    {Format::kHfe, "hfe", "an HFE image", {".hfe", nullptr}},
    {Format::kTeledisk, "td0", "a Teledisk image", {".td0", nullptr}},
};

// The match is exact and case-sensitive: --to=IMD is refused, although a file named OUT.IMD is
// recognised by formatOfName.
const FormatName* formatNamed(const char* text) {
    for (const FormatName& format : kFormats) {
        if (std::strcmp(text, format.name) == 0) {
            return &format;
        }
    }
    return nullptr;
}

// The suffix must already be in lower case. Folding covers A to Z only and so does not depend on
// the locale. For "A.IMD" and ".imd" the comparison starts at index 5 - 4 = 1, and 'I' is folded
// to 'i' before it is compared.
bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    // Without this check the unsigned subtraction below would wrap for a text shorter than the
    // suffix.
    if (text.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[text.size() - length + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// The first matching row wins. The dot in each extension keeps similar ones apart: "x.edsk" does
// not end in ".dsk", since an 'e' stands where the dot should be, and so it matches by ".edsk".
const FormatName* formatOfName(const char* path) {
    for (const FormatName& format : kFormats) {
        for (const char* const* extension = format.extensions; *extension != nullptr; ++extension) {
            if (endsWithIgnoringCase(path, *extension)) {
                return &format;
            }
        }
    }
    return nullptr;
}

// Once parseOptions has returned -1, from, to, in and out are all set. The two paths point into
// argv and are not copied.
struct Options {
    // Counted from 0. Inputs other than D88 hold one disk, so readInput refuses anything above 0
    // for them.
    std::int32_t disk = 0;
    const FormatName* from = nullptr;
    const FormatName* to = nullptr;
    // Stays as constructed unless --rpm or --bitrate is given; run uses it only when the output is
    // HFE.
    containers::StreamTiming timing;
    const char* in = nullptr;
    const char* out = nullptr;
};

// What each loss is, as "12 records: data longer than the size; not in an
// IMD image" says it.
struct LossText {
    Loss loss;
    const char* one;
    const char* many;
    const char* what;
};
// The order of the rows is the order of the messages. reportLosses walks this table and not the
// enumeration, so a new kind of loss needs a row here to be named to the user.
constexpr LossText kLossTexts[] = {
    {Loss::kDataLonger, "record", "records", "data longer than the size"},
    {Loss::kDataShorter, "record", "records", "data shorter than the size"},
    {Loss::kDeleted, "record", "records", "deleted data on an ID with no data"},
    {Loss::kDataWithoutField, "record", "records", "data on an ID with no data field"},
    {Loss::kIdCrcError, "record", "records", "a CRC error in the ID"},
    {Loss::kFmInMfmTrack, "record", "records", "recorded in another density than its track"},
    {Loss::kSizeCode, "record", "records", "a size code over 7"},
    {Loss::kTooManyRecords, "record", "records", "more records in a track than it holds"},
    {Loss::kTrackOutside, "track", "tracks", "a cylinder or head past what it holds"},
    {Loss::kTrackTooLong, "track", "tracks", "more bytes than a track of it holds"},
    {Loss::kOtherStatus, "record", "records", "a status of no known meaning"},
    {Loss::kRecordReserved, "record", "records", "reserved header bytes that are not zero"},
    {Loss::kHeaderReserved, "disk", "disks", "reserved header bytes that are not zero"},
    {Loss::kMediaType, "disk", "disks", "a media type of no known meaning"},
    {Loss::kWriteProtect, "disk", "disks", "a write-protect flag of no known meaning"},
    {Loss::kRecordMark, "record", "records", "a density or deleted mark of no known meaning"},
};

// One lost track on the way to DSK, for example, reads "1 track: a cylinder or head past what it
// holds; not in an extended DSK image". It needs options.to to be set, and run calls it only after
// the commit, so the messages speak of a file that was really written.
void reportLosses(const LossCounts& losses, const Options& options) {
    for (const LossText& text : kLossTexts) {
        if (losses.of(text.loss) > 0) {
            reportProblem(kProgram, options.out,
                          counted(losses.of(text.loss), text.one, text.many) + ": " + text.what +
                              "; not in " + options.to->shown);
        }
    }
}

// Past any drive's rotation and rate, and small enough for their products.
constexpr std::int32_t kMaxTimingValue = 100000;

// Parses the command line into options; -1 to go on, else the exit status.
int parseOptions(int argc, char** argv, Options* options) {
    // Long options without a letter start at 256, above any character value, so they can't collide
    // with 'd', 'h' or the '?' and ':' that getopt_long returns for errors.
    enum { kVersion = 256, kFrom, kTo, kRpm, kBitRate };
    static const option kLongOptions[] = {
        {"disk", required_argument, nullptr, 'd'},
        {"from", required_argument, nullptr, kFrom},
        {"to", required_argument, nullptr, kTo},
        {"help", no_argument, nullptr, 'h'},
        {"rpm", required_argument, nullptr, kRpm},
        {"bitrate", required_argument, nullptr, kBitRate},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages; problems are reported through usageError instead.
    opterr = 0;
    for (;;) {
        // The leading colon in the option string makes a missing argument come back as ':' and not
        // as '?', so the default case can tell it from an unknown option.
        const int option = getopt_long(argc, argv, ":d:h", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'd':
                if (!parseDiskIndex(optarg, &options->disk)) {
                    return usageError(kProgram, std::string("not a disk number: '") + optarg + "'");
                }
                break;
            case kFrom:
            case kTo: {
                // Either option may be repeated; the last one given wins.
                const FormatName* format = formatNamed(optarg);
                if (format == nullptr) {
                    return usageError(kProgram, std::string("not a format: '") + optarg +
                                                    "' (d88, imd, dsk, hfe or td0)");
                }
                (option == kFrom ? options->from : options->to) = format;
                break;
            }
            case kRpm:
            case kBitRate: {
                std::int32_t value = 0;
                // The disk number parser serves here for plain numbers too. It has to accept 0 for
                // a disk, so the lower limit is tested separately: 1 and 100000 pass, 0 and 100001
                // do not.
                if (!parseDiskIndex(optarg, &value) || value < 1 || value > kMaxTimingValue) {
                    return usageError(kProgram, std::string("not a ") +
                                                    (option == kRpm ? "rotation" : "data rate") +
                                                    ": '" + optarg + "'");
                }
                (option == kRpm ? options->timing.rpm : options->timing.kilobitsPerSecond) = value;
                break;
            }
            case 'h':
                std::fputs(kUsage, stdout);
                // Parsing stops here with a status of 0 or more, which run returns as it is, so
                // arguments further on are not looked at.
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            default:
                // optopt holds the option at fault, which selects the wording for what it lacks;
                // the last choice, "a format", serves --from and --to.
                return usageError(kProgram, optionProblem(option, argv,
                                                          optopt == 'd'        ? "a disk number"
                                                          : optopt == kRpm     ? "a rotation"
                                                          : optopt == kBitRate ? "a data rate"
                                                                               : "a format",
                                                          kLongOptions));
        }
    }
    if (argc - optind != 2) {
        return usageError(kProgram, argc - optind < 2 ? "an input and an output file are needed"
                                                      : "too many arguments");
    }
    options->in = argv[optind];
    options->out = argv[optind + 1];
    // Looked up ahead of the input's format so that a Teledisk output is refused first: for "foo
    // out.td0" the user hears that Teledisk isn't written, not that the format of foo is unknown.
    if (options->to == nullptr) {
        options->to = formatOfName(options->out);
    }
    // Covers both --to=td0 and a name ending in .td0, and so keeps kTeledisk out of the switch in
    // run.
    if (options->to != nullptr && options->to->format == Format::kTeledisk) {
        return usageError(kProgram, "Teledisk images are read, not written");
    }
    // The name is consulted only when --from was not given, so an explicit format overrides the
    // extension.
    if (options->from == nullptr && (options->from = formatOfName(options->in)) == nullptr) {
        return usageError(kProgram, std::string("the format of '") + options->in +
                                        "' is not known by its name; give --from");
    }
    if (options->to == nullptr && (options->to = formatOfName(options->out)) == nullptr) {
        return usageError(kProgram, std::string("the format of '") + options->out +
                                        "' is not known by its name; give --to");
    }
    return -1;
}

// Larger than any floppy's container, so that a file of any other kind is
// refused before it is read whole.
constexpr std::int64_t kMaxInputSize = std::int64_t{256} << 20;

// Fills bytes with the file's contents, or reports the problem and returns false. An empty file is
// no error here: it gives an empty vector, which is left to the format's reader to judge.
bool readWholeFile(const char* path, std::vector<std::uint8_t>* bytes) {
    struct stat status;
    // Opening a directory for reading can succeed, so it is given EISDIR here and gets the
    // system's own wording.
    const int error = ::stat(path, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        reportProblem(kProgram, path, std::strerror(error));
        return false;
    }
    // The size from stat sets the buffer below, and it is a byte count to rely on only for a
    // regular file. A pipe could also block in fopen.
    if (!S_ISREG(status.st_mode)) {
        reportProblem(kProgram, path, "not a regular file");
        return false;
    }
    if (status.st_size > kMaxInputSize) {
        reportProblem(kProgram, path, "too large to be a disk image");
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        reportProblem(kProgram, path, std::strerror(errno));
        return false;
    }
    bytes->resize(static_cast<std::size_t>(status.st_size));
    const std::size_t read = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno itself.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        reportProblem(kProgram, path, std::strerror(readError));
        return false;
    }
    // Trims the buffer to what arrived, in case the file became shorter after stat; otherwise the
    // reader would see trailing zeros as data.
    bytes->resize(read);
    return true;
}

bool readD88Input(const Options& options, Disk* disk, LossCounts* losses) {
    // Static, so it takes no room on the stack and is destroyed only when the program exits.
    static D88Image image;
    std::int64_t fileSize = 0;
    if (!openD88ImageFile(image, kProgram, options.in, &fileSize)) {
        return false;
    }
    // Indexes start at 0, so an image of 2 disks has disks 0 and 1, and --disk=2 is answered with
    // "no disk 2, the image holds 2".
    if (options.disk >= image.getDiskCount()) {
        reportProblem(kProgram, options.in,
                      "no disk " + std::to_string(options.disk) + ", the image holds " +
                          std::to_string(image.getDiskCount()));
        return false;
    }
    // The disk must be selected before readD88 runs; the short circuit skips the reading when the
    // selection fails, and both failures share the report below.
    if (!image.selectDisk(options.disk) || !containers::readD88(image, disk, losses)) {
        reportProblem(kProgram, options.in,
                      image.hadReadError()
                          ? readErrorText(image)
                          : "disk " + std::to_string(options.disk) + " can't be read");
        return false;
    }
    return true;
}

// D88 goes its own way because it can hold several disks and is read through D88Image. The other
// formats are loaded whole and decoded from memory, and their readers get no LossCounts but give a
// reason on failure.
bool readInput(const Options& options, Disk* disk, LossCounts* losses) {
    if (options.from->format == Format::kD88) {
        return readD88Input(options, disk, losses);
    }
    if (options.disk > 0) {
        reportProblem(kProgram, options.in,
                      "no disk " + std::to_string(options.disk) + ", the image holds 1");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(options.in, &bytes)) {
        return false;
    }
    std::string reason;
    // The last branch needs no test: D88 has returned above and kNone is in no row of kFormats,
    // which leaves Teledisk.
    const bool read = options.from->format == Format::kImd
                          ? containers::readImd(bytes.data(), bytes.size(), disk, &reason)
                      : options.from->format == Format::kDsk
                          ? containers::readDsk(bytes.data(), bytes.size(), disk, &reason)
                      : options.from->format == Format::kHfe
                          ? containers::readHfe(bytes.data(), bytes.size(), disk, &reason)
                          : containers::readTeledisk(bytes.data(), bytes.size(), disk, &reason);
    if (!read) {
        reportProblem(kProgram, options.in, reason);
    }
    return read;
}

// The largest count of seconds taken from SOURCE_DATE_EPOCH: the last
// second whose year fits the header's four digits, far inside a time_t.
constexpr std::int64_t kLatestEpoch = std::int64_t{253402300799};  // 9999-12-31 23:59:59

// The time an IMD's header line gives: SOURCE_DATE_EPOCH's when it is set,
// as reproducible builds ask, so that converting a disk twice gives the
// same bytes; else now. False, reported, when it is set to no count of
// seconds.
bool imdTime(std::time_t* time) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr) {
        *time = std::time(nullptr);
        return true;
    }
    std::int64_t seconds = 0;
    // An empty variable must start out invalid, since the loop would not run and it would pass as
    // second 0.
    bool valid = *epoch != '\0';
    for (const char* at = epoch; valid && *at != '\0'; ++at) {
        // The limit is tested before the multiplication, so seconds stays far inside 64 bits
        // however many digits follow.
        valid = *at >= '0' && *at <= '9' && seconds <= kLatestEpoch;
        seconds = seconds * 10 + (*at - '0');
    }
    // The second test catches a value that passes the limit with its last digit: for 253402300800
    // the loop last checks 25340230080, which is still within it.
    if (!valid || seconds > kLatestEpoch) {
        reportProblem(kProgram, "SOURCE_DATE_EPOCH",
                      std::string("not a count of seconds since 1970: '") + epoch + "'");
        return false;
    }
    *time = static_cast<std::time_t>(seconds);
    return true;
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, &options); status >= 0) {
        return status;
    }
    // Comes before anything is read or created, because the commit would otherwise rename the new
    // file over the input.
    if (sameFile(options.out, options.in)) {
        reportProblem(kProgram, options.out, "is the input image; not written");
        return kExitFailed;
    }
    Disk disk;
    LossCounts losses;
    if (!readInput(options, &disk, &losses)) {
        return kExitFailed;
    }
    // Has to wait until the input is read, since the default timing depends on the disk's media; a
    // result of 0 marks a track that does not fit.
    if (options.to->format == Format::kHfe &&
        containers::cellsPerRevolution(disk.media, options.timing) == 0) {
        reportProblem(kProgram, options.out,
                      "that rotation and data rate give a track longer than HFE holds");
        return kExitFailed;
    }
    std::time_t time = 0;
    // The clock and SOURCE_DATE_EPOCH are consulted only for IMD output, so a malformed variable
    // does not stop the other conversions.
    if (options.to->format == Format::kImd && !imdTime(&time)) {
        return kExitFailed;
    }
    // Every return before a successful commit leaves the cleanup to this object: its destructor
    // removes the temporary file, and an earlier file of the output's name stays as it was.
    OutputFile out;
    if (!out.create(options.out)) {
        reportProblem(kProgram, options.out, out.reason());
        return kExitFailed;
    }
    bool written = false;
    switch (options.to->format) {
        case Format::kD88:
            // D88 is handed over piece by piece through the callback, whose result tells the
            // writer whether each piece was written. The other formats are built in memory and
            // written in one call.
            written = containers::writeD88(
                disk,
                [&out](const std::uint8_t* bytes, std::size_t length) {
                    return out.write(bytes, length);
                },
                &losses);
            break;
        case Format::kImd:
        case Format::kDsk:
        case Format::kHfe: {
            const std::vector<std::uint8_t> bytes =
                options.to->format == Format::kImd ? containers::writeImd(disk, time, &losses)
                : options.to->format == Format::kDsk
                    ? containers::writeExtendedDsk(disk, &losses)
                    : containers::writeHfe(disk, options.timing, &losses);
            written = out.write(bytes.data(), bytes.size());
            break;
        }
        case Format::kNone:
        case Format::kTeledisk:
            break;
    }
    // commit is tried only after every byte was written; it closes the temporary file and renames
    // it to the final name. A failed write has already recorded its error for reason().
    if (!written || !out.commit()) {
        reportProblem(kProgram, options.out, out.reason());
        return kExitFailed;
    }
    reportLosses(losses, options);
    // Losses met while reading count as well as those met while writing, so even a D88 to D88
    // conversion can end as incomplete.
    return losses.any() ? kExitIncomplete : kExitWhole;
}

// The signal handling has to be in place before run can create a temporary file, so that an
// interrupted conversion does not leave it behind. As run is an argument of finishStdout, it has
// ended, with any help or version text already printed, before finishStdout begins.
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
