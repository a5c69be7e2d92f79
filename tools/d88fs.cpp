// d88fs: the files of a disk of a D88 image, whatever its file system:
// listed (ls), written into a directory (get) or to standard output (cat),
// each with the damage it carries.
#include <d88/basic/listing.h>
#include <d88/d88_image.h>
#include <d88/fs/cpm.h>
#include <d88/fs/cpm_write.h>
#include <d88/fs/f_basic_write.h>
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/volume_check.h>
#include <d88/fs/writers.h>
#include <d88/text.h>
#include <d88/writer.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/command_line.h"
#include "support/directory_writer.h"
#include "support/disk_change.h"
#include "support/exit_status.h"
#include "support/finding_json.h"
#include "support/image_input.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

constexpr char kProgram[] = "d88fs";
// ls's documents, and check's, whose "disks" name each disk's file system.
constexpr int kJsonSchema = 1;
constexpr int kCheckJsonSchema = 2;

using json = nlohmann::ordered_json;
using fs::FileEntry;
using fs::Volume;

// Exit statuses: 0 every file whole; 2 a file listed or written with damage
// (written all the same, unread sectors as zeros); 1 usage, an image that
// can't be opened or read, no file system, a file not found, an output that
// can't be written. check: 0 no finding, 3 warnings, 2 errors, 1 an image
// that could not be checked, the first of 1, 2, 3 and 0 that any image has.
constexpr int kExitWarnings = 3;

constexpr char kUsage[] =
    "Usage: d88fs ls  [-d N] [--fs NAME] [-l] [--json] IMAGE [PATTERN]...\n"
    "       d88fs get [-d N] [--fs NAME] [-o DIR] [-k] [--text] [--basic [--dialect NAME]]\n"
    "                 [--no-times] IMAGE [PATTERN]...\n"
    "       d88fs get --boot [-d N] [-o DIR] [-k] IMAGE\n"
    "       d88fs cat [-d N] [--fs NAME] [--text] [--basic [--dialect NAME]] IMAGE FILE\n"
    "       d88fs check [-d N] [--fs NAME] [--json] IMAGE...\n"
    "       d88fs put [-d N] [--fs NAME] [--to DIR] [--as NAME] [--type T] [--load ADDR]\n"
    "                 [--exec ADDR] [--ascii] [--user N] [--replace] [--read-only]\n"
    "                 [--protected] IMAGE FILE...\n"
    "       d88fs rm [-d N] [--fs NAME] [-r] IMAGE PATTERN...\n"
    "       d88fs mkdir [-d N] [--fs NAME] IMAGE DIR\n"
    "       d88fs mv [-d N] [--fs NAME] IMAGE OLD NEW\n"
    "       d88fs boot [-d N] IMAGE FILE --load ADDR --exec ADDR [--as NAME]\n"
    "       d88fs mkfs --fs NAME [--media 2D|1D|2DD|2HD] [-g CxHxSxSIZE] [-n DISKNAME]\n"
    "                 [--label LABEL] [--cpm-format NAME] OUT\n"
    "Lists the files of a disk of a D88 image, writes them into a directory or one\n"
    "of them to standard output, or checks its file system. PATTERNs are shell\n"
    "patterns on the listed paths, matched without regard to case.\n"
    "  -d, --disk=N     the disk, counted from 0 (default 0; check: every disk);\n"
    "                   all: ls, get and check read every disk\n"
    "      --fs=NAME    read the disk as this file system (--fs help lists them)\n"
    "      --cpm-format=NAME  with --fs cpm: these CP/M disk parameters, as cpmtools\n"
    "                   names them (--cpm-format help lists them)\n"
    "  -l, --long       ls: attributes, addresses, date, cluster, sectors, size rule\n"
    "  -j, --json       ls, check: JSON, one document per image and line\n"
    "  -o, --output=DIR get: write into DIR (default: the current directory);\n"
    "                   with -d all, disk N into DIR/disk-N\n"
    "  -k, --keep       get: leave files that exist alone, saying so (exit 0)\n"
    "      --text       get, cat: text files with LF line ends in UTF-8, without\n"
    "                   their end mark\n"
    "      --basic      get, cat: tokenised BASIC programs as their listings\n"
    "      --dialect=NAME  with --basic: list them as this BASIC (--dialect help\n"
    "                   lists them)\n"
    "      --no-times   get: leave the files' times as they are written\n"
    "      --boot       get: the disk's boot program (Hu-BASIC), not its files\n"
    "      --to=DIR     put: into this directory of the disk (default: the root)\n"
    "      --as=NAME    put, boot: the name of the one file on the disk\n"
    "      --type=T     put: Hu-BASIC or N88-BASIC bin, bas or asc; F-BASIC bas, dat\n"
    "                   or bin (default: by the extension)\n"
    "      --load=ADDR, --exec=ADDR  put, boot: a Hu-BASIC binary's addresses; an\n"
    "                   F-BASIC bin file of raw code framed with them\n"
    "      --ascii      put: an F-BASIC file of text\n"
    "      --read-only, --protected  put: an N88-BASIC file's attribute bits\n"
    "                   (--read-only: a Hu-BASIC file's too)\n"
    "      --user=N     put: into CP/M user area N (0 to 15)\n"
    "      --replace    put: replace a file of the same name\n"
    "  -r, --recursive  rm: directories with what they hold\n"
    "      --ignore-write-protect  put, rm, mkdir, mv, boot: write a write-protected disk\n"
    "      --media=M, -g, --geometry=CxHxSxSIZE, -n, --name=DISKNAME, --label=LABEL\n"
    "                   mkfs: the layout, the D88 disk name and the volume label\n"
    "boot writes FILE as a Hu-BASIC disk's boot program, in place of the one there.\n"
    "put, rm, mkdir, mv and boot change the image only when the changed disk reads back\n"
    "as asked and its check finds nothing new; refused, the image is unchanged.\n"
    "  -h, --help       show this help\n"
    "      --version    show the version\n";

enum class Verb { kList, kGet, kCat, kCheck };

struct Options {
    Verb verb = Verb::kList;
    std::int32_t disk = 0;
    bool diskGiven = false;
    bool allDisks = false;  // -d all
    const char* family = nullptr;
    const char* cpmFormat = nullptr;
    bool longFormat = false;
    bool json = false;
    bool text = false;
    bool basic = false;
    const char* dialect = nullptr;  // --dialect's, or the disk's own
    bool times = true;
    bool keep = false;
    bool boot = false;  // get --boot
    std::string outputDirectory = ".";
    const char* image = nullptr;
    std::vector<const char*> images;  // check's
    std::vector<std::string> patterns;
};

constexpr basic::Dialect kDialects[] = {basic::Dialect::kHuBasic, basic::Dialect::kN88Basic,
                                        basic::Dialect::kNBasic, basic::Dialect::kMsxBasic};

// --dialect's name; false after the usage error for a name that is none.
bool parseDialect(const char* name, const char** dialect) {
    basic::Dialect known;
    if (!basic::dialectFromName(name, &known)) {
        std::string names;
        for (const basic::Dialect listed : kDialects) {
            names += std::string(names.empty() ? "" : ", ") + basic::dialectName(listed);
        }
        usageError(kProgram, std::string("unknown BASIC dialect '") + name + "' (" + names + ")");
        return false;
    }
    *dialect = basic::dialectName(known);
    return true;
}

// What is wrong with a --cpm-format given with --fs, "" when nothing.
std::string cpmFormatProblem(const char* family, const char* cpmFormat) {
    if (cpmFormat == nullptr) {
        return "";
    }
    if (family == nullptr || std::strcmp(family, "cpm") != 0) {
        return "--cpm-format goes with --fs cpm";
    }
    for (const fs::CpmFormat& format : fs::cpmFormats()) {
        if (std::strcmp(format.name, cpmFormat) == 0) {
            return "";
        }
    }
    return std::string("unknown CP/M format '") + cpmFormat + "'";
}

