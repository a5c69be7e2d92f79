// Runs Hu-BASIC, FAT12, F-BASIC, N88-BASIC and CP/M writing on the input's first
// disk as the reader sees it: a few puts, removals, new directories and moves
// steered by the input's last bytes. A refused change leaves the disk byte-identical; an
// accepted put reads back, through the reader, as the bytes that were put.
#include <d88/d88_image.h>
#include <d88/fs/cpm_write.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/f_basic_write.h>
#include <d88/fs/families.h>
#include <d88/fs/fat12_write.h>
#include <d88/fs/file_system.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/n88_basic_write.h>
#include <d88/writer.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"

namespace {

using d88::fs::DiskCopy;

// One family's writing, as its writer header declares it.
struct Writer {
    const char* family;
    bool (*put)(DiskCopy&, const d88::fs::PutRequest&, std::string*);
    bool (*remove)(DiskCopy&, const std::string&, bool, std::string*);
    bool (*makeDirectory)(DiskCopy&, const std::string&, const d88::fs::Timestamp&, std::string*);
    bool (*move)(DiskCopy&, const std::string&, const std::string&, std::string*);
};

const Writer kWriters[] = {
    {"hu-basic", d88::fs::hubasic::put, d88::fs::hubasic::remove, d88::fs::hubasic::makeDirectory,
     d88::fs::hubasic::move},
    {"fat12", d88::fs::fat12::put, d88::fs::fat12::remove, d88::fs::fat12::makeDirectory,
     d88::fs::fat12::move},
    {"f-basic", d88::fs::fbasic::put, d88::fs::fbasic::remove, d88::fs::fbasic::makeDirectory,
     d88::fs::fbasic::move},
    {"n88-basic", d88::fs::n88basic::put, d88::fs::n88basic::remove,
     d88::fs::n88basic::makeDirectory, d88::fs::n88basic::move},
    {"cpm", d88::fs::cpm::put, d88::fs::cpm::remove, d88::fs::cpm::makeDirectory,
     d88::fs::cpm::move},
};

constexpr std::int32_t kOperations = 4;
const char* const kNames[] = {"a.bin", "B.bas", "note.asc", "LONGER-NAME.dat", "D"};

// The copy as a D88 image, opened by the reader; false when it can't be.
bool readBack(const DiskCopy& disk, const char* family, d88::D88Image& image,
              d88::fs::Volume* volume) {
    std::vector<std::uint8_t> bytes;
    d88::DiskToWrite written;
    written.geometry = disk.geometry;
    const bool made = d88::writeDisk(
        written,
        [&disk](std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest) {
            const std::int64_t lsn =
                (static_cast<std::int64_t>(c) * disk.geometry.heads + h) * disk.geometry.sectors +
                r - 1;
            std::memcpy(dest, disk.sector(lsn), static_cast<std::size_t>(disk.sectorSize()));
            return true;
        },
        [&bytes](const std::uint8_t* data, std::size_t length) {
            bytes.insert(bytes.end(), data, data + length);
            return true;
        });
    std::string reason;
    return made && image.open(inputAsFile(bytes.data(), bytes.size())) && image.selectDisk(0) &&
           d88::fs::openVolume(image, family, volume, &reason);
}

void checkPutReadsBack(const DiskCopy& disk, const char* family,
                       const d88::fs::PutRequest& request) {
    static d88::D88Image image;
    d88::fs::Volume volume;
    check(readBack(disk, family, image, &volume), "a disk put on reads back as its family");
    const std::string path =
        request.directory.empty() ? request.name : request.directory + "/" + request.name;
    for (const d88::fs::FileEntry& file : volume.files) {
        // Names are matched without regard to case, as CP/M makes them upper case.
        if (strcasecmp(file.path.c_str(), path.c_str()) != 0) {
            continue;
        }
        std::vector<std::uint8_t> bytes;
        check(d88::fs::readFile(volume, file, &bytes), "the file put can be read");
        std::vector<std::uint8_t> wanted = request.data;
        // A disk that holds no size gives the whole sectors, zero-padded.
        if (std::string(file.sizeRule) == "used-sectors") {
            wanted.resize(std::max(wanted.size(), bytes.size()), 0);
        }
        if (file.isText) {
            bytes.erase(std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1A}), bytes.end());
            wanted.erase(std::find(wanted.begin(), wanted.end(), std::uint8_t{0x1A}), wanted.end());
        } else if (std::strcmp(file.sizeRule, "used-sectors") == 0 &&
                   bytes.size() > wanted.size() &&
                   bytes.size() - wanted.size() <= static_cast<std::size_t>(disk.sectorSize())) {
            // A disk that keeps no size gives the whole last sector, padded.
            wanted.resize(bytes.size(), 0x00);
        }
        check(bytes == wanted, "the file put reads back as it was put");
        return;
    }
    check(false, "the file put is listed");
}

