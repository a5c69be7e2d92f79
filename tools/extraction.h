// The fixed extraction set of vornask: PROG and MUS00 to MUS03 from the
// selected disk of an image, written into the current directory.
#pragma once

#include <d88/d88_image.h>

#include <cstdint>

namespace d88::tools {

// The sector range that the runs step through.
constexpr std::int32_t kFirstSector = 1;
constexpr std::int32_t kLastSector = 16;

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
inline constexpr Extraction kExtractions[] = {
    {"PROG", 35, 17, 1, 1, 1, 16384}, {"MUS00", 45, 22, 1, 1, 1, 2304},
    {"MUS01", 45, 22, 1, 10, 1, 512}, {"MUS02", 45, 22, 1, 12, 1, 256},
    {"MUS03", 45, 22, 1, 13, 1, 256},
};

// The image the runs come from: its path, for the messages, and a read error
// met before the runs, in the scan or the selection (0 when none), which
// every run then reports instead of writing its file.
struct ImageSource {
    const char* path;
    int earlierError;
};

// Reads one run and writes it into the file of its name, reporting on stderr
// a read error of the image (then no file is written), a run that ended early
// or a file that could not be written; true when the run was complete and
// the file written.
bool extractFile(D88Image& image, const ImageSource& source, const Extraction& row);

// Runs the five rows in their fixed order; true when every file is complete.
bool extractAll(D88Image& image, const ImageSource& source);

}  // namespace d88::tools