int parseOptions(int argc, char** argv, Options* options) {
    enum { kVersion = 256, kFs, kCpmFormat, kText, kNoTimes, kBasic, kDialect, kBoot };
    static const option kLongOptions[] = {
        {"disk", required_argument, nullptr, 'd'},
        {"fs", required_argument, nullptr, kFs},
        {"cpm-format", required_argument, nullptr, kCpmFormat},
        {"long", no_argument, nullptr, 'l'},
        {"json", no_argument, nullptr, 'j'},
        {"output", required_argument, nullptr, 'o'},
        {"keep", no_argument, nullptr, 'k'},
        {"text", no_argument, nullptr, kText},
        {"no-times", no_argument, nullptr, kNoTimes},
        {"basic", no_argument, nullptr, kBasic},
        {"dialect", required_argument, nullptr, kDialect},
        {"boot", no_argument, nullptr, kBoot},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    if (argc < 2) {
        return usageError(kProgram, "no command given (ls, get, cat or check)");
    }
    const std::string verb = argv[1];
    if (verb == "-h" || verb == "--help") {
        std::fputs(kUsage, stdout);
        return kExitWhole;
    }
    if (verb == "--version") {
        std::printf("%s %s\n", kProgram, D88_VERSION);
        return kExitWhole;
    }
    if (verb == "ls") {
        options->verb = Verb::kList;
    } else if (verb == "get") {
        options->verb = Verb::kGet;
    } else if (verb == "cat") {
        options->verb = Verb::kCat;
    } else if (verb == "check") {
        options->verb = Verb::kCheck;
    } else {
        return usageError(kProgram, "unknown command '" + verb + "' (ls, get, cat or check)");
    }
    // The verb's options follow it: getopt sees the verb as the program.
    argc -= 1;
    argv += 1;
    opterr = 0;
    optind = 1;
    for (;;) {
        const int option = getopt_long(argc, argv, ":d:ljo:kh", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'd':
                options->diskGiven = true;
                options->allDisks = std::strcmp(optarg, "all") == 0;
                if (!options->allDisks && !parseDiskIndex(optarg, &options->disk)) {
                    return usageError(kProgram, std::string("not a disk number: '") + optarg + "'");
                }
                break;
            case kFs:
                if (std::strcmp(optarg, "help") == 0) {
                    for (const fs::Family& family : fs::families()) {
                        std::printf("%s\n", family.name);
                    }
                    return kExitWhole;
                }
                options->family = optarg;
                break;
            case kCpmFormat:
                if (std::strcmp(optarg, "help") == 0) {
                    for (const fs::CpmFormat& format : fs::cpmFormats()) {
                        std::printf("%s\n", format.name);
                    }
                    return kExitWhole;
                }
                options->cpmFormat = optarg;
                break;
            case 'l':
                options->longFormat = true;
                break;
            case 'j':
                options->json = true;
                break;
            case 'o':
                options->outputDirectory = optarg;
                break;
            case 'k':
                options->keep = true;
                break;
            case kText:
                options->text = true;
                break;
            case kNoTimes:
                options->times = false;
                break;
            case kBasic:
                options->basic = true;
                break;
            case kBoot:
                options->boot = true;
                break;
            case kDialect:
                if (std::strcmp(optarg, "help") == 0) {
                    for (const basic::Dialect dialect : kDialects) {
                        std::printf("%s\n", basic::dialectName(dialect));
                    }
                    return kExitWhole;
                }
                if (!parseDialect(optarg, &options->dialect)) {
                    return kExitFailed;
                }
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            case kVersion:
                std::printf("%s %s\n", kProgram, D88_VERSION);
                return kExitWhole;
            default:
                return usageError(kProgram, optionProblem(option, argv,
                                                          optopt == 'd'   ? "a disk number"
                                                          : optopt == 'o' ? "a directory"
                                                                          : "a name",
                                                          kLongOptions));
        }
    }
    if (options->family != nullptr) {
        bool known = false;
        for (const fs::Family& family : fs::families()) {
            known = known || std::strcmp(family.name, options->family) == 0;
        }
        if (!known) {
            return usageError(kProgram, std::string("unknown file system '") + options->family +
                                            "' (" + fs::familyNames() + ")");
        }
    }
    const std::string cpmProblem = cpmFormatProblem(options->family, options->cpmFormat);
    if (!cpmProblem.empty()) {
        return usageError(kProgram, cpmProblem);
    }
    const bool listing = options->verb == Verb::kList;
    const bool getting = options->verb == Verb::kGet;
    const bool checking = options->verb == Verb::kCheck;
    if (options->longFormat && !listing) {
        return usageError(kProgram, "-l is an option of ls");
    }
    if (options->json && !listing && !checking) {
        return usageError(kProgram, "--json is an option of ls and check");
    }
    if (options->text && (listing || checking)) {
        return usageError(kProgram, "--text is an option of get and cat");
    }
    if ((options->basic || options->dialect != nullptr) && (listing || checking)) {
        return usageError(kProgram, "--basic and --dialect are options of get and cat");
    }
    if (options->dialect != nullptr && !options->basic) {
        return usageError(kProgram, "--dialect goes with --basic");
    }
    if ((!options->times || options->outputDirectory != ".") && !getting) {
        return usageError(kProgram, "-o and --no-times are options of get");
    }
    if (options->allDisks && options->verb == Verb::kCat) {
        return usageError(kProgram, "cat reads one disk; -d all goes with ls, get and check");
    }
    if (options->keep && !getting) {
        return usageError(kProgram, "-k is an option of get");
    }
    if (options->boot && (!getting || argc - optind > 1)) {
        return usageError(kProgram,
                          getting ? "get --boot takes no pattern" : "--boot is an option of get");
    }
    const int operands = argc - optind;
    if (operands < 1) {
        return usageError(kProgram, "no image given");
    }
    if (options->verb == Verb::kCat && operands != 2) {
        return usageError(kProgram, operands < 2 ? "no file given" : "cat writes one file");
    }
    options->image = argv[optind];
    for (int i = optind + 1; i < argc; ++i) {
        options->patterns.emplace_back(argv[i]);
    }
    if (checking) {
        options->images.assign(argv + optind, argv + argc);
        options->patterns.clear();
    }
    return -1;
}

std::string diskText(std::int32_t disk) { return "disk " + std::to_string(disk) + ": "; }

// Why an input gives nothing to list or check: a code of finding_json.h
// for its JSON line, and the reason, about the disk when disk is 0 or more.
struct Refusal {
    const char* code = kErrorCannotOpen;
    std::int32_t disk = -1;
    std::string reason;
};

void report(const char* path, const Refusal& refusal) {
    reportProblem(kProgram, path,
                  (refusal.disk >= 0 ? diskText(refusal.disk) : "") + refusal.reason);
}

// Opens the image, refusing a file that is no D88 image; false after
// reporting why.
bool openImage(D88Image& image, const char* path, Refusal* refusal) {
    std::int64_t fileSize = 0;
    if (!openImageFile(image, kProgram, path, &fileSize, &refusal->reason)) {
        refusal->code = openFailureCode(image);
        return false;
    }
    refusal->reason = notD88Reason(image, fileSize);
    if (!refusal->reason.empty()) {
        refusal->code = kErrorNotD88;
        report(path, *refusal);
        return false;
    }
    return true;
}

// Reads the file system of options.disk; false with the reason, not yet
// reported.
bool readVolume(D88Image& image, const Options& options, Volume* volume, Refusal* refusal) {
    if (!image.selectDisk(options.disk)) {
        *refusal = {kErrorNoDisk, -1, noDiskText(image, options.disk)};
        if (image.hadReadError()) {
            *refusal = {kErrorReadError, -1, readErrorText(image)};
        }
        return false;
    }
    std::string reason;
    const bool opened = fs::openVolume(image, options.family, volume, &reason, options.cpmFormat);
    if (image.hadReadError()) {
        *refusal = {kErrorReadError, -1, readErrorText(image)};
        return false;
    }
    if (!opened) {
        *refusal = {kErrorNoFileSystem, options.disk, reason};
        return false;
    }
    for (Finding& finding : volume->findings) {
        finding.disk = options.disk;
    }
    return true;
}

// Opens the image and reads the file system of its disk; false after
// reporting why it can't be.
bool openVolume(D88Image& image, const Options& options, Volume* volume) {
    Refusal refusal;
    if (!openImage(image, options.image, &refusal)) {
        return false;
    }
    if (!readVolume(image, options, volume, &refusal)) {
        report(options.image, refusal);
        return false;
    }
    return true;
}

// The disks a verb reads, first to last: the one of -d, or every disk
// (every is true) but those after a repeated one, which are it again.
struct DiskRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool every = false;

    // Whether the walk ends after the disk just read, which is selected.
    bool endsAfter(const D88Image& image, std::int32_t disk) const {
        return every && image.getDiskSize() == 0 && disk < image.getDiskCount() - 1;
    }
};

// The disks of the open image that options choose; false, after reporting
// why, for an image without them.
bool chooseDisks(const D88Image& image, const char* path, const Options& options, bool every,
                 DiskRange* range, Refusal* refusal) {
    const std::int32_t count = image.getDiskCount();
    if (!every) {
        *range = {options.disk, options.disk, false};
        if (options.disk >= count) {
            *refusal = {kErrorNoDisk, -1, noDiskText(image, options.disk)};
            report(path, *refusal);
            return false;
        }
        return true;
    }
    *range = {0, count - 1, true};
    if (count == 0) {
        *refusal = {kErrorNoDisk, -1, "holds no disk"};
        report(path, *refusal);
        return false;
    }
    return true;
}

// ls and get read disk 0 of an image of several unless told which: said
// once, so that the other disks are not missed.
void noteOtherDisks(const D88Image& image, const Options& options) {
    if (!options.diskGiven && image.getDiskCount() > 1) {
        reportProblem(
            kProgram, options.image,
            "holds " + std::to_string(image.getDiskCount()) + " disks; -d N reads another");
    }
}

// The worse of two exit statuses: could not finish, damage or errors,
// warnings, whole.
int worseStatus(int status, int next) {
    for (const int rank : {kExitFailed, kExitIncomplete, kExitWarnings}) {
        if (status == rank || next == rank) {
            return rank;
        }
    }
    return kExitWhole;
}

// The path and every directory above it, each a candidate for a pattern:
// views of path, which outlives them.
std::vector<std::string_view> pathAndParents(std::string_view path) {
    std::vector<std::string_view> paths = {path};
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        paths.push_back(path.substr(0, slash));
    }
    return paths;
}

// Whether a pattern matches a listed path, without regard to case as the
// machines' DOSes, mtools and cpmtools match names. The program keeps the C
// locale, in which FNM_CASEFOLD folds ASCII letters only: a path's other
// characters are UTF-8 bytes above 0x7F, which those DOSes never fold.
bool patternMatches(const std::string& pattern, const std::string& path) {
    return fnmatch(pattern.c_str(), path.c_str(), FNM_CASEFOLD) == 0;
}

// Whether two names are the same but for the case of ASCII letters.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    const auto folded = [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&folded](char x, char y) { return folded(x) == folded(y); });
}

// The files the patterns select (a directory selects what it holds), in
// the volume's order; every pattern that selects nothing is reported, or,
// with patternsFound, marked there as found when it selects something.
std::vector<const FileEntry*> selectFiles(const Volume& volume, const Options& options,
                                          bool* allFound,
                                          std::vector<bool>* patternsFound = nullptr) {
    std::vector<const FileEntry*> selected;
    std::vector<bool> used(options.patterns.size(), false);
    for (const FileEntry& file : volume.files) {
        const bool every = options.patterns.empty();
        bool chosen = every;
        // Without patterns nothing is matched: the parents are not made.
        for (const std::string_view parent :
             every ? std::vector<std::string_view>() : pathAndParents(file.path)) {
            // fnmatch takes a string that ends in a NUL.
            const std::string candidate(parent);
            for (std::size_t i = 0; i < options.patterns.size(); ++i) {
                if (patternMatches(options.patterns[i], candidate)) {
                    chosen = true;
                    used[i] = true;
                }
            }
        }
        if (chosen) {
            selected.push_back(&file);
        }
    }
    *allFound = true;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (patternsFound != nullptr) {
            (*patternsFound)[i] = (*patternsFound)[i] || used[i];
        } else if (!used[i]) {
            reportProblem(kProgram, options.patterns[i].c_str(),
                          "not found on disk " + std::to_string(options.disk));
            *allFound = false;
        }
    }
    return selected;
}

