// d88ls: lists what a D88 image holds, disk by disk and track by track, as
// the reader sees it, so that a missing or odd sector shows before extraction.
#include <d88/d88_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "standard_output.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;

constexpr char kUsage[] =
    "Usage: d88ls [-d N | --disk N] IMAGE\n"
    "Lists the disks of a D88 image, their tracks and the IDs of their sectors.\n"
    "  -d, --disk N   list only disk N (counted from 0)\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n";

// The IDs of one track. A track's own count is 16 bits, so a consistent track
// lists at most 65,535 IDs of 4 bytes; a track whose counts disagree is cut
// off there, which is as far as any caller of the reader would look.
std::uint8_t listing[d88::D88Image::kMaxListingSize];

const char* mediaName(std::int32_t type) {
    switch (type) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
        default:
            return "unknown";
    }
}

void printQuoted(const char* text) {
    std::putchar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            std::printf("\\%c", *p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            std::putchar(*p);
        } else {
            std::printf("\\x%02X", *p);
        }
    }
    std::putchar('"');
}

void printIdGroup(const std::uint8_t* first, std::int32_t lastR) {
    std::printf("C%u H%u R%u", first[0], first[1], first[2]);
    if (lastR != first[2]) {
        std::printf("-%d", static_cast<int>(lastR));
    }
    // Size codes past 23 name no size a sector can have.
    if (first[3] <= 23) {
        std::printf(" N%u (%ld)", first[3], 128L << first[3]);
    } else {
        std::printf(" N%u (no size)", first[3]);
    }
}

// Consecutive sector numbers of the same C, H and N become one range, so a
// regular track is one group and every duplicate, gap or odd ID stands out.
void printIds(const std::uint8_t* ids, std::int32_t count) {
    std::int32_t i = 0;
    while (i < count) {
        const std::uint8_t* first = ids + 4 * i;
        std::int32_t j = i + 1;
        while (j < count) {
            const std::uint8_t* next = ids + 4 * j;
            const std::uint8_t* previous = next - 4;
            if (next[0] != first[0] || next[1] != first[1] || next[3] != first[3] ||
                next[2] != previous[2] + 1) {
                break;
            }
            ++j;
        }
        std::fputs(i == 0 ? " " : ", ", stdout);
        printIdGroup(first, ids[4 * (j - 1) + 2]);
        i = j;
    }
}

struct DiskLayout {
    std::int32_t firstTrack = -1;  // the present track that starts first in the file
    std::int32_t firstOffset = 0;
    std::int32_t overlappedFrom = d88::D88Image::kTrackCount;  // entries from here are track bytes
};

bool isPresent(const d88::D88Image& image, std::int32_t track) {
    const std::int32_t offset = image.getTrackOffset(track);
    return offset > 0 && offset <= image.getDiskSize();
}

// An entry that lies at or after the place it points to can't be part of a
// table that ends before the tracks; it is a candidate for the first track
// only when no other entry is.
bool liesBeforeItsTrack(const d88::D88Image& image, std::int32_t track) {
    return d88::D88Image::kTrackTableOffset + d88::D88Image::kTrackEntrySize * (track + 1) <=
           image.getTrackOffset(track);
}

DiskLayout layoutOf(const d88::D88Image& image) {
    DiskLayout layout;
    for (bool strict : {true, false}) {
        for (std::int32_t track = 0; track < d88::D88Image::kTrackCount; ++track) {
            if (isPresent(image, track) && (!strict || liesBeforeItsTrack(image, track)) &&
                (layout.firstTrack < 0 || image.getTrackOffset(track) < layout.firstOffset)) {
                layout.firstTrack = track;
                layout.firstOffset = image.getTrackOffset(track);
            }
        }
        if (layout.firstTrack >= 0) {
            break;
        }
    }
    // Files written with a shorter table start their first track inside the
    // header; the table entries from there on are that track's bytes.
    if (layout.firstTrack >= 0 && layout.firstOffset < d88::D88Image::kDiskHeaderSize) {
        const std::int32_t covered = layout.firstOffset - d88::D88Image::kTrackTableOffset;
        layout.overlappedFrom = covered > 0 ? covered / d88::D88Image::kTrackEntrySize : 0;
    }
    return layout;
}

bool isListed(const d88::D88Image& image, const DiskLayout& layout, std::int32_t track) {
    return isPresent(image, track) && (track < layout.overlappedFrom || track == layout.firstTrack);
}