// A number from 0 to count - 1 of the input's; next() may be negative.
std::size_t pick(InputParameters& parameters, std::size_t count) {
    const std::int64_t value = parameters.next();
    return static_cast<std::size_t>(
        (value % static_cast<std::int64_t>(count) + static_cast<std::int64_t>(count)) %
        static_cast<std::int64_t>(count));
}

// A few changes steered by the input, each checked against what was asked.
void runWriter(const Writer& writer, const std::vector<std::string>& listed, DiskCopy& disk,
               InputParameters& parameters) {
    for (std::int32_t step = 0; step < kOperations; ++step) {
        const DiskCopy before = disk;
        const std::size_t operation = pick(parameters, 4);
        const std::string name = kNames[pick(parameters, 5)];
        const std::string other = listed.empty() ? name : listed[pick(parameters, listed.size())];
        std::string refusal;
        bool done = false;
        if (operation == 0) {
            d88::fs::PutRequest request;
            request.name = name;
            request.directory = pick(parameters, 2) == 0 ? "" : "D";
            request.data.assign(pick(parameters, 0x8000) * 97,
                                static_cast<std::uint8_t>(step + 'a'));
            request.replace = pick(parameters, 2) == 0;
            done = writer.put(disk, request, &refusal);
            if (done) {
                checkPutReadsBack(disk, writer.family, request);
            }
        } else if (operation == 1) {
            done = writer.remove(disk, other, pick(parameters, 2) == 0, &refusal);
        } else if (operation == 2) {
            done = writer.makeDirectory(disk, name, {}, &refusal);
        } else {
            done = writer.move(disk, other, name, &refusal);
        }
        check(done == refusal.empty(), "a reason for every refusal, and none for a change");
        if (!done) {
            check(disk.bytes == before.bytes && disk.sound == before.sound,
                  "a refused change leaves the disk as it was");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static d88::D88Image image;
    check(image.open(inputAsFile(input, size)), "open");
    if (image.getDiskCount() == 0) {
        return 0;
    }
    // Every family's copy is read before any is written and read back, as
    // reading back reuses the file the input is in.
    struct Run {
        const Writer* writer;
        std::vector<std::string> listed;
        DiskCopy disk;
    };
    std::vector<Run> runs;
    for (const Writer& writer : kWriters) {
        d88::fs::Volume volume;
        std::string reason;
        Run run{&writer, {}, {}};
        std::vector<std::int64_t> positions;
        if (!image.selectDisk(0) || !d88::fs::openVolume(image, writer.family, &volume, &reason) ||
            !d88::fs::readDiskCopy(*volume.disk, &run.disk, &positions)) {
            continue;
        }
        run.disk.variant = volume.variant;
        for (const d88::fs::FileEntry& file : volume.files) {
            run.listed.push_back(file.path);
        }
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        InputParameters parameters(input, size);
        runWriter(*run.writer, run.listed, run.disk, parameters);
    }
    return 0;
}