std::string dateText(const FileEntry& file, char separator) {
    if (!file.hasDate) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", file.date.year,
                  file.date.month, file.date.day, separator, file.date.hour, file.date.minute,
                  file.date.second);
    return text;
}

std::string addressText(std::int64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04" PRIX64, static_cast<std::uint64_t>(address));
    return text;
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

// "2 of 12 sectors unreadable: C3 H0 R4 (data CRC error), C3 H0 R5
// (missing)" for the damage that has the flag (unread or doubtful); ""
// when none has it.
std::string damageList(const FileEntry& file, bool fs::SectorDamage::*flag, const char* what) {
    std::string text;
    std::int64_t count = 0;
    for (const fs::SectorDamage& damage : file.damaged) {
        if (damage.*flag) {
            text += (text.empty() ? "" : ", ") + fs::addressText(damage.address) + " (" +
                    damage.reason + ")";
            ++count;
        }
    }
    return count == 0 ? ""
                      : std::to_string(count) + " of " + std::to_string(file.sectors.size()) +
                            " sectors " + what + ": " + text;
}

// The BASIC a file is a tokenised program of, "" for none: by its
// family's type (an MSX one by its name and first byte), the dialect by the
// disk. bytes are the file's when read already.
const char* basicDialectOf(Volume& volume, const FileEntry& file,
                           const std::vector<std::uint8_t>* bytes) {
    constexpr std::uint8_t kMsxProgramMark = 0xFF;
    const std::string family = volume.family;
    if (file.isDirectory) {
        return "";
    }
    if (family == "hu-basic" && file.type == "bas") {
        return basic::dialectName(basic::Dialect::kHuBasic);
    }
    if (family == "n88-basic" && file.type == "bas") {
        // The 1D layout is the PC-8001's.
        return basic::dialectName(volume.variant == "1D" ? basic::Dialect::kNBasic
                                                         : basic::Dialect::kN88Basic);
    }
    if (family == "f-basic" && file.type == "bas" && !file.isText) {
        return "f-basic";
    }
    const std::string& path = file.path;
    if (family != "fat12" || path.size() < 4 ||
        strcasecmp(path.c_str() + path.size() - 4, ".BAS") != 0) {
        return "";
    }
    std::vector<std::uint8_t> read;
    if (bytes == nullptr) {
        if (!fs::readFile(volume, file, &read)) {
            return "";
        }
        bytes = &read;
    }
    return !bytes->empty() && (*bytes)[0] == kMsxProgramMark
               ? basic::dialectName(basic::Dialect::kMsxBasic)
               : "";
}

enum class Listed { kAsStored, kWhole, kWithProblems, kRefused };

// With --basic, a tokenised program's bytes become its listing, each of its
// problems reported; an F-BASIC one is refused, and so is (for cat, which
// names the file) one that is no program but for --dialect.
Listed listBasic(Volume& volume, const FileEntry& file, const Options& options, bool named,
                 std::vector<std::uint8_t>* bytes) {
    const char* found = basicDialectOf(volume, file, bytes);
    const char* name =
        options.dialect != nullptr && (*found != '\0' || named) ? options.dialect : found;
    basic::Dialect dialect;
    if (!basic::dialectFromName(name, &dialect)) {
        if (*name != '\0') {
            reportProblem(kProgram, file.path.c_str(),
                          std::string("no keyword table for ") + name + " programs");
            return Listed::kRefused;
        }
        if (named && !(options.text && file.isText)) {
            reportProblem(kProgram, file.path.c_str(),
                          "is no tokenised BASIC program (--dialect lists it as one)");
            return Listed::kRefused;
        }
        return Listed::kAsStored;
    }
    std::vector<basic::ListingProblem> problems;
    const std::string listing = basic::listProgram(dialect, *bytes, &problems);
    bytes->assign(listing.begin(), listing.end());
    // A file whose size is its sectors' holds the rest of its last sector
    // after the program: that is no damage.
    const bool sizedBySectors = std::strcmp(file.sizeRule, "used-sectors") == 0;
    bool whole = true;
    for (const basic::ListingProblem& problem : problems) {
        if (sizedBySectors && std::strcmp(problem.code, "after-end") == 0) {
            continue;
        }
        reportProblem(kProgram, file.path.c_str(), problem.message);
        whole = false;
    }
    return whole ? Listed::kWhole : Listed::kWithProblems;
}

void printFileLine(const FileEntry& file, bool longFormat, const char* basicDialect) {
    std::string line = file.type;
    line.resize(std::max<std::size_t>(line.size(), 4), ' ');
    if (longFormat) {
        const std::string attributes = file.attributes.empty() ? "-" : joined(file.attributes, ",");
        const std::string date = file.hasDate ? dateText(file, ' ').substr(0, 16) : "-";
        const std::string addresses =
            file.load >= 0 ? addressText(file.load) + " " + addressText(file.exec) : "-";
        char text[256];
        std::snprintf(text, sizeof text,
                      " %-16s %10" PRId64 "  %-16s  %-13s  %5" PRId64 " %5zu  %-15s %-9s  ",
                      attributes.c_str(), file.size, date.c_str(), addresses.c_str(),
                      file.firstCluster, file.sectors.size(), file.sizeRule,
                      *basicDialect == '\0' ? "-" : basicDialect);
        line += text;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, " %10" PRId64 "  ", file.size);
        line += text;
    }
    line += file.path;
    if (file.isDamaged()) {
        line += "  damaged";
    }
    std::printf("%s\n", line.c_str());
}

json fileJson(const FileEntry& file, const char* basicDialect) {
    json damaged = json::array();
    for (const fs::SectorDamage& damage : file.damaged) {
        damaged.push_back({{"c", damage.address.c},
                           {"h", damage.address.h},
                           {"r", damage.address.r},
                           {"n", damage.address.n},
                           {"reason", damage.reason}});
    }
    json object = {{"path", file.path}, {"name_hex", file.nameHex}};
    if (!file.shortName.empty()) {
        object["short_name"] = file.shortName;
        object["long_name_hex"] = file.longNameHex;
    }
    object["type"] = file.type;
    object["attributes"] = file.attributes;
    object["size"] = file.size;
    object["size_rule"] = file.sizeRule;
    object["load"] = nullable(file.load);
    object["exec"] = nullable(file.exec);
    object["date"] = file.hasDate ? json(dateText(file, 'T')) : json(nullptr);
    object["first_cluster"] = nullable(file.firstCluster);
    if (*basicDialect != '\0') {
        object["basic"] = basicDialect;
    }
    object["sectors"] = file.sectors.size();
    object["damaged"] = damaged;
    return object;
}

// The volume's own findings: those that repeat a file's chain problem are
// left out, as each is named with its file (reportFileDamage).
std::vector<const Finding*> ownFindings(const Volume& volume) {
    std::set<std::pair<std::string, std::string>> ofFiles;
    for (const FileEntry& file : volume.files) {
        for (const fs::ChainProblem& problem : file.problems) {
            ofFiles.emplace(problem.code, file.path + ": " + problem.message);
        }
    }
    std::vector<const Finding*> own;
    for (const Finding& finding : volume.findings) {
        if (ofFiles.count({finding.code, finding.message}) == 0) {
            own.push_back(&finding);
        }
    }
    return own;
}

// Whether none of the volume's own findings is an error: a warning (an odd
// entry, FAT copies that differ) leaves every file whole, while an error
// means a directory or table could not be read whole.
bool volumeIsWhole(const std::vector<const Finding*>& own) {
    for (const Finding* finding : own) {
        if (finding->severity == Severity::kError) {
            return false;
        }
    }
    return true;
}

// The volume's own findings on stderr; true when none of them is an error.
bool reportFindings(const Volume& volume, const Options& options) {
    const std::vector<const Finding*> own = ownFindings(volume);
    for (const Finding* finding : own) {
        reportProblem(kProgram, options.image, diskText(options.disk) + finding->message);
    }
    return volumeIsWhole(own);
}

// What a file's reading left out or may have got wrong, on stderr: "FILE:
// 2 of 12 sectors unreadable: C3 H0 R4 (data CRC error), C3 H0 R5
// (missing)", the sectors read whose bytes are in doubt, and each problem
// of its chain. True when nothing was.
bool reportFileDamage(const FileEntry& file) {
    // Most files have nothing to say: no list of their sectors is made.
    if (file.damaged.empty() && file.problems.empty()) {
        return true;
    }
    const std::string name = file.path;
    for (const std::string& sectors :
         {damageList(file, &fs::SectorDamage::unread, "unreadable"),
          damageList(file, &fs::SectorDamage::doubtful, "read but doubtful")}) {
        if (!sectors.empty()) {
            reportProblem(kProgram, name.c_str(), sectors);
        }
    }
    for (const fs::ChainProblem& problem : file.problems) {
        reportProblem(kProgram, name.c_str(), std::string(problem.code) + ": " + problem.message);
    }
    return !file.isDamaged();
}

// With --json, the line of an image, or of its disk when disk is 0 or
// more, that has nothing to list.
void printRefusalLine(const char* path, const Options& options, const Refusal& refusal,
                      std::int32_t disk) {
    if (!options.json) {
        return;
    }
    json document = {{"schema", kJsonSchema}};
    addPath(document, path);
    if (disk >= 0) {
        document["disk"] = disk;
    }
    document["error"] = errorJson(refusal.code, refusal.reason);
    printJsonLine(document);
}

