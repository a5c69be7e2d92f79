// Uses the installed library: opens the image given, checks it and works out
// the geometry of its first disk, printing "DISKS FINDINGS CxHxSxSIZE"; then
// writes a blank disk of its own and reads a sector of it back, and lists a
// small BASIC program, and formats a Hu-BASIC disk in memory and puts a
// file on it.
// Its own readLe16 shows that the library keeps its names to its namespace.
#include <d88/basic/listing.h>
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/flat.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <d88/fs/writers.h>
#include <d88/writer.h>

#include <cstdint>
#include <cstdio>
#include <string>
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
    // The file-system layer links too: the sample holds no file system.
    d88::fs::Volume volume;
    std::string reason;
    if (d88::fs::openVolume(image, nullptr, &volume, &reason) || reason.empty()) {
        return 1;
    }
    // So does the BASIC lister: 10 PRINT "hello", as N88-BASIC saves it.
    const std::vector<std::uint8_t> program = {0x0E, 0x00, 0x0A, 0x00, 0x91, 0x20, 0x22, 'h',
                                               'e',  'l',  'l',  'o',  0x22, 0x00, 0x00, 0x00};
    std::vector<d88::basic::ListingProblem> problems;
    if (d88::basic::listProgram(d88::basic::Dialect::kN88Basic, program, &problems) !=
            "10 PRINT \"hello\"\n" ||
        !problems.empty()) {
        return 1;
    }
    std::printf("%d %zu %dx%dx%dx%d\n", image.getDiskCount(), findings.size(), geometry.cylinders,
                geometry.heads, geometry.sectors, geometry.sectorSize());

    d88::DiskToWrite blank;
    blank.geometry = {2, 1, 4, 1};
    blank.name = "BLANK";
    const char* path = argc > 2 ? argv[2] : "blank.d88";
    std::FILE* out = std::fopen(path, "wb");
    const bool written =
        out != nullptr && d88::writeDisk(
                              blank,
                              [](std::int32_t, std::int32_t, std::int32_t r, std::uint8_t* dest) {
                                  dest[0] = static_cast<std::uint8_t>(r);
                                  return true;
                              },
                              [out](const std::uint8_t* bytes, std::size_t length) {
                                  return std::fwrite(bytes, 1, length, out) == length;
                              });
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        return 1;
    }
    d88::D88Image made;
    std::uint8_t sector[256] = {};
    if (!made.open(path) || !made.selectDisk(0) ||
        made.readSector(2, 1, 0, 3, 1, sector, sizeof sector) != 256 || sector[0] != 3) {
        return 1;
    }
    std::printf("%s\n", made.getDiskName());

    // The writers link too: a file put on a formatted disk lies in its first
    // free cluster, the FAT marking one sector used.
    const d88::fs::FamilyWriter* writer = d88::fs::writerOf("hu-basic", &reason);
    d88::fs::DiskCopy disk = d88::fs::diskCopyOfFlat({40, 2, 16, 1}, {});
    d88::fs::PutRequest file;
    file.name = "hello.bin";
    file.data = {'h', 'i'};
    if (writer == nullptr || !writer->format(disk, {"2D", ""}, &reason) ||
        !writer->put(disk, file, &reason) || disk.sector(14)[2] != 0x80 ||
        disk.sector(32)[0] != 'h') {
        return 1;
    }
    return 0;
}