// Lists one disk; stops at the first failed write to stdout.
void listDisk(d88::D88Image& image, std::int32_t index, long long fileSize) {
    const DiskLayout layout = layoutOf(image);
    std::int32_t presentTracks = 0;
    for (std::int32_t track = 0; track < d88::D88Image::kTrackCount; ++track) {
        presentTracks += isListed(image, layout, track) ? 1 : 0;
    }
    std::printf("disk %d: ", static_cast<int>(index));
    printQuoted(image.getDiskName());
    std::printf(", media type 0x%02X (%s), %d %s\n", static_cast<unsigned>(image.getMediaType()),
                mediaName(image.getMediaType()), static_cast<int>(presentTracks),
                presentTracks == 1 ? "track" : "tracks");

    const long long diskEnd =
        static_cast<long long>(image.getDiskOffset()) + static_cast<long long>(image.getDiskSize());
    if (diskEnd > fileSize) {
        std::printf(
            "  warning: the disk's size, %ld bytes, reaches %lld bytes past the end of the file: "
            "its later tracks are cut off\n",
            static_cast<long>(image.getDiskSize()), diskEnd - fileSize);
    }
    if (layout.overlappedFrom < d88::D88Image::kTrackCount) {
        std::printf(
            "  warning: track %d starts at 0x%X, inside the %d-byte header: table entries %d to "
            "%d are that track's own bytes, not tracks\n",
            static_cast<int>(layout.firstTrack), static_cast<unsigned>(layout.firstOffset),
            static_cast<int>(d88::D88Image::kDiskHeaderSize),
            static_cast<int>(layout.overlappedFrom),
            static_cast<int>(d88::D88Image::kTrackCount - 1));
    }
    for (std::int32_t track = 0; track < d88::D88Image::kTrackCount; ++track) {
        if (std::ferror(stdout) != 0) {
            return;
        }
        if (!isListed(image, layout, track)) {
            continue;
        }
        const std::int32_t count = image.listSectorIds(track, listing, sizeof listing) / 4;
        std::printf("  track %d (C%d H%d): %d %s", static_cast<int>(track),
                    static_cast<int>(track / 2), static_cast<int>(track % 2),
                    static_cast<int>(count), count == 1 ? "sector" : "sectors");
        if (count > 0) {
            std::putchar(':');
            printIds(listing, count);
        }
        std::putchar('\n');
    }
}

bool parseDiskIndex(const char* text, std::int32_t* index) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 0x7FFFFFFF) {
        return false;
    }
    *index = static_cast<std::int32_t>(value);
    return true;
}

// A listing cut short by a read error is no listing of the image.
int readError(const char* path, const d88::D88Image& image) {
    flushStdout();
    std::fprintf(stderr, "d88ls: %s: %s\n", path, std::strerror(image.getReadError()));
    return kExitError;
}

int usageError(const char* reason) {
    std::fprintf(stderr, "d88ls: %s\n%s", reason, kUsage);
    return kExitError;
}

int listImage(int argc, char** argv) {
    const char* path = nullptr;
    std::int32_t onlyDisk = -1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("d88ls %s\n", D88_VERSION);
            return kExitOk;
        }
        if (std::strcmp(arg, "-d") == 0 || std::strcmp(arg, "--disk") == 0) {
            if (i + 1 >= argc || !parseDiskIndex(argv[i + 1], &onlyDisk)) {
                return usageError("-d and --disk want a disk number");
            }
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usageError("unknown option");
        } else if (path == nullptr) {
            path = arg;
        } else {
            return usageError("one image at a time");
        }
    }
    if (path == nullptr) {
        return usageError("no image given");
    }

    // The file's size only tells whether a disk reaches past its end; what
    // the image holds is read through the reader alone.
    struct stat status;
    if (stat(path, &status) != 0) {
        std::fprintf(stderr, "d88ls: %s: %s\n", path, std::strerror(errno));
        return kExitError;
    }
    if (S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "d88ls: %s: %s\n", path, std::strerror(EISDIR));
        return kExitError;
    }
    static d88::D88Image image;
    errno = 0;
    if (!image.open(path)) {
        std::fprintf(stderr, "d88ls: %s: %s\n", path,
                     errno != 0 ? std::strerror(errno) : "can't be opened");
        return kExitError;
    }
    if (image.hadReadError()) {
        return readError(path, image);
    }
    const std::int32_t diskCount = image.getDiskCount();
    if (onlyDisk >= diskCount) {
        std::fprintf(stderr, "d88ls: %s: no disk %d, the image holds %d\n", path,
                     static_cast<int>(onlyDisk), static_cast<int>(diskCount));
        return kExitError;
    }
    if (diskCount == 0) {
        std::printf("%s holds no disk\n", path);
        return kExitOk;
    }
    for (std::int32_t index = 0; index < diskCount; ++index) {
        if (onlyDisk >= 0 && index != onlyDisk) {
            continue;
        }
        if (std::ferror(stdout) != 0) {
            break;
        }
        if (!image.selectDisk(index)) {
            if (image.hadReadError()) {
                return readError(path, image);
            }
            std::fprintf(stderr, "d88ls: %s: disk %d can't be read\n", path,
                         static_cast<int>(index));
            return kExitError;
        }
        if (onlyDisk < 0 && index > 0) {
            std::putchar('\n');
        }
        listDisk(image, index, static_cast<long long>(status.st_size));
        if (image.hadReadError()) {
            return readError(path, image);
        }
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    guardStandardDescriptors();
    const int status = listImage(argc, argv);
    if (const int error = closeStdout(); error != 0) {
        std::fprintf(stderr, "d88ls: write error: %s\n", std::strerror(error));
        return kExitError;
    }
    return status;
}