// The listing of options.disk of the open image.
int listDisk(D88Image& image, const Options& options, std::vector<bool>* patternsFound) {
    Volume volume;
    Refusal refusal;
    if (!readVolume(image, options, &volume, &refusal)) {
        report(options.image, refusal);
        printRefusalLine(options.image, options, refusal, options.disk);
        return kExitFailed;
    }
    bool allFound = true;
    const std::vector<const FileEntry*> selected =
        selectFiles(volume, options, &allFound, patternsFound);
    // The boot program is listed first, with the whole disk.
    const FileEntry* boot =
        volume.bootProgram && options.patterns.empty() ? &volume.bootProgram->file : nullptr;
    bool whole = boot == nullptr || !boot->isDamaged();
    for (const FileEntry* file : selected) {
        whole = whole && !file->isDamaged();
    }
    if (options.json) {
        json files = json::array();
        for (const FileEntry* file : selected) {
            files.push_back(fileJson(*file, basicDialectOf(volume, *file, nullptr)));
        }
        json findings = json::array();
        for (const Finding& finding : volume.findings) {
            findings.push_back(findingJson(finding));
        }
        json document = {{"schema", kJsonSchema}};
        addPath(document, options.image);
        document["disk"] = options.disk;
        document["filesystem"] = {{"name", volume.family},
                                  {"variant", volume.variant},
                                  {"cluster_size", volume.clusterSize},
                                  {"clusters", volume.clusters},
                                  {"free_clusters", volume.freeClusters}};
        document["files"] = files;
        document["findings"] = findings;
        document["boot"] = nullptr;
        if (boot != nullptr) {
            document["boot"] = fileJson(*boot, "");
            document["boot"]["name"] = volume.bootProgram->name;
            document["boot"]["start_sector"] = volume.bootProgram->startSector;
        }
        const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
        std::printf("%s\n", text.c_str());
        whole = whole && volumeIsWhole(ownFindings(volume));
    } else {
        std::int64_t bytes = 0;
        std::int64_t count = 0;
        if (boot != nullptr) {
            printFileLine(*boot, options.longFormat, "");
        }
        for (const FileEntry* file : selected) {
            printFileLine(*file, options.longFormat,
                          options.longFormat ? basicDialectOf(volume, *file, nullptr) : "");
            if (!file->isDirectory) {
                bytes += file->size;
                ++count;
            }
        }
        std::printf("%s, %s, %s free\n", counted(count, "file", "files").c_str(),
                    counted(bytes, "byte", "bytes").c_str(),
                    counted(volume.freeClusters, "cluster", "clusters").c_str());
        whole = reportFindings(volume, options) && whole;
        if (boot != nullptr) {
            reportFileDamage(*boot);
        }
        for (const FileEntry* file : selected) {
            reportFileDamage(*file);
        }
    }
    if (!allFound) {
        return kExitFailed;
    }
    return whole ? kExitWhole : kExitIncomplete;
}

// With -d all, whether each pattern selects something on some disk: one
// that selects nothing on any is reported.
bool reportPatternsNotFound(const Options& options, const std::vector<bool>& patternsFound) {
    bool allFound = true;
    for (std::size_t i = 0; i < patternsFound.size(); ++i) {
        if (!patternsFound[i]) {
            reportProblem(kProgram, options.patterns[i].c_str(), "not found on any disk");
            allFound = false;
        }
    }
    return allFound;
}

int listFiles(const Options& options) {
    D88Image image;
    Refusal refusal;
    DiskRange range;
    if (!openImage(image, options.image, &refusal) ||
        !chooseDisks(image, options.image, options, options.allDisks, &range, &refusal)) {
        printRefusalLine(options.image, options, refusal, -1);
        return kExitFailed;
    }
    noteOtherDisks(image, options);
    std::vector<bool> patternsFound(options.patterns.size(), false);
    int status = kExitWhole;
    for (std::int32_t disk = range.first; disk <= range.last; ++disk) {
        Options one = options;
        one.disk = disk;
        if (range.every && !options.json) {
            std::printf("%sdisk %d:\n", disk == range.first ? "" : "\n", static_cast<int>(disk));
        }
        status = worseStatus(status, listDisk(image, one, range.every ? &patternsFound : nullptr));
        if (image.hadReadError() || range.endsAfter(image, disk)) {
            break;
        }
    }
    if (range.every && !reportPatternsNotFound(options, patternsFound)) {
        status = kExitFailed;
    }
    return status;
}

// The bytes a file is written with: as stored, or as text with --text.
bool fileBytes(Volume& volume, const FileEntry& file, const Options& options,
               std::vector<std::uint8_t>* bytes) {
    if (!fs::readFile(volume, file, bytes)) {
        return false;
    }
    if (options.text && fs::isTakenAsText(volume, file)) {
        const std::string text =
            fs::textOfFile(*bytes, volume.text.charset, volume.text.carriageReturns);
        bytes->assign(text.begin(), text.end());
    }
    return true;
}

int catFile(const Options& options) {
    D88Image image;
    Volume volume;
    if (!openVolume(image, options, &volume)) {
        return kExitFailed;
    }
    // As ls and get do: a directory that could not be read whole is
    // damage even when the file wanted was found in what could be read.
    const bool volumeWhole = reportFindings(volume, options);
    // Names match without regard to case, as patterns do; of two that
    // differ only in case (Hu-BASIC keeps case), the one typed exactly wins,
    // else the first on the disk, as mtools takes the first.
    const std::string& wanted = options.patterns[0];
    const FileEntry* found = nullptr;
    for (const FileEntry& file : volume.files) {
        if (file.path == wanted) {
            found = &file;
            break;
        }
        if (found == nullptr && sameNameIgnoringCase(file.path, wanted)) {
            found = &file;
        }
    }
    if (found == nullptr) {
        reportProblem(kProgram, wanted.c_str(),
                      "not found on disk " + std::to_string(options.disk));
        return kExitFailed;
    }
    const FileEntry& file = *found;
    if (file.isDirectory) {
        reportProblem(kProgram, wanted.c_str(), "is a directory");
        return kExitFailed;
    }
    std::vector<std::uint8_t> bytes;
    if (!fileBytes(volume, file, options, &bytes)) {
        reportProblem(kProgram, options.image, readErrorText(image));
        return kExitFailed;
    }
    const Listed listed =
        options.basic ? listBasic(volume, file, options, true, &bytes) : Listed::kAsStored;
    if (listed == Listed::kRefused) {
        return kExitFailed;
    }
    noteStdoutResult(std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size());
    return reportFileDamage(file) && volumeWhole && listed != Listed::kWithProblems
               ? kExitWhole
               : kExitIncomplete;
}

// The longest file name a host takes, in bytes.
constexpr std::size_t kHostNameMax = NAME_MAX;
// An extension up to this long (with its dot) stays at the end of a name cut
// to fit, so that the file keeps its type.
constexpr std::size_t kKeptExtension = 16;

// FNV-1a: a short mark of a whole name, for the shortened form of it.
std::uint32_t nameHash(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const char character : name) {
        hash = (hash ^ static_cast<std::uint8_t>(character)) * 16777619u;
    }
    return hash;
}

// A name too long for the host as PREFIX~HASH.EXT + suffix within
// kHostNameMax: the prefix cut at a UTF-8 character boundary, the hash of
// the whole name keeping two long names of one prefix apart.
std::string shortenedName(const std::string& name, const std::string& suffix) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "~%08" PRIx32, nameHash(name));
    const std::size_t dot = name.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtension
            ? name.substr(dot)
            : "";
    const std::size_t room = kHostNameMax - std::strlen(hash) - extension.size() - suffix.size();
    std::size_t cut = std::min(room, name.size() - extension.size());
    while (cut > 0 && (static_cast<std::uint8_t>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut) + hash + extension + suffix;
}

// Writing the selected files under one directory, their names made safe and
// kept apart.
class Extraction {
public:
    using Directory = DirectoryWriter::Directory;

    // Where a file goes: a directory of the writer and a name in it.
    struct Place {
        Directory directory = DirectoryWriter::kNone;
        std::string name;
    };

    // Everything goes below top: the writer's own directory, or one made in it.
    Extraction(const Options& chosen, DirectoryWriter& output,
               Directory top = DirectoryWriter::kRoot)
        : options(chosen), writer(output), topDirectory(top) {}

    // The place of an entry, the directories above it made first; a
    // directory entry is made too. False when one of them can't be: that
    // was reported when it failed.
    bool placeOf(const FileEntry& file, Place* place) {
        Directory parent = topDirectory;
        std::string key;
        for (std::size_t i = 0; i + 1 < file.hostPath.size(); ++i) {
            key += "/" + file.hostPath[i];
            parent = directoryOf(parent, key, file.hostPath[i], nullptr);
            if (parent == DirectoryWriter::kNone) {
                return false;
            }
            // A directory of no entry of its own (a CP/M user area) that an
            // earlier file pushed aside is named with the first file in it.
            MadeDirectory& made = directories[key];
            if (!made.renameReported && made.place.name != file.hostPath[i]) {
                made.renameReported = true;
                reportProblem(kProgram, file.path.c_str(),
                              "written in " + shownPath(made.place) +
                                  ": an earlier file took the name of its directory");
            }
        }
        key += "/" + file.hostPath.back();
        if (file.isDirectory) {
            if (directoryOf(parent, key, file.hostPath.back(), &file) == DirectoryWriter::kNone) {
                return false;
            }
            *place = directories[key].place;
            return true;
        }
        *place = {parent, uniqueName(parent, file.hostPath.back(), &file)};
        return true;
    }

    std::string shownPath(const Place& place) const {
        return writer.shownPath(place.directory, place.name);
    }

    // Keeps the entry's date for its file or directory.
    void keepTime(const Place& place, const FileEntry& file) {
        if (options.times && file.hasDate) {
            times.push_back({place, file.date});
        }
    }

