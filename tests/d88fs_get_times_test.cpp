// Runs the real d88fs get on a disk whose files share some dates and not
// others: each file gets its own entry's time, however many share it.
#include <sys/stat.h>

#include <ctime>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

TEST(D88fsGetTimes, EachFileGetsItsOwnEntrysTime) {
    struct Case {
        const char* name;
        std::uint8_t day;     // BCD
        std::uint8_t minute;  // BCD
        int localDay;
        int localMinute;
    };
    // Neighbours in the directory share a date, or differ in one field only.
    const Case cases[] = {
        {"First", 0x01, 0x34, 1, 34}, {"Same", 0x01, 0x34, 1, 34},  {"Minute", 0x01, 0x35, 1, 35},
        {"Day", 0x02, 0x35, 2, 35},   {"AsDay", 0x02, 0x35, 2, 35}, {"Back", 0x01, 0x34, 1, 34},
    };
    HuBasicDisk disk;
    std::int32_t slot = 0;
    for (const Case& c : cases) {
        disk.entry(slot, 0x01, c.name, "Bin", 1, static_cast<std::uint16_t>(2 + slot));
        disk.store({2 + slot}, Bytes{'x'});
        disk.entryBytes(slot)[0x1A] = c.day;
        disk.entryBytes(slot)[0x1C] = c.minute;
        ++slot;
    }
    TempDir dir;
    dir.write("disk.d88", d88Of(disk.flat));
    const RunResult ran = runProgram(D88FS_PATH, dir.path(), {"get", "-o", "out", "disk.d88"});
    ASSERT_EQ(0, ran.status) << ran.command << ran.err;
    for (const Case& c : cases) {
        std::tm local = {};
        local.tm_year = 86;
        local.tm_mon = 3;
        local.tm_mday = c.localDay;
        local.tm_hour = 12;
        local.tm_min = c.localMinute;
        local.tm_isdst = -1;
        struct stat status;
        ASSERT_EQ(0, stat(dir.file(std::string("out/") + c.name + ".Bin").c_str(), &status))
            << c.name;
        EXPECT_EQ(std::mktime(&local), status.st_mtime) << c.name;
    }
}

}  // namespace
