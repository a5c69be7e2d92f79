// Uses the installed library: opens the image given, checks it and works out
// the geometry of its first disk, printing "DISKS FINDINGS CxHxSxSIZE".
// Its own readLe16 shows that the library keeps its names to its namespace.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/flat.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int readLe16(const std::uint8_t* bytes) { return bytes[1] | bytes[0] << 8; }

int main(int argc, char** argv) {
    const std::uint8_t bytes[] = {0x34, 0x12};
    d88::D88Image image;
    if (d88::readLe16(bytes) != 0x1234 || readLe16(bytes) != 0x3412 ||
        !image.open(argc > 1 ? argv[1] : nullptr)) {
        return 1;
    }
    const std::vector<d88::Finding> findings = d88::checkImage(image);
    for (const d88::Finding& finding : findings) {
        std::fprintf(stderr, "%s %s: %s\n", d88::severityName(finding.severity), finding.code,
                     finding.message.c_str());
    }
    d88::Geometry geometry;
    if (!image.selectDisk(0) || !d88::inferGeometry(image, &geometry)) {
        return 1;
    }
    std::printf("%d %zu %dx%dx%dx%d\n", image.getDiskCount(), findings.size(), geometry.cylinders,
                geometry.heads, geometry.sectors, geometry.sectorSize());
    return 0;
}