    // Directories last and deepest first: writing a file into a directory
    // changes its time.
    bool setTimes() {
        bool ok = true;
        // Files copied together mostly share a date, and working one out
        // costs more than setting it: each is worked out once in a row.
        const fs::Timestamp* previous = nullptr;
        std::time_t when = 0;
        for (auto it = times.rbegin(); it != times.rend(); ++it) {
            const fs::Timestamp& date = it->second;
            if (previous == nullptr ||
                std::tie(date.year, date.month, date.day, date.hour, date.minute, date.second) !=
                    std::tie(previous->year, previous->month, previous->day, previous->hour,
                             previous->minute, previous->second)) {
                std::tm local = {};
                local.tm_year = date.year - 1900;
                local.tm_mon = date.month - 1;
                local.tm_mday = date.day;
                local.tm_hour = date.hour;
                local.tm_min = date.minute;
                local.tm_sec = date.second;
                local.tm_isdst = -1;
                when = std::mktime(&local);
                previous = &date;
            }
            if (!writer.setTime(it->first.directory, it->first.name, when)) {
                reportProblem(kProgram, shownPath(it->first).c_str(),
                              "can't set its time: " + writer.reason());
                ok = false;
            }
        }
        return ok;
    }

private:
    // The directory of key (the host path from the top), made in parent
    // the first time it is wanted; kNone ever after when it can't be.
    Directory directoryOf(Directory parent, const std::string& key, const std::string& name,
                          const FileEntry* entry) {
        auto known = directories.find(key);
        if (known == directories.end()) {
            MadeDirectory directory;
            directory.place = {parent, uniqueName(parent, name, entry)};
            directory.renameReported = entry != nullptr;
            directory.directory =
                writer.makeDirectory(parent, directory.place.name, &directory.created);
            if (directory.directory == DirectoryWriter::kNone) {
                reportProblem(kProgram, shownPath(directory.place).c_str(), writer.reason());
            }
            known = directories.emplace(key, directory).first;
        }
        const MadeDirectory& directory = known->second;
        // With --keep, a directory that was there keeps its time too.
        if (entry != nullptr && directory.directory != DirectoryWriter::kNone &&
            (directory.created || !options.keep)) {
            keepTime(directory.place, *entry);
        }
        return directory.directory;
    }

    // NAME, or NAME~1, NAME~2 ... when an earlier entry took it, each name
    // going on from the last number it was given; cut to fit the host
    // when too long.
    std::string uniqueName(Directory directory, const std::string& name, const FileEntry* file) {
        // Most names come once: only a name met again is counted, its count
        // starting where the name itself was taken.
        if (name.size() <= kHostNameMax && taken.insert({directory, name}).second) {
            return name;
        }
        std::int32_t& next = nextSuffix[{directory, name}];
        std::string chosen;
        bool shortened = false;
        for (;; ++next) {
            const std::string suffix = next == 0 ? "" : "~" + std::to_string(next);
            shortened = name.size() + suffix.size() > kHostNameMax;
            chosen = shortened ? shortenedName(name, suffix) : name + suffix;
            if (taken.insert({directory, chosen}).second) {
                break;
            }
        }
        const bool renamed = next > 0;
        ++next;
        if (file != nullptr && (shortened || renamed)) {
            const char* why = !shortened ? "an earlier file took its name"
                              : renamed  ? "its name is too long for the host, and an earlier "
                                           "file took the shortened one"
                                         : "its name is too long for the host";
            reportProblem(kProgram, file->path.c_str(),
                          "written as " + writer.shownPath(directory, chosen) + ": " + why);
        }
        return chosen;
    }

    const Options& options;
    DirectoryWriter& writer;
    Directory topDirectory;
    // Hashed, not ordered: a name is only ever looked up, once a file.
    struct PlaceHash {
        std::size_t operator()(const std::pair<Directory, std::string>& place) const {
            return std::hash<std::string>()(place.second) ^ static_cast<std::size_t>(place.first);
        }
    };
    std::unordered_set<std::pair<Directory, std::string>, PlaceHash> taken;
    std::map<std::pair<Directory, std::string>, std::int32_t> nextSuffix;
    struct MadeDirectory {
        Directory directory = DirectoryWriter::kNone;
        Place place;
        bool created = false;
        // An entry's own rename is reported as it is made.
        bool renameReported = false;
    };

    std::map<std::string, MadeDirectory> directories;
    std::vector<std::pair<Place, fs::Timestamp>> times;
};

enum class Written { kWhole, kKept, kFailed };

// Writes a file at its place, or leaves what is there with --keep; every
// refusal and failure reported.
Written writeFileTo(DirectoryWriter& writer, const Extraction::Place& place, Volume& volume,
                    const FileEntry& file, const Options& options, std::vector<std::uint8_t>* bytes,
                    bool* readFailed, bool* listedWhole) {
    OutputFile output;
    const DirectoryWriter::Start start =
        writer.create(place.directory, place.name, options.keep, &output);
    if (start != DirectoryWriter::Start::kOpen) {
        reportProblem(kProgram, writer.shownPath(place.directory, place.name).c_str(),
                      writer.reason());
        return start == DirectoryWriter::Start::kKept ? Written::kKept : Written::kFailed;
    }
    if (!fileBytes(volume, file, options, bytes)) {
        *readFailed = true;
        return Written::kFailed;
    }
    const Listed listed =
        options.basic ? listBasic(volume, file, options, false, bytes) : Listed::kAsStored;
    if (listed == Listed::kRefused) {
        return Written::kFailed;
    }
    *listedWhole = listed != Listed::kWithProblems;
    if (!output.write(bytes->data(), bytes->size()) || !output.commit()) {
        reportProblem(kProgram, writer.shownPath(place.directory, place.name).c_str(),
                      output.reason());
        return Written::kFailed;
    }
    return Written::kWhole;
}

// Opens DIR, following a link the user named as tar -C does, and makes it
// when it is missing, but not its parents: a mistyped parent is more likely
// than a wish for a tree. False after reporting why it can't be had.
bool openOutputDirectory(DirectoryWriter& writer, const std::string& path,
                         const std::string& shownAs) {
    bool opened = writer.open(path, shownAs);
    int error = errno;
    if (!opened && error == ENOENT) {
        if (::mkdir(path.c_str(), 0777) == 0) {
            opened = writer.open(path, shownAs);
            error = errno;
        } else if (errno != EEXIST) {
            error = errno;
        }
        // EEXIST: a link to nothing stands there, which is not replaced; the
        // open's ENOENT is the reason shown.
    }
    if (!opened) {
        reportProblem(kProgram, path.c_str(),
                      error == ENOTDIR ? "is not a directory" : std::strerror(error));
    }
    return opened;
}

// get's DIR, opened (and made) only once a disk has files to write, so
// that a get which selects nothing leaves no directory behind.
class OutputDirectory {
public:
    explicit OutputDirectory(const Options& chosen) : options(chosen) {}

    // The writer, DIR opened; null after reporting why it can't be.
    DirectoryWriter* writer() {
        if (!tried) {
            tried = true;
            // Files written into the current directory are named as the
            // user would type them there, without "./".
            const std::string shownAs =
                options.outputDirectory == "." ? "" : options.outputDirectory;
            opened = openOutputDirectory(directory, options.outputDirectory, shownAs);
            // By its device and inode: a link or another name of it below
            // the directory is the same image.
            struct stat imageStatus;
            if (opened && ::stat(options.image, &imageStatus) == 0) {
                directory.protect(imageStatus, "is the image being read; not replaced");
            }
            installOutputSignalHandling();
        }
        return opened ? &directory : nullptr;
    }

private:
    const Options& options;
    DirectoryWriter directory;
    bool tried = false;
    bool opened = false;
};

// Writes the selected files of options.disk of the open image; with -d all
// into disk-N, made in the writer's directory when the disk has files to
// write.
int getDisk(D88Image& image, const Options& options, OutputDirectory& output,
            std::vector<bool>* patternsFound) {
    Volume volume;
    Refusal refusal;
    if (!readVolume(image, options, &volume, &refusal)) {
        report(options.image, refusal);
        return kExitFailed;
    }
    bool allFound = true;
    std::vector<const FileEntry*> selected;
    if (!options.boot) {
        selected = selectFiles(volume, options, &allFound, patternsFound);
    } else if (volume.bootProgram) {
        selected.push_back(&volume.bootProgram->file);
    } else {
        reportProblem(kProgram, options.image, diskText(options.disk) + "no boot program");
        return kExitFailed;
    }
    // Nothing to write: DIR is not made for it, though what the volume
    // lacks may be why.
    if (selected.empty() && !allFound) {
        reportFindings(volume, options);
        return kExitFailed;
    }
    DirectoryWriter* opened = output.writer();
    if (opened == nullptr) {
        return kExitFailed;
    }
    DirectoryWriter& writer = *opened;
    Extraction::Directory top = DirectoryWriter::kRoot;
    if (options.allDisks && !selected.empty()) {
        const std::string name = "disk-" + std::to_string(options.disk);
        bool made = false;
        top = writer.makeDirectory(DirectoryWriter::kRoot, name, &made);
        if (top == DirectoryWriter::kNone) {
            reportProblem(kProgram, writer.shownPath(DirectoryWriter::kRoot, name).c_str(),
                          writer.reason());
            return kExitFailed;
        }
    }
    Extraction extraction(options, writer, top);
    bool written = true;
    bool whole = reportFindings(volume, options);
    std::vector<std::uint8_t> bytes;
    for (const FileEntry* file : selected) {
        Extraction::Place place;
        if (!extraction.placeOf(*file, &place)) {
            written = false;
            continue;
        }
        if (!file->isDirectory) {
            bool readFailed = false;
            bool listedWhole = true;
            const Written result = writeFileTo(writer, place, volume, *file, options, &bytes,
                                               &readFailed, &listedWhole);
            if (readFailed) {
                reportProblem(kProgram, options.image, readErrorText(image));
                return kExitFailed;
            }
            if (result != Written::kWhole) {
                written = written && result == Written::kKept;
                continue;
            }
            extraction.keepTime(place, *file);
            whole = whole && listedWhole;
        }
        whole = reportFileDamage(*file) && whole;
    }
    written = extraction.setTimes() && written;
    if (!written || !allFound) {
        return kExitFailed;
    }
    return whole ? kExitWhole : kExitIncomplete;
}

