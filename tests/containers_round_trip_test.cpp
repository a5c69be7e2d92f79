// Round trips through every container: random disks written and read back
// keep every record and attribute the container carries, with no loss
// counted.
#include <d88/containers/d88_format.h>
#include <d88/containers/dsk.h>
#include <d88/containers/hfe.h>
#include <d88/containers/imd.h>

#include <functional>

#include "random_disk.h"
#include "test_support.h"

namespace {

using d88::containers::Disk;
using d88::containers::LossCounts;

// Writes a disk as the container does and reads it back.
using RoundTrip = std::function<bool(const Disk&, Disk*, LossCounts*, std::string*)>;

// Sends random disks through a container's writer and then its reader, and compares what comes
// back. The helpers share one signature so that a single table can drive them, and a row's Carried
// value limits randomDisk to what that container can hold, which is why a counted loss is a
// failure. D88 goes through a temporary file because D88Image opens a path; the others are read
// from memory.
bool throughD88(const Disk& disk, Disk* back, LossCounts* losses, std::string* reason) {
    Bytes bytes;
    if (!d88::containers::writeD88(
            disk,
            [&bytes](const std::uint8_t* data, std::size_t length) {
                bytes.insert(bytes.end(), data, data + length);
                return true;
            },
            losses)) {
        *reason = "not written";
        return false;
    }
    TempDir dir;
    // Static, so one object serves all calls and outlives each call's TempDir.
    static d88::D88Image image;
    if (!image.open(dir.write("disk.d88", bytes).c_str()) || !image.selectDisk(0)) {
        *reason = "not opened";
        return false;
    }
    // The result is kept in a variable because the image has to stay open until readD88 is done,
    // and open(nullptr) must still run before returning.
    const bool read = d88::containers::readD88(image, back, losses);
    image.open(nullptr);
    return read;
}

// The reader takes no LossCounts, so the counts are the writer's alone, while throughD88 has both
// directions add to the same ones.
bool throughImd(const Disk& disk, Disk* back, LossCounts* losses, std::string* reason) {
    const Bytes bytes = d88::containers::writeImd(disk, 0, losses);
    return d88::containers::readImd(bytes.data(), bytes.size(), back, reason);
}

bool throughDsk(const Disk& disk, Disk* back, LossCounts* losses, std::string* reason) {
    const Bytes bytes = d88::containers::writeExtendedDsk(disk, losses);
    return d88::containers::readDsk(bytes.data(), bytes.size(), back, reason);
}

bool throughHfe(const Disk& disk, Disk* back, LossCounts* losses, std::string* reason) {
    const Bytes bytes = d88::containers::writeHfe(disk, {}, losses);
    return d88::containers::readHfe(bytes.data(), bytes.size(), back, reason);
}

TEST(ContainersRoundTrip, RandomDisksKeepWhatTheContainerCarries) {
    struct Case {
        const char* name;
        RoundTrip roundTrip;
        Carried carried;
    };
    // The two imd rows differ in the fifth flag alone, so the second runs the same functions on
    // disks of one record size a track.
    const Case cases[] = {
        {"d88", throughD88, {true, true, true, true, true, 40}},
        {"imd", throughImd, {true, false, false, false, true, 29}},
        {"imd, one size a track", throughImd, {true, false, false, false, false, 29}},
        {"extended dsk", throughDsk, {false, true, true, false, true, 29}},
        {"hfe", throughHfe, {false, true, false, false, true, 4, 2}},
    };
    for (const Case& c : cases) {
        // Seeded anew for each row, so a failing round number gives the same disk again even when
        // rows are added or reordered.
        std::mt19937 generator(20261225);
        for (int round = 0; round < 20; ++round) {
            const Disk disk = randomDisk(generator, c.carried);
            Disk back;
            LossCounts losses;
            std::string reason;
            ASSERT_TRUE(c.roundTrip(disk, &back, &losses, &reason)) << c.name << ": " << reason;
            EXPECT_FALSE(losses.any()) << c.name << " round " << round;
            // The name is compared just for the d88 and imd rows, whose first flag is true.
            EXPECT_TRUE(disksEqual(disk, back, c.carried.name)) << c.name << " round " << round;
        }
    }
}

}  // namespace
