// Copying bytes of an image, unchanged, into an output file.
#include "disk_copy.h"

#include <algorithm>

namespace d88::tools {

namespace {

// Moves a byte range of an image to an output in pieces of at most 1 MiB. They pass through one
// static buffer, so two copies must not run at the same time.
constexpr std::int32_t kCopyBufferSize = 1 << 20;
std::uint8_t copyBuffer[kCopyBufferSize];

}  // namespace

bool copyImageBytes(D88Image& image, std::int64_t position, std::int64_t length, OutputFile& out,
                    std::int64_t* copied) {
    *copied = 0;
    while (*copied < length) {
        const std::int32_t want =
            static_cast<std::int32_t>(std::min<std::int64_t>(kCopyBufferSize, length - *copied));
        const std::int32_t got = image.readBytes(position + *copied, copyBuffer, want);
        if (got > 0 && !out.write(copyBuffer, static_cast<std::size_t>(got))) {
            return false;
        }
        *copied += got;
        // A short read ends the copy yet still returns true, so a caller has to compare *copied
        // with length.
        if (got < want) {
            break;
        }
    }
    return true;
}

}  // namespace d88::tools
