// The reader reads its file by position: each read sees the file as it is
// then, a short one is the end of the file and no error, and the size and
// the errors are told as they were when it read through a stream.
#include <d88/d88_image.h>

#include <cerrno>
#include <fstream>

#include "test_support.h"

namespace {

void append(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TEST(PositionedReads, SeeTheFileAsItIsAtEachRead) {
    TempDir dir;
    const Bytes first = randomBytes(100, 1);
    const Bytes added = randomBytes(50, 2);
    const std::string path = dir.write("grows.bin", first);
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    struct Case {
        const char* name;
        std::int64_t position;
        std::int32_t length;
        bool appendFirst;
        std::int32_t arrived;
    };
    const Case cases[] = {
        {"whole, inside the file", 10, 20, false, 20},
        {"cut by the end of the file", 90, 20, false, 10},
        {"wholly past the end", 100, 20, false, 0},
        {"the same read once the file has grown", 90, 20, true, 20},
        {"past the new end", 140, 20, false, 10},
    };
    Bytes whole = first;
    for (const Case& c : cases) {
        if (c.appendFirst) {
            append(path, added);
            whole.insert(whole.end(), added.begin(), added.end());
        }
        std::uint8_t dest[64] = {};
        EXPECT_EQ(image.readBytes(c.position, dest, c.length), c.arrived) << c.name;
        if (c.arrived > 0) {
            const auto from = whole.begin() + c.position;
            EXPECT_TRUE(bytesEqual(Bytes(from, from + c.arrived), Bytes(dest, dest + c.arrived)))
                << c.name;
        }
        EXPECT_FALSE(image.hadReadError()) << c.name << ": the end of a file is no error";
        EXPECT_EQ(image.getFileSize(), static_cast<std::int64_t>(whole.size())) << c.name;
    }
}

// The process's own memory reads with EIO at offset 0 and can't seek to its
// end; its status says it holds 0 bytes, and the read's error stays the one
// told.
TEST(PositionedReads, ASizeFromTheStatusKeepsTheReadError) {
    d88::D88Image image;
    ASSERT_TRUE(image.open("/proc/self/mem"));
    ASSERT_EQ(image.getReadError(), EIO);
    EXPECT_EQ(image.getFileSize(), 0);
    EXPECT_EQ(image.getReadError(), EIO);
}

}  // namespace
