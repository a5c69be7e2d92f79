// Runs the real d88raw with each way of finding a sector: by its full ID,
// by R and N alone, and by the order of a track's records.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr std::int32_t kCylinders = 3;
constexpr std::int32_t kSectors = 16;

// A disk whose every track holds sectors 1 to 16 in the order given, each
// record's H being headId(h) and its data naming the record's own ID.
struct Disk {
    Bytes image;
    // The records' data track by track, in the order of the track's records
    // and in R order: the two flat images a disk can give.
    Bytes inFileOrder;
    Bytes inROrder;
};

Disk buildDisk(const std::vector<std::uint8_t>& order, bool secondSideSaysH0) {
    Disk disk;
    DiskBuilder builder;
    for (std::int32_t c = 0; c < kCylinders; ++c) {
        for (std::int32_t h = 0; h < 2; ++h) {
            const std::uint8_t id = secondSideSaysH0 ? 0 : static_cast<std::uint8_t>(h);
            std::vector<SectorRecord> records;
            for (const std::uint8_t r : order) {
                records.push_back(sectorRecord(static_cast<std::uint8_t>(c), id, r, 1,
                                               sectorData(c, id, r, 256)));
                disk.inFileOrder.insert(disk.inFileOrder.end(), records.back().data.begin(),
                                        records.back().data.end());
            }
            for (std::uint8_t r = 1; r <= kSectors; ++r) {
                const Bytes data = sectorData(c, id, r, 256);
                disk.inROrder.insert(disk.inROrder.end(), data.begin(), data.end());
            }
            builder.track(2 * c + h, records);
        }
    }
    disk.image = builder.bytes();
    return disk;
}

// The second side's sectors in R order, filled with zeros: what a search by
// full ID finds on a disk whose second side's IDs say H0.
Bytes firstSideOnly(const Bytes& inROrder) {
    Bytes flat = inROrder;
    const std::size_t track = static_cast<std::size_t>(kSectors) * 256;
    for (std::size_t start = track; start < flat.size(); start += 2 * track) {
        std::fill(flat.begin() + static_cast<std::ptrdiff_t>(start),
                  flat.begin() + static_cast<std::ptrdiff_t>(start + track), 0);
    }
    return flat;
}

TEST(D88rawMatch, EachWayFindsTheSectorsItNames) {
    std::vector<std::uint8_t> inOrder;
    std::vector<std::uint8_t> interleaved;
    for (std::uint8_t r = 1; r <= kSectors; ++r) {
        inOrder.push_back(r);
        interleaved.push_back(static_cast<std::uint8_t>(r % 2 == 1 ? (r + 1) / 2 : 8 + r / 2));
    }
    const Disk sideZero = buildDisk(inOrder, true);
    const Disk shuffled = buildDisk(interleaved, false);
    const std::string geometry =
        "d88raw: disk.d88: 3 cylinders, 2 heads, 16 sectors of 256 bytes\n";
    const std::string byRAndN =
        "d88raw: out.img: sectors found by R and N alone, whatever their C and H\n";
    const std::string byOrder =
        "d88raw: out.img: sectors taken in the order their records lie in each track, whatever "
        "their IDs\n";
    struct Case {
        const char* name;
        const Disk* disk;
        std::vector<std::string> options;
        Bytes flat;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"second side H0, by ID",
         &sideZero,
         {},
         firstSideOnly(sideZero.inROrder),
         2,
         geometry + "d88raw: out.img: 48 of 96 sectors missing or short, filled with 0x00\n" +
             "d88raw: out.img: 48 records of the disk lie outside the geometry and are not in "
             "out.img\n"},
        {"second side H0, by --match id",
         &sideZero,
         {"--match", "id"},
         firstSideOnly(sideZero.inROrder),
         2,
         geometry + "d88raw: out.img: 48 of 96 sectors missing or short, filled with 0x00\n" +
             "d88raw: out.img: 48 records of the disk lie outside the geometry and are not in "
             "out.img\n"},
        {"second side H0, by R and N",
         &sideZero,
         {"--match", "r"},
         sideZero.inROrder,
         0,
         geometry + byRAndN},
        {"second side H0, in file order",
         &sideZero,
         {"-m", "order"},
         sideZero.inFileOrder,
         0,
         geometry + byOrder},
        {"interleaved, by ID", &shuffled, {}, shuffled.inROrder, 0, geometry},
        {"interleaved, by R and N",
         &shuffled,
         {"--match=r"},
         shuffled.inROrder,
         0,
         geometry + byRAndN},
        {"interleaved, in file order",
         &shuffled,
         {"--match=order"},
         shuffled.inFileOrder,
         0,
         geometry + byOrder},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("disk.d88", c.disk->image);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"disk.d88", "out.img"});
        const RunResult result = runProgram(D88RAW_PATH, dir.path(), args);
        EXPECT_EQ(result.status, c.status) << c.name << result.command;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_TRUE(bytesEqual(c.flat, readFile(dir.file("out.img")))) << c.name;
    }
}

// In file order the records past the geometry's sectors are named as left
// out, and a wrong way is a usage error.
TEST(D88rawMatch, FileOrderCountsWhatTheGeometryLeavesOut) {
    TempDir dir;
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 6);
    dir.write("six.d88", DiskBuilder().track(0, records).bytes());
    const RunResult four =
        runProgram(D88RAW_PATH, dir.path(), {"-m", "order", "-g", "1x1x4x256", "six.d88", "-"});
    EXPECT_EQ(four.status, 0) << four.command;
    Bytes firstFour;
    for (std::size_t i = 0; i < 4; ++i) {
        firstFour.insert(firstFour.end(), records[i].data.begin(), records[i].data.end());
    }
    EXPECT_TRUE(bytesEqual(firstFour, Bytes(four.out.begin(), four.out.end())));
    EXPECT_EQ(four.err,
              "d88raw: -: sectors taken in the order their records lie in each track, whatever "
              "their IDs\n"
              "d88raw: -: 2 records of the disk lie outside the geometry and are not in -\n");

    // Counts that promise records the track does not have: its place-order
    // walk ends at the next track's first record, whose sectors stay that
    // track's own.
    std::vector<SectorRecord> promising = regularTrack(0, 0, 1, 2);
    for (SectorRecord& record : promising) {
        record.sectorCount = 4;
    }
    const std::vector<SectorRecord> next = regularTrack(0, 1, 1, 2);
    dir.write("runs-on.d88", DiskBuilder().track(0, promising).track(1, next).bytes());
    const RunResult runsOn =
        runProgram(D88RAW_PATH, dir.path(), {"-m", "order", "-g", "1x2x4x256", "runs-on.d88", "-"});
    EXPECT_EQ(runsOn.status, 2) << runsOn.command;
    const Bytes blank(512, 0);
    EXPECT_TRUE(bytesEqual(
        concat({promising[0].data, promising[1].data, blank, next[0].data, next[1].data, blank}),
        Bytes(runsOn.out.begin(), runsOn.out.end())));

    const RunResult wrong = runProgram(D88RAW_PATH, dir.path(), {"--match=chs", "six.d88", "-"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')),
              "d88raw: not a way to match: 'chs' (id, r or order)");
    EXPECT_EQ(wrong.out, "");
}

}  // namespace
