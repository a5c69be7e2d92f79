// Runs the real d88conv against libdsk's dsktrans on the layouts D88 disks
// mostly have, which dsktrans knows only through a geometry file.
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Layout {
    const char* name;  // the format's name in the geometry file
    int cylinders;
    int heads;
    int sectors;
    int sectorSize;
    const char* dataRate;  // as libdsk names it: DD for 2D and 2DD, HD for 2HD

    std::size_t flatSize() const {
        return static_cast<std::size_t>(cylinders * heads * sectors * sectorSize);
    }
    std::string geometry() const {
        return std::to_string(cylinders) + "x" + std::to_string(heads) + "x" +
               std::to_string(sectors) + "x" + std::to_string(sectorSize);
    }
};

const Layout kLayouts[] = {
    {"d88-2d", 40, 2, 16, 256, "DD"},
    {"d88-2dd", 80, 2, 16, 256, "DD"},
    {"d88-2hd", 77, 2, 8, 1024, "HD"},
};

struct Container {
    const char* extension;
    const char* libdskType;  // dsktrans's name for its driver
};

const Container kContainers[] = {{".imd", "imd"}, {".dsk", "edsk"}};

// libdsk reads user formats from .libdskrc in the home directory, so each
// dsktrans run gets the test's directory as its home.
void writeGeometryFile(const TempDir& dir) {
    std::string text;
    for (const Layout& layout : kLayouts) {
        text += std::string("[") + layout.name + "]\n" +
                "sidedness=alt\n"
                "cylinders=" +
                std::to_string(layout.cylinders) + "\nheads=" + std::to_string(layout.heads) +
                "\nsectors=" + std::to_string(layout.sectors) +
                "\nsecbase=1\nsecsize=" + std::to_string(layout.sectorSize) +
                "\ndatarate=" + layout.dataRate + "\n\n";
    }
    dir.write(".libdskrc", Bytes(text.begin(), text.end()));
}

// A D88 disk of random data made by d88make, converted by d88conv and read
// by dsktrans, gives d88raw's flat image; and a container dsktrans made from
// a flat image gives that image back through d88conv and d88raw.
TEST(D88convGeometryTest, DsktransAgreesOnTheLayoutsOfD88Disks) {
    const std::string dsktrans = onPath("dsktrans");
    if (dsktrans.empty()) {
        GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    }
    TempDir dir;
    writeGeometryFile(dir);
    const auto run = [&dir](const std::string& program, const std::vector<std::string>& args) {
        return runProgram(program.c_str(), dir.path(), args);
    };
    const auto runDsktrans = [&](const std::vector<std::string>& args) {
        return runProgram(dsktrans.c_str(), dir.path(), args,
                          [&dir] { ::setenv("HOME", dir.path().c_str(), 1); });
    };
    unsigned seed = 88;
    for (const Layout& layout : kLayouts) {
        for (const Container& container : kContainers) {
            const std::string what = std::string(layout.name) + " " + container.libdskType;
            dir.write("flat.img", randomBytes(layout.flatSize(), ++seed));
            ASSERT_EQ(0,
                      run(D88MAKE_PATH, {"-g", layout.geometry(), "disk.d88", "flat.img"}).status)
                << what;
            ASSERT_EQ(0, run(D88RAW_PATH, {"disk.d88", "raw.img"}).status) << what;

            const std::string out = std::string("out") + container.extension;
            const RunResult converted = run(D88CONV_PATH, {"disk.d88", out});
            EXPECT_EQ(0, converted.status) << converted.command << "\n" << converted.err;
            EXPECT_EQ("", converted.err) << what;
            const RunResult read = runDsktrans({"-itype", container.libdskType, "-otype", "raw",
                                                "-format", layout.name, out, "back.img"});
            ASSERT_EQ(0, read.status) << read.command << "\n" << read.err;
            EXPECT_TRUE(bytesEqual(readFile(dir.file("raw.img")), readFile(dir.file("back.img"))))
                << what;

            const std::string made = std::string("made") + container.extension;
            const RunResult make = runDsktrans({"-itype", "raw", "-otype", container.libdskType,
                                                "-format", layout.name, "flat.img", made});
            ASSERT_EQ(0, make.status) << make.command << "\n" << make.err;
            const RunResult back = run(D88CONV_PATH, {made, "made.d88"});
            EXPECT_EQ(0, back.status) << back.command << "\n" << back.err;
            ASSERT_EQ(0, run(D88RAW_PATH, {"made.d88", "made.img"}).status) << what;
            EXPECT_TRUE(bytesEqual(readFile(dir.file("flat.img")), readFile(dir.file("made.img"))))
                << what;
        }
    }
}

}  // namespace
