// Uses the installed reader: opens the image given, if any, and prints its disk count.
// Its own readLe16 shows that the library keeps its names to its namespace.
#include <d88/d88_image.h>

#include <cstdint>
#include <cstdio>

int readLe16(const std::uint8_t* bytes) { return bytes[1] | bytes[0] << 8; }

int main(int argc, char** argv) {
    const std::uint8_t bytes[] = {0x34, 0x12};
    d88::D88Image image;
    if (d88::readLe16(bytes) != 0x1234 || readLe16(bytes) != 0x3412 ||
        !image.open(argc > 1 ? argv[1] : nullptr)) {
        return 1;
    }
    std::printf("%d\n", image.getDiskCount());
    return 0;
}
