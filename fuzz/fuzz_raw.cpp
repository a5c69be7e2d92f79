// Runs d88raw's conversion on the input as an image file, with the inferred
// geometry and with one steered by the input, and checks that the flat
// image has exactly the geometry's size and that the accounts add up.
#include <d88/d88_image.h>
#include <d88/flat.h>

#include <string>

#include "fuzz_support.h"

namespace {

using d88::ConversionNote;
using d88::ConversionReport;
using d88::Geometry;
using d88::kInferredSizeMargin;
using d88::kMaxCylinders;
using d88::kMaxFlatSizeCode;
using d88::kMaxHeads;
using d88::kMaxSectors;

// Larger flat images are checked for their geometry only: filling them
// would slow the fuzzing without reaching other code.
constexpr std::int64_t kLargestConverted = std::int64_t{4} << 20;

void convertAndCheck(d88::D88Image& image, const Geometry& geometry) {
    check(geometry.cylinders >= 1 && geometry.cylinders <= kMaxCylinders && geometry.heads >= 1 &&
              geometry.heads <= kMaxHeads && geometry.sectors >= 1 &&
              geometry.sectors <= kMaxSectors && geometry.sizeCode >= 0 &&
              geometry.sizeCode <= kMaxFlatSizeCode,
          "geometry in range");
    // The range checks above apply at any size, but conversion stops being tried past 4 MiB. A
    // geometry of 80x2x16x256 makes 655,360 bytes and is converted, while 128x2x256x128 makes
    // 8,388,608 and returns here.
    if (geometry.imageSize() > kLargestConverted) {
        return;
    }
    const std::size_t trackSize = static_cast<std::size_t>(geometry.sectors) *
                                  static_cast<std::size_t>(geometry.sectorSize());
    std::int64_t written = 0;
    ConversionReport report;
    const bool done = convertDisk(
        image, geometry, 0xE5,
        [&](const std::uint8_t*, std::size_t length) {
            // The callback only counts bytes and never refuses a track, so a false result from
            // convertDisk can't come from this side.
            check(length == trackSize, "one whole track a call");
            written += static_cast<std::int64_t>(length);
            return true;
        },
        &report);
    check(done, "conversion");
    check(written == geometry.imageSize(), "output of the geometry's size");
    // The first factor is widened so that the whole product is computed in 64 bits. The result is
    // the exact sector total and also the upper bound for the error counts below.
    const std::int64_t sectors =
        static_cast<std::int64_t>(geometry.cylinders) * geometry.heads * geometry.sectors;
    check(report.sectors == sectors, "every sector counted");
    check(report.missingOrShort <= sectors && report.crcErrors <= sectors &&
              report.oversized <= sectors,
          "sector counts bounded");
    for (const ConversionNote& note : report.notes) {
        check(note.track >= 0 && note.track < d88::D88Image::kTrackCount, "a note's track");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    // The image object outlives a call, so each input also tests that open replaces what the
    // previous input left behind.
    static d88::D88Image image;
    check(image.open(inputAsFile(input, size)), "open");
    // Input that holds no disk still has to open; it is an ordinary result here, not a failed
    // check.
    if (image.getDiskCount() == 0 || !image.selectDisk(0)) {
        return 0;
    }
    Geometry geometry;
    std::string reason;
    if (inferGeometry(image, &geometry, &reason)) {
        // The cast counts the disk size as unsigned: -1 would be 4,294,967,295, not a negative
        // bound.
        check(geometry.imageSize() <=
                  static_cast<std::uint32_t>(image.getDiskSize()) + kInferredSizeMargin,
              "an inferred image bounded by its disk");
        convertAndCheck(image, geometry);
    } else {
        check(!reason.empty(), "a reason for no geometry");
    }
    // Masking makes negative parameters usable, giving 1 to 128 cylinders, 1 or 2 heads, 1 to 256
    // sectors and sizes from 128 to 4,194,304. Once the input is used up, next() returns -32768,
    // whose masked bits are 0, so the text becomes 1x1x1x128. A text that parseGeometry refuses is
    // skipped.
    InputParameters parameters(input, size);
    const std::string text = std::to_string(1 + (parameters.next() & 0x7F)) + "x" +
                             std::to_string(1 + (parameters.next() & 1)) + "x" +
                             std::to_string(1 + (parameters.next() & 0xFF)) + "x" +
                             std::to_string(128 << (parameters.next() & 0xF));
    if (parseGeometry(text.c_str(), &geometry)) {
        convertAndCheck(image, geometry);
    }
    return 0;
}