int getFiles(const Options& options) {
    // Static, so that its window is zeros from the loader, not from a memset
    // of 32 KB at every run.
    static D88Image image;
    Refusal refusal;
    DiskRange range;
    if (!openImage(image, options.image, &refusal) ||
        !chooseDisks(image, options.image, options, options.allDisks, &range, &refusal)) {
        return kExitFailed;
    }
    noteOtherDisks(image, options);
    OutputDirectory output(options);
    std::vector<bool> patternsFound(options.patterns.size(), false);
    int status = kExitWhole;
    for (std::int32_t disk = range.first; disk <= range.last; ++disk) {
        Options one = options;
        one.disk = disk;
        status = worseStatus(status,
                             getDisk(image, one, output, range.every ? &patternsFound : nullptr));
        if (image.hadReadError() || range.endsAfter(image, disk)) {
            break;
        }
    }
    if (range.every && !reportPatternsNotFound(options, patternsFound)) {
        status = kExitFailed;
    }
    return status;
}

int checkStatus(const std::vector<Finding>& findings) {
    int status = kExitWhole;
    for (const Finding& finding : findings) {
        if (finding.severity == Severity::kError) {
            return kExitIncomplete;
        }
        if (finding.severity == Severity::kWarning) {
            status = kExitWarnings;
        }
    }
    return status;
}

// What one image's check comes to, for the summary of several.
struct CheckResult {
    int status = kExitWhole;
    bool fileSystem = false;  // some disk has one
};

// One image's check: every disk's (or that of -d N) findings printed, a
// disk without a file system an info finding unless --fs named one.
CheckResult checkImageFiles(const char* path, const Options& options, bool withPath) {
    CheckResult result;
    D88Image image;
    Refusal refusal;
    DiskRange range;
    json document = {{"schema", kCheckJsonSchema}};
    addPath(document, path);
    if (!openImage(image, path, &refusal) ||
        !chooseDisks(image, path, options, !options.diskGiven || options.allDisks, &range,
                     &refusal)) {
        if (options.json) {
            document["error"] = errorJson(refusal.code, refusal.reason);
            printJsonLine(document);
        }
        result.status = kExitFailed;
        return result;
    }
    std::vector<Finding> findings;
    json disks = json::array();
    // The first failure, for the document's "error": a read error ends the
    // check, a disk that is not of the family --fs names does not.
    bool failed = false;
    Refusal failure;
    for (std::int32_t disk = range.first; disk <= range.last; ++disk) {
        Options one = options;
        one.disk = disk;
        Volume volume;
        bool read = readVolume(image, one, &volume, &refusal);
        if (read) {
            for (Finding& finding : fs::checkVolume(volume)) {
                finding.disk = disk;
                findings.push_back(finding);
            }
            if (image.hadReadError()) {
                refusal = {kErrorReadError, -1, readErrorText(image)};
                read = false;
            }
        }
        const bool noFileSystem = !read && refusal.code == kErrorNoFileSystem;
        if (!read && (!noFileSystem || options.family != nullptr)) {
            report(path, refusal);
            if (!failed) {
                failure = refusal;
            }
            failed = true;
        }
        if (!read && !noFileSystem) {
            break;
        }
        disks.push_back(
            {{"index", disk}, {"filesystem", fileSystemJson(read ? &volume : nullptr)}});
        result.fileSystem = result.fileSystem || read;
        if (noFileSystem && options.family == nullptr) {
            Finding none;
            none.severity = Severity::kInfo;
            none.code = kErrorNoFileSystem;
            none.disk = disk;
            none.message = refusal.reason;
            findings.push_back(none);
        }
        if (range.endsAfter(image, disk)) {
            break;
        }
    }
    if (options.json) {
        document["disks"] = disks;
        json all = json::array();
        for (const Finding& finding : findings) {
            all.push_back(findingJson(finding));
        }
        document["findings"] = all;
        if (failed) {
            document["error"] = errorJson(
                refusal.code, (refusal.disk >= 0 ? diskText(refusal.disk) : "") + refusal.reason);
        }
        printJsonLine(document);
    } else {
        const std::string prefix = withPath ? printableText(path) + ": " : "";
        for (const Finding& finding : findings) {
            const std::string place = findingPlace(finding, true);
            std::printf("%s%s %s%s%s: %s\n", prefix.c_str(), severityName(finding.severity),
                        finding.code, place.empty() ? "" : " ", place.c_str(),
                        finding.message.c_str());
        }
    }
    result.status = failed ? kExitFailed : checkStatus(findings);
    return result;
}

// The worst of the images' statuses: could not check, errors, warnings;
// with several images, a summary line of them on stderr.
int checkImages(const Options& options) {
    const bool several = options.images.size() > 1;
    int worst = kExitWhole;
    std::int64_t withErrors = 0;
    std::int64_t withWarnings = 0;
    std::int64_t withoutFileSystem = 0;
    std::int64_t notRead = 0;
    for (const char* path : options.images) {
        const CheckResult result = checkImageFiles(path, options, several);
        worst = worseStatus(worst, result.status);
        withErrors += result.status == kExitIncomplete ? 1 : 0;
        withWarnings += result.status == kExitWarnings ? 1 : 0;
        notRead += result.status == kExitFailed ? 1 : 0;
        withoutFileSystem += result.status != kExitFailed && !result.fileSystem ? 1 : 0;
    }
    if (several) {
        flushStdout();
        std::fprintf(stderr,
                     "%zu images, %" PRId64 " with errors, %" PRId64 " with warnings, %" PRId64
                     " without a file system, %" PRId64 " not read\n",
                     options.images.size(), withErrors, withWarnings, withoutFileSystem, notRead);
    }
    return worst;
}

// put, rm, mkdir, mv and mkfs: the verbs that change a disk, each one
// transaction of support/disk_change (or, for mkfs, a new image through the
// safe writer).
enum class WriteVerb { kPut, kRemove, kMakeDirectory, kMove, kMakeFileSystem, kBoot };

struct WriteOptions {
    WriteVerb verb = WriteVerb::kPut;
    DiskChangeTarget target;
    std::string to;
    const char* as = nullptr;
    std::string type;
    std::int64_t load = -1;
    std::int64_t exec = -1;
    bool ascii = false;
    std::int32_t user = -1;
    bool replace = false;
    bool readOnly = false;
    bool protectedFile = false;
    bool recursive = false;
    std::string media;
    const char* geometry = nullptr;
    std::string diskName;
    std::string label;
    std::vector<std::string> operands;
};

// CP/M 2.2's last user area.
constexpr long kLastCpmUser = 15;

bool isWriteVerb(const std::string& verb) {
    return verb == "put" || verb == "rm" || verb == "mkdir" || verb == "mv" || verb == "mkfs" ||
           verb == "boot";
}

bool parseAddress(const char* text, std::int64_t* address) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 0xFFFF) {
        return false;
    }
    *address = value;
    return true;
}

bool knownFamily(const char* name) {
    for (const fs::Family& family : fs::families()) {
        if (std::strcmp(family.name, name) == 0) {
            return true;
        }
    }
    return false;
}

