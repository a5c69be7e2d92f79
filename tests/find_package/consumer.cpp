// Uses the installed reader: opens the image given, if any, and prints its disk count.
#include <cstdio>

#include "d88_image.h"

int main(int argc, char** argv) {
    const std::uint8_t bytes[] = {0x34, 0x12};
    D88Image image;
    if (readLe16(bytes) != 0x1234 || !image.open(argc > 1 ? argv[1] : nullptr)) {
        return 1;
    }
    std::printf("%d\n", image.getDiskCount());
    return 0;
}
