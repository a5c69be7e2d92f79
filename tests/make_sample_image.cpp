// Writes a sample D88 image whose first disk holds every run vornask copies,
// each sector's data naming its cylinder, head and sector ("C17 H1 R05 ...").
#include <cstdio>

#include "image_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make-sample-image OUTPUT.d88\n", stderr);
        return 1;
    }
    if (!writeFile(argv[1], regular2dDisk().bytes())) {
        std::fprintf(stderr, "make-sample-image: %s: can't write the image\n", argv[1]);
        return 1;
    }
    return 0;
}