int parseWriteOptions(int argc, char** argv, WriteOptions* options) {
    enum {
        kFs = 256,
        kTo,
        kAs,
        kType,
        kLoad,
        kExec,
        kAscii,
        kReplace,
        kIgnoreWriteProtect,
        kMedia,
        kLabel,
        kReadOnly,
        kProtected,
        kCpmFormat,
        kUser
    };
    static const option kLongOptions[] = {
        {"disk", required_argument, nullptr, 'd'},
        {"fs", required_argument, nullptr, kFs},
        {"to", required_argument, nullptr, kTo},
        {"as", required_argument, nullptr, kAs},
        {"type", required_argument, nullptr, kType},
        {"load", required_argument, nullptr, kLoad},
        {"exec", required_argument, nullptr, kExec},
        {"ascii", no_argument, nullptr, kAscii},
        {"replace", no_argument, nullptr, kReplace},
        {"read-only", no_argument, nullptr, kReadOnly},
        {"protected", no_argument, nullptr, kProtected},
        {"recursive", no_argument, nullptr, 'r'},
        {"ignore-write-protect", no_argument, nullptr, kIgnoreWriteProtect},
        {"media", required_argument, nullptr, kMedia},
        {"geometry", required_argument, nullptr, 'g'},
        {"name", required_argument, nullptr, 'n'},
        {"label", required_argument, nullptr, kLabel},
        {"cpm-format", required_argument, nullptr, kCpmFormat},
        {"user", required_argument, nullptr, kUser},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    const std::string verb = argv[1];
    options->verb = verb == "put"     ? WriteVerb::kPut
                    : verb == "rm"    ? WriteVerb::kRemove
                    : verb == "mkdir" ? WriteVerb::kMakeDirectory
                    : verb == "mv"    ? WriteVerb::kMove
                    : verb == "boot"  ? WriteVerb::kBoot
                                      : WriteVerb::kMakeFileSystem;
    argc -= 1;
    argv += 1;
    opterr = 0;
    optind = 1;
    const bool putting = options->verb == WriteVerb::kPut;
    const bool making = options->verb == WriteVerb::kMakeFileSystem;
    const bool booting = options->verb == WriteVerb::kBoot;
    for (;;) {
        const int option = getopt_long(argc, argv, ":d:rg:n:h", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        const bool putOnly = option == kTo || option == kAs || option == kType || option == kLoad ||
                             option == kExec || option == kAscii || option == kReplace ||
                             option == kReadOnly || option == kProtected || option == kUser;
        const bool mkfsOnly =
            option == kMedia || option == 'g' || option == 'n' || option == kLabel;
        const bool bootToo = option == kAs || option == kLoad || option == kExec;
        if ((putOnly && !putting && !(booting && bootToo)) || (mkfsOnly && !making) ||
            (option == 'r' && verb != "rm") ||
            (making && (option == 'd' || option == kIgnoreWriteProtect))) {
            return usageError(kProgram, std::string(argv[optind - 1]) + " is no option of " + verb);
        }
        switch (option) {
            case 'd':
                if (!parseDiskIndex(optarg, &options->target.disk)) {
                    return usageError(kProgram, std::string("not a disk number: '") + optarg + "'");
                }
                break;
            case kFs:
                if (!knownFamily(optarg)) {
                    return usageError(kProgram, std::string("unknown file system '") + optarg +
                                                    "' (" + fs::familyNames() + ")");
                }
                options->target.family = optarg;
                break;
            case kTo:
                options->to = optarg;
                break;
            case kAs:
                options->as = optarg;
                break;
            case kType:
                options->type = optarg;
                break;
            case kLoad:
            case kExec:
                if (!parseAddress(optarg, option == kLoad ? &options->load : &options->exec)) {
                    return usageError(
                        kProgram, std::string("not an address from 0 to 0xFFFF: '") + optarg + "'");
                }
                break;
            case kAscii:
                options->ascii = true;
                break;
            case kReplace:
                options->replace = true;
                break;
            case kReadOnly:
                options->readOnly = true;
                break;
            case kProtected:
                options->protectedFile = true;
                break;
            case 'r':
                options->recursive = true;
                break;
            case kIgnoreWriteProtect:
                options->target.ignoreWriteProtect = true;
                break;
            case kMedia:
                options->media = optarg;
                break;
            case 'g':
                options->geometry = optarg;
                break;
            case 'n':
                options->diskName = optarg;
                break;
            case kLabel:
                options->label = optarg;
                break;
            case kCpmFormat:
                options->target.cpmFormat = optarg;
                break;
            case kUser: {
                char* end = nullptr;
                const long user = std::strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || user < 0 || user > kLastCpmUser) {
                    return usageError(
                        kProgram, std::string("not a user area from 0 to 15: '") + optarg + "'");
                }
                options->user = static_cast<std::int32_t>(user);
                break;
            }
            case 'h':
                std::fputs(kUsage, stdout);
                return kExitWhole;
            default:
                return usageError(kProgram, optionProblem(option, argv,
                                                          optopt == 'd'   ? "a disk number"
                                                          : optopt == 'g' ? "a geometry"
                                                                          : "a value",
                                                          kLongOptions));
        }
    }
    options->operands.assign(argv + optind, argv + argc);
    const std::size_t count = options->operands.size();
    const std::string cpmProblem =
        cpmFormatProblem(options->target.family, options->target.cpmFormat);
    if (!cpmProblem.empty()) {
        return usageError(kProgram, cpmProblem);
    }
    if (making) {
        if (options->target.family == nullptr) {
            return usageError(kProgram, "mkfs needs --fs NAME");
        }
        if (count != 1) {
            return usageError(kProgram,
                              count == 0 ? "no output image given" : "mkfs writes one image");
        }
        return -1;
    }
    if (count < 1) {
        return usageError(kProgram, "no image given");
    }
    options->target.image = options->operands.front();
    options->operands.erase(options->operands.begin());
    const std::size_t wanted = options->verb == WriteVerb::kMove            ? 2
                               : options->verb == WriteVerb::kMakeDirectory ? 1
                                                                            : 0;
    if (wanted != 0 && options->operands.size() != wanted) {
        return usageError(kProgram, verb + (wanted == 1 ? " takes one directory"
                                                        : " takes an old and a new name"));
    }
    if (options->operands.empty()) {
        return usageError(kProgram, putting || booting ? "no file given" : "no pattern given");
    }
    if (booting && options->operands.size() != 1) {
        return usageError(kProgram, "boot writes one file");
    }
    if (booting && (options->load < 0 || options->exec < 0)) {
        return usageError(kProgram, "boot needs --load ADDR and --exec ADDR");
    }
    if (options->as != nullptr && options->operands.size() != 1) {
        return usageError(kProgram, "--as names a single file");
    }
    return -1;
}

std::string joinedPath(const std::string& directory, const std::string& name) {
    std::string trimmedDirectory = directory;
    while (!trimmedDirectory.empty() && trimmedDirectory.back() == '/') {
        trimmedDirectory.pop_back();
    }
    while (!trimmedDirectory.empty() && trimmedDirectory.front() == '/') {
        trimmedDirectory.erase(trimmedDirectory.begin());
    }
    return trimmedDirectory.empty() || name.empty() ? trimmedDirectory + name
                                                    : trimmedDirectory + "/" + name;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A host file to put: its bytes and its modification time in local time.
bool readHostFile(const std::string& path, fs::PutRequest* request) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        reportProblem(kProgram, path.c_str(),
                      descriptor >= 0 && error == 0 ? "not a regular file" : std::strerror(error));
        return false;
    }
    // Gathered in pieces of a small copy's size: sizing the bytes first
    // would fill them with zeros only to write them again.
    constexpr std::size_t kPiece = 4096;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    std::uint8_t piece[kPiece];
    request->data.clear();
    request->data.reserve(size);
    while (request->data.size() < size) {
        const ssize_t read =
            ::read(descriptor, piece, std::min(kPiece, size - request->data.size()));
        if (read <= 0) {
            const int error = errno;
            ::close(descriptor);
            reportProblem(kProgram, path.c_str(),
                          read == 0 ? "it got shorter" : std::strerror(error));
            return false;
        }
        request->data.insert(request->data.end(), piece, piece + read);
    }
    ::close(descriptor);
    std::tm local{};
    const std::time_t seconds = status.st_mtime;
    if (localtime_r(&seconds, &local) != nullptr) {
        request->date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
    }
    return true;
}

const FileEntry* findListed(const Volume& volume, const std::string& path) {
    for (const FileEntry& file : volume.files) {
        if (sameNameIgnoringCase(file.path, path)) {
            return &file;
        }
    }
    return nullptr;
}

// A CP/M file's path as the reader lists it, user 0 without "0:"; user, when
// not -1, the --user given.
std::string cpmListedPath(const std::string& path, std::int32_t user) {
    std::int32_t pathUser = 0;
    std::string name;
    std::string unused;
    fs::cpm::splitUser(path, &pathUser, &name, &unused);
    return fs::cpm::listedPath(user >= 0 ? user : pathUser, name);
}

// Opens the disk for a change, the one step every verb that changes a disk
// takes first.
bool openChange(const WriteOptions& options, DiskChange& change) {
    DiskChangeTarget target = options.target;
    // Only mv reads a file of the disk as it was: the moved file's bytes.
    target.readsFiles = options.verb == WriteVerb::kMove;
    std::string refusal;
    if (!change.open(target, &refusal)) {
        reportProblem(kProgram, options.target.image.c_str(), refusal);
        return false;
    }
    // Its family's writer would write where a FAT would be: there is none.
    if (change.volume().bootOnly && options.verb != WriteVerb::kBoot) {
        reportProblem(kProgram, options.target.image.c_str(),
                      "it holds only a boot program, no file system");
        return false;
    }
    return true;
}

int applyChange(const WriteOptions& options, DiskChange& change, const DiskOperation& operation) {
    std::string refusal;
    if (!change.apply(operation, &refusal)) {
        reportProblem(kProgram, options.target.image.c_str(), refusal);
        return kExitFailed;
    }
    return kExitWhole;
}

int changeImage(const WriteOptions& options, const DiskOperation& operation) {
    DiskChange change;
    if (!openChange(options, change)) {
        return kExitFailed;
    }
    return applyChange(options, change, operation);
}

// The options of put that only some families' disks take: given for
// another disk, one is refused rather than lost.
struct FamilyOption {
    const char* name;
    std::vector<std::string> families;
    const char* disks;  // the families as a refusal names them
    bool (*given)(const fs::PutRequest& request);
};

// Why the disk's family does not take an option of the request, "" when it
// takes them all.
std::string optionNotTaken(const fs::PutRequest& request, const std::string& family) {
    static const FamilyOption kFamilyOptions[] = {
        {"--type",
         {"f-basic", "hu-basic", "n88-basic"},
         "F-BASIC, Hu-BASIC and N88-BASIC",
         [](const fs::PutRequest& put) { return !put.type.empty(); }},
        {"--ascii", {"f-basic"}, "F-BASIC", [](const fs::PutRequest& put) { return put.ascii; }},
        {"--read-only",
         {"n88-basic", "hu-basic"},
         "N88-BASIC and Hu-BASIC",
         [](const fs::PutRequest& put) { return put.readOnly; }},
        {"--protected",
         {"n88-basic"},
         "N88-BASIC",
         [](const fs::PutRequest& put) { return put.protectedFile; }},
        {"--user", {"cpm"}, "CP/M", [](const fs::PutRequest& put) { return put.user >= 0; }},
    };
    for (const FamilyOption& option : kFamilyOptions) {
        if (option.given(request) && std::find(option.families.begin(), option.families.end(),
                                               family) == option.families.end()) {
            return std::string(option.name) + " is for " + option.disks +
                   " disks, and this one is " + family;
        }
    }
    return "";
}

int putFiles(const WriteOptions& options) {
    std::vector<fs::PutRequest> requests;
    bool allRead = true;
    for (const std::string& host : options.operands) {
        fs::PutRequest request;
        request.directory = joinedPath(options.to, "");
        request.name = options.as != nullptr ? options.as : baseName(host);
        request.replace = options.replace;
        request.type = options.type;
        request.load = options.load;
        request.exec = options.exec;
        request.ascii = options.ascii;
        request.readOnly = options.readOnly;
        request.protectedFile = options.protectedFile;
        request.user = options.user;
        allRead = readHostFile(host, &request) && allRead;
        requests.push_back(std::move(request));
    }
    if (!allRead) {
        return kExitFailed;
    }
    return changeImage(options, [&requests](const std::string& family, fs::DiskCopy& disk,
                                            ExpectedFiles* expected, std::string* refusal) {
        const fs::FamilyWriter* writer = fs::writerOf(family, refusal);
        if (writer == nullptr) {
            return false;
        }
        // Every request holds the same options.
        *refusal = optionNotTaken(requests.front(), family);
        if (!refusal->empty()) {
            return false;
        }
        if (writer->putAll != nullptr && !writer->putAll(disk, requests, refusal)) {
            return false;
        }
        for (const fs::PutRequest& request : requests) {
            if (writer->putAll == nullptr && !writer->put(disk, request, refusal)) {
                return false;
            }
            // F-BASIC frames a machine-code file given its addresses; CP/M
            // lists a file of another user area with its number.
            expected->present.push_back(
                {family == "cpm" ? cpmListedPath(request.name, request.user)
                                 : joinedPath(request.directory, request.name),
                 false,
                 family == "f-basic" ? fs::fbasic::contentOf(request) : std::vector<std::uint8_t>(),
                 family == "f-basic" ? nullptr : &request.data});
        }
        return true;
    });
}

