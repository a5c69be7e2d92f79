// vornask: copies the program and the music data, five fixed runs of 256-byte
// sectors, off the first disk of a D88 image into files of the current directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "d88_image.h"

namespace {

constexpr int kExitComplete = 0;
constexpr int kExitUsage = 1;
constexpr int kExitIncomplete = 2;

constexpr char kUsageMessage[] = "Usage: vornask [d88file]\n";
// "The file can't be opened." in Shift-JIS, as bytes, so that no editor or
// compiler re-encodes it; the full stop is ASCII.
constexpr char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
static_assert(sizeof kOpenFailureMessage - 1 == 30, "the message is 30 bytes");

constexpr std::int32_t kSectorBufferSize = 0x50000;
constexpr std::int32_t kFirstSector = 1;
constexpr std::int32_t kLastSector = 16;

// Lives from start-up to exit, and closes the image file when destroyed there.
D88Image image;
std::uint8_t sectorBuffer[kSectorBufferSize];

struct Extraction {
    const char* name;
    std::int32_t track;
    std::int32_t c;
    std::int32_t h;
    std::int32_t r;
    std::int32_t n;
    std::int32_t length;
};

// Run in this order. PROG covers sectors 1 to 16 of cylinder 17 head 1 to
// cylinder 19 head 0; the music files share cylinder 22 head 1.
constexpr Extraction kExtractions[] = {
    {"PROG", 35, 17, 1, 1, 1, 16384}, {"MUS00", 45, 22, 1, 1, 1, 2304},
    {"MUS01", 45, 22, 1, 10, 1, 512}, {"MUS02", 45, 22, 1, 12, 1, 256},
    {"MUS03", 45, 22, 1, 13, 1, 256},
};

void reportError(const char* name, const char* reason) {
    // Keeps the messages in order with the progress lines when both streams
    // go to one file.
    std::fflush(stdout);
    std::fprintf(stderr, "vornask: %s: %s\n", name, reason);
}

// Creates a new file beside name, never one that exists already, so that no
// file of the user's is touched before the data is safely written.
int createTemporary(const char* name, char* temporaryName, std::size_t capacity) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(temporaryName, capacity, ".%s.%ld-%d.tmp", name, static_cast<long>(getpid()),
                      attempt);
        const int descriptor = ::open(temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int descriptor, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the file through a temporary one renamed over it, so that a failed
// write leaves an earlier file of that name as it was. Returns 0 or the error
// of the first step that failed.
int writeOutputFile(const char* name, const std::uint8_t* data, std::int32_t length) {
    char temporaryName[64];
    const int descriptor = createTemporary(name, temporaryName, sizeof temporaryName);
    if (descriptor < 0) {
        return errno;
    }
    int error = 0;
    if (!writeAll(descriptor, data, static_cast<std::size_t>(length))) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporaryName, name) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporaryName);
    }
    return error;
}

// Extracts one run into the file name; true when the run was complete and
// the file written.
bool extractFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h,
                 std::int32_t r, std::int32_t n, std::int32_t length) {
    const std::int32_t found = image.readSectors(track, c, h, r, n, sectorBuffer, length);
    std::printf("cutting ... %s\n", name);
    bool complete = true;
    if (found < length) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "only %d of %d bytes found", static_cast<int>(found),
                      static_cast<int>(length));
        reportError(name, reason);
        complete = false;
    }
    // Only what this run delivered is written: the buffer past it still holds
    // an earlier row's bytes.
    const int error = writeOutputFile(name, sectorBuffer, found);
    if (error != 0) {
        reportError(name, std::strerror(error));
        return false;
    }
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(kUsageMessage, stderr);
        return kExitUsage;
    }
    if (!image.open(argv[1])) {
        std::fwrite(kOpenFailureMessage, 1, sizeof kOpenFailureMessage - 1, stderr);
        return kExitUsage;
    }
    // A failed selection leaves no track present, so every run reports itself
    // as incomplete; nothing more is needed here.
    image.selectDisk(0);
    image.setSectorRange(kFirstSector, kLastSector);
    bool allComplete = true;
    for (const Extraction& row : kExtractions) {
        if (!extractFile(row.name, row.track, row.c, row.h, row.r, row.n, row.length)) {
            allComplete = false;
        }
    }
    return allComplete ? kExitComplete : kExitIncomplete;
}
