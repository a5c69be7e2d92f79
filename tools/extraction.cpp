// The fixed extraction set: five runs of sectors of the selected disk, each
// written into a file of its own in the current directory.
#include "extraction.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/image_input.h"
#include "support/output_file.h"
#include "support/standard_output.h"

namespace d88::tools {

namespace {

constexpr std::int32_t kSectorBufferSize = 0x50000;

std::uint8_t sectorBuffer[kSectorBufferSize];

void reportError(const char* name, const std::string& reason) {
    reportProblem("vornask", name, reason);
}

}  // namespace

bool extractFile(D88Image& image, const ImageSource& source, const Extraction& row) {
    image.clearReadError();
    const std::int32_t found =
        image.readSectors(row.track, row.c, row.h, row.r, row.n, sectorBuffer, row.length);
    noteStdoutResult(std::printf("cutting ... %s\n", row.name) >= 0);
    // What a failing image did not deliver may be there: an existing file
    // is worth more than one cut short by the error.
    const int readError = source.earlierError != 0 ? source.earlierError : image.getReadError();
    if (readError != 0) {
        reportError(row.name,
                    std::string("can't read ") + source.path + ": " + std::strerror(readError));
        return false;
    }
    // The image may have been copied to one of the names: replacing it
    // would destroy what is being read.
    if (sameFile(row.name, source.path)) {
        reportError(row.name, "is the image being read; not replaced");
        return false;
    }
    bool complete = true;
    if (found < row.length) {
        const std::string lack =
            "only " + std::to_string(found) + " of " + std::to_string(row.length) + " bytes found";
        // Nothing found replaces nothing: an empty file is written only
        // where there was none.
        struct stat existing;
        if (found == 0 && ::lstat(row.name, &existing) == 0) {
            reportError(row.name, lack + "; " + row.name + " kept");
            return false;
        }
        reportError(row.name, lack);
        complete = false;
    }
    // Only what this run delivered is written: the buffer past it still holds
    // an earlier row's bytes.
    OutputFile file;
    if (!file.create(row.name) || !file.write(sectorBuffer, static_cast<std::size_t>(found)) ||
        !file.commit()) {
        reportError(row.name, file.reason());
        return false;
    }
    return complete;
}

bool extractAll(D88Image& image, const ImageSource& source) {
    bool allComplete = true;
    for (const Extraction& row : kExtractions) {
        if (!extractFile(image, source, row)) {
            allComplete = false;
        }
    }
    return allComplete;
}

}  // namespace d88::tools
