// Runs the real d88ls --json on tracks of thousands of records, more than
// its writer buffers at once: the document is whole and in order.
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

using nlohmann::json;

// Each record is written with empty data, so the next one begins right after its 16-byte header.
constexpr std::int32_t kRecordBytes = 16;
// The first track begins right behind the 688-byte disk header.
constexpr std::int64_t kFirstTrack = 0x2B0;

TEST(D88lsStream, LongTracksAreWrittenWholeAndInOrder) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> records;  // a track's count, track by track
    };
    const Case cases[] = {
        {"one track of 6,000 records", {6000}},
        {"tracks of 5,000, 1 and 4,097 records", {5000, 1, 4097}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        DiskBuilder disk;
        for (std::size_t track = 0; track < c.records.size(); ++track) {
            disk.track(static_cast<std::int32_t>(track),
                       std::vector<SectorRecord>(static_cast<std::size_t>(c.records[track]),
                                                 sectorRecord(0, 0, 1, 0, {})));
        }
        const std::string path = dir.write("long.d88", disk.bytes());
        const RunResult result = runProgram(D88LS_PATH, dir.path(), {"--json", path});
        // With exceptions turned off, cut or malformed output gives a discarded value, so the
        // assertion below can name the case and the command.
        const json document = json::parse(result.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << c.name << ": " << result.command;
        const json& tracks = document.at("disks").at(0).at("tracks");
        ASSERT_EQ(tracks.size(), c.records.size()) << c.name;
        // The position runs on from track to track: in the second case track 1 must begin at 688 +
        // 5,000 * 16 = 80,688 and track 2, one record later, at 80,704.
        std::int64_t position = kFirstTrack;
        for (std::size_t track = 0; track < c.records.size(); ++track) {
            const json& records = tracks.at(track).at("records");
            ASSERT_EQ(records.size(), static_cast<std::size_t>(c.records[track])) << c.name;
            for (const json& record : records) {
                ASSERT_EQ(record.at("position"), position) << c.name << ", track " << track;
                position += kRecordBytes;
            }
        }
        // The records of a long track share one ID, so a document with no findings has lost some.
        EXPECT_FALSE(document.at("findings").empty()) << c.name;
    }
}

}  // namespace