// FILE as the disk's boot program, named by --as or by FILE without its
// extension: the record's extension is "Sys".
int writeBootProgram(const WriteOptions& options) {
    const std::string& host = options.operands[0];
    fs::PutRequest request;
    const std::string base = baseName(host);
    request.name = options.as != nullptr ? options.as : base.substr(0, base.rfind('.'));
    request.load = options.load;
    request.exec = options.exec;
    if (!readHostFile(host, &request)) {
        return kExitFailed;
    }
    return changeImage(options, [&request](const std::string& family, fs::DiskCopy& disk,
                                           ExpectedFiles* expected, std::string* refusal) {
        if (family != "hu-basic") {
            *refusal = "not a Hu-BASIC disk: it holds " + family;
            return false;
        }
        expected->bootProgram = request.data;
        return fs::hubasic::writeBootProgram(disk, request, refusal);
    });
}

int removeFiles(const WriteOptions& options) {
    DiskChange change;
    if (!openChange(options, change)) {
        return kExitFailed;
    }
    const Volume& volume = change.volume();
    std::vector<std::string> paths;
    // Looked up, not searched: a pattern that selects every file of a
    // large directory would otherwise cost the square of its files. The
    // volume outlives the set, which holds views of its paths.
    std::unordered_set<std::string_view> selected;
    selected.reserve(volume.files.size());
    for (const std::string& pattern : options.operands) {
        bool matched = false;
        for (const FileEntry& file : volume.files) {
            if (!patternMatches(pattern, file.path)) {
                continue;
            }
            matched = true;
            // What a directory that goes holds goes with it; a file two
            // patterns select goes once.
            bool inside = false;
            for (const std::string_view parent : pathAndParents(file.path)) {
                inside = inside || selected.count(parent) != 0;
            }
            if (!inside) {
                paths.push_back(file.path);
                selected.insert(file.path);
            }
        }
        if (!matched) {
            reportProblem(kProgram, pattern.c_str(),
                          "not found on disk " + std::to_string(options.target.disk));
            return kExitFailed;
        }
    }
    const bool recursive = options.recursive;
    return applyChange(options, change,
                       [&paths, recursive](const std::string& family, fs::DiskCopy& disk,
                                           ExpectedFiles* expected, std::string* refusal) {
                           const fs::FamilyWriter* writer = fs::writerOf(family, refusal);
                           if (writer == nullptr) {
                               return false;
                           }
                           if (writer->removeAll != nullptr &&
                               !writer->removeAll(disk, paths, recursive, refusal)) {
                               return false;
                           }
                           for (const std::string& path : paths) {
                               if (writer->removeAll == nullptr &&
                                   !writer->remove(disk, path, recursive, refusal)) {
                                   return false;
                               }
                               expected->absent.push_back(path);
                           }
                           return true;
                       });
}

int makeDirectory(const WriteOptions& options) {
    const std::string path = joinedPath(options.operands[0], "");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    fs::Timestamp date;
    if (localtime_r(&now, &local) != nullptr) {
        date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
    return changeImage(options, [&path, &date](const std::string& family, fs::DiskCopy& disk,
                                               ExpectedFiles* expected, std::string* refusal) {
        const fs::FamilyWriter* writer = fs::writerOf(family, refusal);
        if (writer == nullptr || !writer->makeDirectory(disk, path, date, refusal)) {
            return false;
        }
        expected->present.push_back({path, true, {}});
        return true;
    });
}

int moveFile(const WriteOptions& options) {
    DiskChange change;
    if (!openChange(options, change)) {
        return kExitFailed;
    }
    Volume& volume = change.volume();
    std::string from = joinedPath(options.operands[0], "");
    std::string to = joinedPath(options.operands[1], "");
    if (std::strcmp(volume.family, "cpm") == 0) {
        from = cpmListedPath(from, -1);
        to = cpmListedPath(to, -1);
    }
    const FileEntry* moved = findListed(volume, from);
    if (moved == nullptr) {
        reportProblem(kProgram, options.operands[0].c_str(),
                      "not found on disk " + std::to_string(options.target.disk));
        return kExitFailed;
    }
    const FileEntry* into = findListed(volume, to);
    ExpectedFiles::Present arrived;
    arrived.path = to.empty() || (into != nullptr && into->isDirectory)
                       ? joinedPath(to, baseName(moved->path))
                       : to;
    arrived.isDirectory = moved->isDirectory;
    if (!moved->isDirectory && !fs::readFile(volume, *moved, &arrived.bytes)) {
        reportProblem(kProgram, options.target.image.c_str(), readErrorText(change.reader()));
        return kExitFailed;
    }
    const std::string oldPath = moved->path;
    return applyChange(options, change,
                       [&](const std::string& family, fs::DiskCopy& disk, ExpectedFiles* expected,
                           std::string* refusal) {
                           const fs::FamilyWriter* writer = fs::writerOf(family, refusal);
                           if (writer == nullptr || !writer->move(disk, from, to, refusal)) {
                               return false;
                           }
                           expected->present.push_back(arrived);
                           if (!sameNameIgnoringCase(oldPath, arrived.path)) {
                               expected->absent.push_back(oldPath);
                           }
                           return true;
                       });
}

int makeFileSystem(const WriteOptions& options) {
    const char* out = options.operands[0].c_str();
    std::string refusal;
    const fs::FamilyWriter* writer = fs::writerOf(options.target.family, &refusal);
    if (writer == nullptr) {
        reportProblem(kProgram, out, refusal);
        return kExitFailed;
    }
    DiskToWrite disk;
    disk.name = options.diskName;
    if (options.geometry != nullptr) {
        if (!parseGeometry(options.geometry, &disk.geometry)) {
            return usageError(kProgram, geometryProblem(options.geometry));
        }
    }
    // A geometry alone is formatted as the family lays out that geometry.
    const std::string media =
        options.media.empty() && options.geometry == nullptr ? writer->defaultMedia : options.media;
    if (options.geometry == nullptr && !writer->geometryOfMedia(media, &disk.geometry)) {
        return usageError(kProgram, "no " + std::string(options.target.family) +
                                        " layout for the media '" + media + "'");
    }
    // Media names of a family ("2HD-1024") are no D88 media types: the
    // header then says what the layout is.
    if (!parseMediaName(media.c_str(), &disk.mediaType) &&
        !mediaOfLayout(disk.geometry, &disk.mediaType)) {
        disk.mediaType = kMedia2D;
    }
    fs::DiskCopy copy = fs::diskCopyOfFlat(disk.geometry, {});
    fs::FormatRequest request{media, options.label};
    request.cpmFormat = options.target.cpmFormat != nullptr ? options.target.cpmFormat : "";
    if (!writer->format(copy, request, &refusal)) {
        reportProblem(kProgram, out, refusal);
        return kExitFailed;
    }
    OutputFile output;
    if (!output.create(out)) {
        reportProblem(kProgram, out, output.reason());
        return kExitFailed;
    }
    const bool written = writeDisk(
        disk,
        [&copy](std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest) {
            const std::int64_t lsn =
                (static_cast<std::int64_t>(c) * copy.geometry.heads + h) * copy.geometry.sectors +
                r - 1;
            std::memcpy(dest, copy.sector(lsn), static_cast<std::size_t>(copy.sectorSize()));
            return true;
        },
        [&output](const std::uint8_t* bytes, std::size_t length) {
            return output.write(bytes, length);
        });
    if (!written) {
        reportProblem(kProgram, out,
                      output.failedStep() != OutputStep::kNone ? output.reason()
                                                               : "not a disk this tool can write");
        return kExitFailed;
    }
    if (!output.commit()) {
        reportProblem(kProgram, out, output.reason());
        return kExitFailed;
    }
    return kExitWhole;
}

int runWriteVerb(int argc, char** argv) {
    WriteOptions options;
    const int status = parseWriteOptions(argc, argv, &options);
    if (status >= 0) {
        return status;
    }
    switch (options.verb) {
        case WriteVerb::kPut:
            return putFiles(options);
        case WriteVerb::kRemove:
            return removeFiles(options);
        case WriteVerb::kMakeDirectory:
            return makeDirectory(options);
        case WriteVerb::kMove:
            return moveFile(options);
        case WriteVerb::kMakeFileSystem:
            return makeFileSystem(options);
        case WriteVerb::kBoot:
            return writeBootProgram(options);
    }
    return kExitFailed;
}

int runProgram(int argc, char** argv) {
    guardStandardDescriptors();
    if (argc >= 2 && isWriteVerb(argv[1])) {
        return finishStdout(kProgram, runWriteVerb(argc, argv), kExitFailed);
    }
    Options options;
    const int status = parseOptions(argc, argv, &options);
    if (status >= 0) {
        return finishStdout(kProgram, status, kExitFailed);
    }
    int result = kExitFailed;
    switch (options.verb) {
        case Verb::kList:
            result = listFiles(options);
            break;
        case Verb::kGet:
            result = getFiles(options);
            break;
        case Verb::kCat:
            result = catFile(options);
            break;
        case Verb::kCheck:
            result = checkImages(options);
            break;
    }
    return finishStdout(kProgram, result, kExitFailed);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody(d88::tools::kProgram, d88::tools::runProgram, argc, argv);
}
