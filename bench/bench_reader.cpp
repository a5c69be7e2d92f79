// Benchmarks of the reader's operations on images built in code.
#include <benchmark/benchmark.h>
#include <d88/d88_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_builder.h"

namespace {

// The images live in one temporary directory for the whole program.
class Images {
public:
    Images() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/d88-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
    }
    ~Images() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string path(const std::string& name, const Bytes& bytes) {
        const std::string file = root + "/" + name;
        if (!std::filesystem::exists(file) && !writeFile(file, bytes)) {
            std::abort();
        }
        return file;
    }

private:
    std::string root;
};

Images& images() {
    static Images all;
    return all;
}

// 64 disks of diskSize bytes each: a header, then nothing but zeros.
std::string manyDisks(std::int32_t diskSize) {
    Bytes disk = DiskBuilder().sizeField(static_cast<std::uint32_t>(diskSize)).bytes();
    disk.resize(static_cast<std::size_t>(diskSize), 0);
    return images().path("disks-" + std::to_string(diskSize) + ".d88",
                         concat(std::vector<Bytes>(64, disk)));
}

std::string image2hd() {
    DiskBuilder disk;
    disk.mediaType(0x20);
    for (std::int32_t track = 0; track < 154; ++track) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, 8, 3));
    }
    return images().path("2hd.d88", disk.bytes());
}

void BM_Open(benchmark::State& state) {
    const std::string path = manyDisks(static_cast<std::int32_t>(state.range(0)));
    d88::D88Image image;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.open(path.c_str()));
    }
    if (image.getDiskCount() != 64) {
        state.SkipWithError("the scan did not find 64 disks");
    }
    state.SetBytesProcessed(state.iterations() * 64 * d88::D88Image::kDiskHeaderSize);
}
// The same time for both sizes: the scan reads headers only.
BENCHMARK(BM_Open)->Arg(5 * 1024)->Arg(1024 * 1024);

void BM_SelectDisk(benchmark::State& state) {
    d88::D88Image image;
    image.open(manyDisks(5 * 1024).c_str());
    std::int32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.selectDisk(index));
        index = (index + 1) % 64;
    }
    state.SetBytesProcessed(state.iterations() * d88::D88Image::kDiskHeaderSize);
}
BENCHMARK(BM_SelectDisk);

void BM_ReadSectors(benchmark::State& state) {
    d88::D88Image image;
    image.open(images().path("2d.d88", regular2dDisk().bytes()).c_str());
    image.selectDisk(0);
    static std::uint8_t buffer[16384];
    for (auto _ : state) {
        if (image.readSectors(35, 17, 1, 1, 1, buffer, sizeof buffer) != sizeof buffer) {
            state.SkipWithError("PROG run incomplete");
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof buffer));
}
BENCHMARK(BM_ReadSectors);

// The PROG run (64 sectors from C17 H1 R1) read a sector at a time, as a
// caller that reads by sector number does: on 2D tracks of 16 sectors and
// on tracks of 26. Each sector's search answers from the records of the
// track it walked last.
void BM_ReadSectorsRun(benchmark::State& state) {
    const auto sectors = static_cast<std::int32_t>(state.range(0));
    DiskBuilder disk;
    for (std::int32_t track = 0; track < 80; ++track) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, sectors));
    }
    d88::D88Image image;
    image.open(images().path("run-" + std::to_string(sectors) + ".d88", disk.bytes()).c_str());
    image.selectDisk(0);
    image.setSectorRange(1, sectors);
    static std::uint8_t buffer[16384];
    for (auto _ : state) {
        std::int32_t track = 35;
        std::int32_t c = 17;
        std::int32_t h = 1;
        std::int32_t r = 1;
        for (std::size_t at = 0; at < sizeof buffer; at += 256) {
            if (image.readSector(track, c, h, r, 1, buffer + at, 256) != 256) {
                state.SkipWithError("PROG run incomplete");
            }
            if (r == sectors) {
                ++track;
                c += h;
                h = 1 - h;
                r = 1;
            } else {
                ++r;
            }
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof buffer));
}
BENCHMARK(BM_ReadSectorsRun)->Arg(16)->Arg(26);

void BM_ListSectorIds(benchmark::State& state) {
    d88::D88Image image;
    image.open(image2hd().c_str());
    image.selectDisk(0);
    static std::uint8_t listing[d88::D88Image::kMaxListingSize];
    std::int64_t listed = 0;
    for (auto _ : state) {
        for (std::int32_t track = 0; track < 154; ++track) {
            listed += image.listSectorIds(track, listing, d88::D88Image::kMaxListingSize);
        }
        benchmark::DoNotOptimize(listing);
    }
    // Each ID stands for a 16-byte record header walked.
    state.SetBytesProcessed(listed / 4 * d88::D88Image::kSectorHeaderSize);
}
BENCHMARK(BM_ListSectorIds);

// The worst walk the format allows: 65,535 records without data, none of
// them the one looked for.
void BM_ReadSectorMissing(benchmark::State& state) {
    SectorRecord empty;
    const std::vector<SectorRecord> records(65535, empty);
    d88::D88Image image;
    image.open(images().path("empty-records.d88", DiskBuilder().track(0, records).bytes()).c_str());
    image.selectDisk(0);
    std::uint8_t buffer[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.readSector(0, 1, 0, 1, 1, buffer, sizeof buffer));
    }
    state.SetBytesProcessed(state.iterations() * 65535 * d88::D88Image::kSectorHeaderSize);
}
BENCHMARK(BM_ReadSectorMissing);

}  // namespace

BENCHMARK_MAIN();
