// The fixed extraction set: five runs of sectors of the selected disk, each
// written into a file of its own in the current directory.
#include "extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t kSectorBufferSize = 0x50000;

std::uint8_t sectorBuffer[kSectorBufferSize];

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

}  // namespace

// Extracts one run into the file name; true when the run was complete and
// the file written.
bool extractFile(d88::D88Image& image, const char* name, std::int32_t track, std::int32_t c,
                 std::int32_t h, std::int32_t r, std::int32_t n, std::int32_t length) {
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

bool extractAll(d88::D88Image& image) {
    bool allComplete = true;
    for (const Extraction& row : kExtractions) {
        if (!extractFile(image, row.name, row.track, row.c, row.h, row.r, row.n, row.length)) {
            allComplete = false;
        }
    }
    return allComplete;
}
