// Runs d88ls --html on images built in code and reads the page back with a
// real HTML parser (libxml2), and, where Chromium is installed, as the
// browser builds it, with a screenshot kept in the build directory.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "html_page.h"
#include "test_support.h"

namespace {

// Sixteen bytes, all a name field holds.
const char kHostileName[] = "<i>x</i><script>";

// Two disks: the first with one track of every state, a track missing
// between present ones, the second named to inject markup.
Bytes richImage() {
    // The track starts as R1 to R7, and the steps after it depend on their order: the indexes 1 to
    // 4 are R2 to R5 only until the inserts shift what follows. The final order is R1 to R6, R1
    // again, R7 of cylinder 5, R7, R9.
    std::vector<SectorRecord> track = regularTrack(0, 0, 1, 7);
    track[1].status = 0xB0;       // R2: data CRC error
    track[2].deletedMark = 0x10;  // R3: deleted data
    track[2].status = 0x10;
    track[3].density = 0x40;                    // R4: FM
    track[4].data = sectorData(0, 0, 5, 300);   // R5: not 128 << N
    track.insert(track.begin() + 6, track[0]);  // R1 again
    SectorRecord stranger = sectorRecord(5, 0, 7, 1, sectorData(5, 0, 7, 256));
    track.insert(track.begin() + 7, stranger);                            // an ID of cylinder 5
    track.push_back(sectorRecord(0, 0, 9, 1, sectorData(0, 0, 9, 256)));  // R8 missing
    DiskBuilder first;
    // Tracks are numbered cylinder * 2 + head, so track 2 is C1 H0 and track 4 is C2 H0; the
    // absent track 3 would be C1 H1.
    first.name("RICH").track(0, track).track(1, regularTrack(0, 1, 1, 9));
    first.track(2, regularTrack(1, 0, 1, 9));  // track 3 absent
    first.track(4, regularTrack(2, 0, 1, 9));
    DiskBuilder second;
    // The name is put on the second disk so that the first one's map comes before any markup it
    // might inject.
    second.name(kHostileName).track(0, regularTrack(0, 0, 1, 9));
    return concat({first.bytes(), second.bytes()});
}

// The state classes of the cells of a track's row in the first map.
std::vector<std::string> rowClasses(const Page& page, int track) {
    // The space and bracket after the number end it, so track 1 doesn't match the row of track 10.
    // The path goes straight from table to tr, as in the page read by libxml2; a browser puts a
    // tbody between them.
    return page.values("(//table[@class='map'])[1]/tr[th[starts-with(., '" + std::to_string(track) +
                       " (')]]/td/@class");
}

// One class per cell, in the order of the records: the first R1 is sound and only its copy is a
// dup. The missing cell is no record but the place of R8, between R7 and R9.
const std::vector<std::string> kTrackZeroClasses = {"sound", "error",   "deleted", "fm",
                                                    "size",  "sound",   "dup",     "other",
                                                    "sound", "missing", "sound"};

// "1,234,567".
std::string withThousandsText(std::size_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the positions still to come in place: 1234567 gets a comma at
    // 4, then at 1, and gives 1,234,567. Up to three digits the loop doesn't run.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

class D88lsHtmlTest : public ::testing::Test {
protected:
    // Images are named relative to the test's directory, so the titles and messages of the page
    // don't depend on where that is.
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    TempDir dir;
};

TEST_F(D88lsHtmlTest, MapShowsEveryRecordInItsStateAndTheFindings) {
    dir.write("rich.d88", richImage());
    const RunResult result = run({"--html", "rich.d88"});
    // The image has errors, yet the status stays 0 because --check is not given.
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "");
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());

    EXPECT_EQ(rowClasses(page, 0), kTrackZeroClasses);
    EXPECT_EQ(page.count("//td[@class='missing']"), 1u);
    EXPECT_EQ(page.values("//td[@class='missing']/@title"),
              std::vector<std::string>{"C0 H0 R8: no record"});
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr/td[@class='error']/@title"),
              std::vector<std::string>{"C0 H0 R2 N1, 256 bytes, data CRC error"});
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr/td[@class='size']/@title"),
              std::vector<std::string>{"C0 H0 R5 N1, 300 bytes, data 300"});
    // Track 3 lies between present ones: an empty row keeps the gap.
    EXPECT_EQ(page.count("(//table[@class='map'])[1]/tr[@class='absent']"), 1u);
    EXPECT_TRUE(rowClasses(page, 3).empty());
    // Tracks 0 to 4 have a row each, the absent one included; nothing is drawn beyond the last
    // track present.
    EXPECT_EQ(page.count("(//table[@class='map'])[1]/tr"), 5u);
    EXPECT_EQ(page.count("(//table[@class='map'])[2]/tr/td[@class='sound']"), 9u);

    const std::vector<std::string> codes = page.values("(//table[@class='findings'])[1]//tr/td[2]");
    for (const char* code :
         {"crc-error", "deleted-data", "data-size-not-nominal", "duplicate-id", "id-not-track"}) {
        // One finding for each oddity built into track 0: a second one would mean that a record
        // was reported twice.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << code;
    }
    // A disk without findings says so in words directly after its heading.
    EXPECT_EQ(page.values("//h4[. = 'Findings of disk 1']/following-sibling::*[1]"),
              std::vector<std::string>{"No findings."});

    // The hostile name is text, not markup.
    EXPECT_EQ(page.count("//script"), 0u);
    EXPECT_EQ(page.count("//i"), 0u);
    // Read back by the parser, the name must be the sixteen characters put in, quotes around them.
    EXPECT_EQ(page.values("//h3")[1], std::string("Disk 1: \"") + kHostileName + "\"");

    EXPECT_EQ(page.values("/html/@lang"), std::vector<std::string>{"en"});
    EXPECT_EQ(page.values("//title"), std::vector<std::string>{"D88 image rich.d88"});
    const std::vector<int> levels = page.headingLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0], 1);
    for (std::size_t i = 1; i < levels.size(); ++i) {
        // A heading may go down one level at a time but back up by any number, so no level is
        // skipped on the way in.
        EXPECT_LE(levels[i], levels[i - 1] + 1) << "heading " << i;
    }
}

// A Hu-BASIC disk: a sound file, a damaged one, the system areas.
Bytes fileSystemImage() {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Sound", "Bin", 2 * 256, 2);
    disk.store({2}, Bytes(2 * 256, 0x11));
    disk.entry(1, 0x01, "Broken", "Bin", 3 * 256, 3);
    disk.store({3}, Bytes(3 * 256, 0x22));
    // The middle one of Broken's three sectors is hit, so the file has sound sectors on either
    // side of the damage.
    disk.flat.status[3 * 16 + 1] = 0xB0;
    return d88Of(disk.flat);
}

// The classes of the cells of one track's row, in a page or the DOM a
// browser built from it.
std::vector<std::string> cellClasses(const Page& page, const std::string& rows, int track) {
    // The rows argument is /tr for the page as written and /tbody/tr for a browser's DOM, which
    // adds the tbody.
    return page.values("(//table[@class='map'])[1]" + rows + "[th[starts-with(., '" +
                       std::to_string(track) + " (')]]/td/@class");
}

TEST_F(D88lsHtmlTest, FilesAndSystemAreasAreOnTheMap) {
    dir.write("hu.d88", fileSystemImage());
    const RunResult result = run({"--html", "hu.d88"});
    EXPECT_EQ(0, result.status) << result.command;
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    // Track 0: the IPL record, then free sectors, then the FAT at R15.
    std::vector<std::string> track0(16, "sound");
    track0[0] = "system";
    track0[14] = "system";
    EXPECT_EQ(track0, cellClasses(page, "/tr", 0));
    // Track 1 is a system area as a whole.
    EXPECT_EQ(std::vector<std::string>(16, "system"), cellClasses(page, "/tr", 1));
    std::vector<std::string> track2(16, "sound");
    // A cluster is one track of 16 sectors here, so cluster 2 is track 2 and the file Sound covers
    // its first two cells.
    track2[0] = track2[1] = "file";
    EXPECT_EQ(track2, cellClasses(page, "/tr", 2));
    std::vector<std::string> track3(16, "sound");
    // The record's own error takes precedence over the file's state: the second cell is an error,
    // and its two neighbours show that their file is damaged.
    track3[0] = track3[2] = "damaged-file";
    track3[1] = "error";
    EXPECT_EQ(track3, cellClasses(page, "/tr", 3));
    // The name of the file is in the tooltip, as the cell has only room for a number and a letter.
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr/td[@class='file'][1]/@title")[0],
              "C1 H0 R1 N1, 256 bytes, file Sound.Bin");
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr/td[@class='error']/@title"),
              std::vector<std::string>{
                  "C1 H1 R2 N1, 256 bytes, data CRC error, file Broken.Bin (damaged)"});
    EXPECT_EQ(page.values("//table[@class='files']/tbody/tr[@class='damaged']/td[1]"),
              std::vector<std::string>{"Broken.Bin"});
    // The fifth column tells where the file is damaged and why, by the same sector ID as in the
    // cell's tooltip.
    EXPECT_EQ(page.values("//table[@class='files']/tbody/tr[@class='damaged']/td[5]"),
              std::vector<std::string>{"C1 H1 R2 (data CRC error)"});
}

// A file named as markup, on each family whose names hold '<' and '>': text
// in the files table and in its cells' tooltips, never an element.
TEST_F(D88lsHtmlTest, FileNamesAreTextNotMarkup) {
    HuBasicDisk huBasic;
    // Neither name closes its tag: unescaped, it would open a b element that the count below
    // finds.
    huBasic.entry(0, 0x01, "<b>BOLD", "Bin", 256, 2);
    huBasic.store({2}, Bytes(256, 0x11));
    N88BasicDisk n88Basic;
    n88Basic.entry(0, "<b>BOL", "D", 0x01, 0);
    n88Basic.store({0}, Bytes(256, 0x11));
    struct Case {
        Bytes image;
        std::string path;
    };
    // The paths are the names as they must be read back, with the dot that the listing puts before
    // the extension.
    const Case cases[] = {
        {d88Of(huBasic.flat), "<b>BOLD.Bin"},
        {d88Of(n88Basic.flat), "<b>BOL.D"},
    };
    for (const Case& c : cases) {
        // The image is overwritten for each case, which is fine as each run ends before the next
        // write.
        dir.write("named.d88", c.image);
        const RunResult result = run({"--html", "named.d88"});
        EXPECT_EQ(result.status, 0) << result.command;
        const Page page(result.out);
        ASSERT_TRUE(page.parsed()) << c.path;
        EXPECT_EQ(page.count("//b"), 0u) << c.path;
        EXPECT_EQ(page.values("//table[@class='files']/tbody/tr/td[1]"),
                  std::vector<std::string>{c.path});
        // Each file is 256 bytes, one sector, so exactly one cell may carry its name.
        EXPECT_EQ(page.count("//table[@class='map']/tr/td[@class='file'][contains(@title, 'file " +
                             c.path + "')]"),
                  1u)
            << c.path;
    }
}

// Every damaged cell shows its own record's letter, in a damaged file or
// out of one; only the file's sound sectors show the file's X.
TEST_F(D88lsHtmlTest, DamagedCellsKeepTheirRecordsLetters) {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Broken", "Bin", 4 * 256, 3);
    disk.store({3}, Bytes(4 * 256, 0x22));
    struct Case {
        std::int32_t lsn;
        std::uint8_t status;
        const char* cssClass;
        const char* text;
    };
    // The text of a cell is the sector number with a letter or sign for its state. Cluster 3 is
    // the file's, while track 5 belongs to none; the same status must look the same on both.
    const Case cases[] = {
        {3 * 16, 0x33, "status", "1?"},     // the file's, a status of no meaning
        {3 * 16 + 1, 0xB0, "error", "2E"},  // the file's, a data CRC error
        {3 * 16 + 2, 0x00, "damaged-file", "3X"}, {5 * 16, 0x33, "status", "1?"},  // a free sector
        {5 * 16 + 1, 0xA0, "error", "2E"},  // a free sector, an ID CRC error
    };
    for (const Case& c : cases) {
        // Status 0 marks the sound sector, which is left as the fixture made it.
        if (c.status != 0) {
            disk.flat.status[c.lsn] = c.status;
        }
    }
    dir.write("damaged.d88", d88Of(disk.flat));
    const RunResult result = run({"--html", "damaged.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    for (const Case& c : cases) {
        // The sector number gives the place on the map: 3 * 16 + 1 is 49, so track 49 / 16 = 3 and
        // cell 49 % 16 + 1 = 2.
        const std::string cell = "(//table[@class='map'])[1]/tr[th[starts-with(., '" +
                                 std::to_string(c.lsn / 16) + " (')]]/td[" +
                                 std::to_string(c.lsn % 16 + 1) + "]";
        EXPECT_EQ(page.values(cell + "/@class"), std::vector<std::string>{c.cssClass}) << c.lsn;
        EXPECT_EQ(page.values(cell), std::vector<std::string>{c.text}) << c.lsn;
    }
    // The state has a single entry in the legend although two cells show it.
    EXPECT_EQ(page.count("//ul[@class='legend']/li[span[@class='key status']]"), 1u);
}

// One head: the tracks of head 0 only, the file on them.
TEST_F(D88lsHtmlTest, OneHeadedDisksAreMapped) {
    N88BasicDisk disk(N88BasicDisk::k1D);
    disk.entry(0, "PROG", "BAS", 0x01, 1);
    disk.store({1}, Bytes(3 * 256, 0x33));
    dir.write("1d.d88", d88Of(disk.flat));
    const RunResult result = run({"--html", "1d.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "");
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    EXPECT_EQ(page.values("//h4[1]"), std::vector<std::string>{"Files of disk 0 (n88-basic, 1D)"});
    // The 40 tracks of head 0 have the even numbers 0 to 78. The odd ones between them, 1 to 77,
    // are the 39 absent rows; 79 lies after the last track present and gets none.
    EXPECT_EQ(page.count("//table[@class='map']/tr[not(@class)]"), 40u);
    EXPECT_EQ(page.count("//table[@class='map']/tr[@class='absent']"), 39u);
    std::vector<std::string> track0(16, "sound");
    // A cluster is 8 sectors here, so cluster 1 starts at the ninth cell, and 3 * 256 bytes fill
    // three cells.
    track0[8] = track0[9] = track0[10] = "file";
    EXPECT_EQ(rowClasses(page, 0), track0);
    EXPECT_EQ(page.values("//table[@class='files']/tbody/tr/td[1]"),
              std::vector<std::string>{"PROG.BAS"});
}

TEST_F(D88lsHtmlTest, SoundImageIsAllSoundCells) {
    dir.write("sample.d88", regular2dDisk().bytes());
    const RunResult result = run({"--html", "sample.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    EXPECT_EQ(page.count("//table[@class='map']/tr"), 80u);
    // 80 tracks of 16 sectors are 1,280 cells; as many must be sound, so no cell has another
    // state.
    EXPECT_EQ(page.count("//table[@class='map']/tr/td"), 80u * 16u);
    EXPECT_EQ(page.count("//table[@class='map']/tr/td[@class='sound']"), 80u * 16u);
    EXPECT_EQ(page.values("//h4/following-sibling::p[1]"),
              std::vector<std::string>{"No findings."});
}

TEST_F(D88lsHtmlTest, TheDiskFactsAndOddTracksAreShownAsTheyAre) {
    std::vector<SectorRecord> marks = regularTrack(0, 0, 1, 4);
    marks[1].status = 0xF0;  // R2: no data mark
    // R3 is missing; a record of cylinder 7 with R3 stands in its place.
    marks[2] = sectorRecord(7, 0, 3, 1, sectorData(7, 0, 3, 256));
    DiskBuilder disk;
    disk.name("A&B").headerByte(0x1A, 0x10).track(0, marks);
    disk.track(1, {sectorRecord(0, 0, 0, 0, Bytes(5616, 0), 0, 0)});  // blank
    disk.trackOffset(2, 0x2B0);                                       // the highest, shared
    dir.write("facts.d88", disk.bytes());
    const RunResult result = run({"--html", "--check", "facts.d88"});
    EXPECT_EQ(result.status, 2) << result.command;
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    // The record of cylinder 7 is shown where it stands, as other. It doesn't count as R3 of
    // cylinder 0, so a missing cell follows it before R4.
    EXPECT_EQ(rowClasses(page, 0),
              (std::vector<std::string>{"sound", "error", "other", "missing", "sound"}));
    // A track without usable sectors gets one cell with words in it in place of a row of states.
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr[th[starts-with(., '1 (')]]/td"),
              std::vector<std::string>{"no records (blank)"});
    // Track 2 has the offset of track 0, so the map refers to that track and doesn't draw its
    // records twice.
    EXPECT_EQ(page.values("(//table[@class='map'])[1]/tr[th[starts-with(., '2 (')]]/td"),
              std::vector<std::string>{"the records of track 0"});
    // The ampersand has to come back as a plain character, which needs it to be escaped in the
    // page.
    EXPECT_EQ(page.values("//h3"), std::vector<std::string>{"Disk 0: \"A&B\""});
    // The size is taken from the image built above, so the expected text follows if the tracks
    // change.
    EXPECT_EQ(page.values("//dl[@class='facts']/dd"),
              (std::vector<std::string>{
                  "0x00 (2D)", "yes", withThousandsText(disk.bytes().size()) + " bytes at offset 0",
                  "2"}));
}

TEST_F(D88lsHtmlTest, APageForOneImageSaysWhyItShowsNothing) {
    // The page is written even when its only image can't be opened, with the reason in it; the
    // status alone tells a script of the failure.
    const RunResult missing = run({"--html", "missing.d88"});
    EXPECT_EQ(missing.status, 1) << missing.command;
    const Page failed(missing.out);
    ASSERT_TRUE(failed.parsed());
    EXPECT_EQ(failed.values("//section/p"),
              std::vector<std::string>{"Not read: No such file or directory."});

    dir.write("text.d88", Bytes(100, 'x'));
    // The file was read, so this is a finding and not a failure: --check gives 2 where the
    // unreadable image gave 1.
    const RunResult empty = run({"--html", "--check", "text.d88"});
    EXPECT_EQ(empty.status, 2) << empty.command;
    const Page none(empty.out);
    EXPECT_EQ(none.values("//section/p[1]"),
              std::vector<std::string>{"100 bytes, 0 disks: the file holds no disk."});
    EXPECT_EQ(none.values("//table[@class='findings']//td[2]"),
              std::vector<std::string>{"no-disk"});
}

TEST_F(D88lsHtmlTest, SeveralImagesGetASummaryAndMapsOnlyWhereThereAreFindings) {
    dir.write("rich.d88", richImage());
    dir.write("sound.d88", regular2dDisk().bytes());
    const RunResult result = run({"--html", "--check", "sound.d88", "rich.d88", "missing.d88"});
    // rich.d88 has errors, which give 2 under --check, but an image that can't be read outweighs
    // them.
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_NE(result.err.find("d88ls: missing.d88: "), std::string::npos) << result.err;
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    EXPECT_EQ(page.values("//table[@class='summary']/tbody/tr/td[1]"),
              (std::vector<std::string>{"sound.d88", "rich.d88", "missing.d88"}));
    // Only rich.d88 has a section to link to. Its number is its place among the arguments counted
    // from 0, so the sound image before it still takes number 0.
    EXPECT_EQ(page.values("//table[@class='summary']//a/@href"),
              std::vector<std::string>{"#image-1"});
    EXPECT_EQ(page.values("//section/@id"), std::vector<std::string>{"image-1"});
    // The remaining cells of the sound image's row are its disks, errors and warnings.
    EXPECT_EQ(page.values("//table[@class='summary']/tbody/tr[1]/td[position() > 1]"),
              (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(page.values("//table[@class='summary']/tbody/tr[3]/td[2]"),
              std::vector<std::string>{"not read"});
    // The sound image has no map, so the first map of the page is that of rich.d88's first disk.
    EXPECT_EQ(rowClasses(page, 0), kTrackZeroClasses);
}

TEST_F(D88lsHtmlTest, APageForAThousandSoundImagesStaysSmall) {
    const Bytes image = DiskBuilder().track(0, regularTrack(0, 0, 1, 16)).bytes();
    std::vector<std::string> args = {"--html"};
    for (int i = 0; i < 1000; ++i) {
        args.push_back(dir.write("image" + std::to_string(i) + ".d88", image));
    }
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << "d88ls --html on 1,000 images";
    // The limit is 20 MiB, about 21,000 bytes for each of the 1,000 images.
    EXPECT_LT(result.out.size(), 20u << 20);
    const Page page(result.out);
    ASSERT_TRUE(page.parsed());
    EXPECT_EQ(page.count("//table[@class='summary']/tbody/tr"), 1000u);
    // Leaving out the maps of images without findings is what keeps the page small.
    EXPECT_EQ(page.count("//table[@class='map']"), 0u);
}

TEST_F(D88lsHtmlTest, HtmlAndJsonExcludeEachOther) {
    dir.write("sample.d88", regular2dDisk().bytes());
    const RunResult result = run({"--html", "--json", "sample.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "d88ls: --json and --html exclude each other");
    // The conflict is found before any output, so no half-written page is left.
    EXPECT_EQ(result.out, "");
}

TEST_F(D88lsHtmlTest, ChromiumBuildsTheSamePageAndDrawsIt) {
    const std::string chromium = chromiumPath();
    if (chromium.empty()) {
        GTEST_SKIP() << "Chromium is needed to open the page in a browser";
    }
    dir.write("rich.d88", richImage());
    const RunResult page = run({"--html", "rich.d88"});
    ASSERT_EQ(page.status, 0) << page.command;
    // Chromium opens the page by a file address, so what d88ls printed is saved first, byte for
    // byte.
    const std::string html = dir.write("rich.html", Bytes(page.out.begin(), page.out.end()));
    // The profile stays in the test's directory.
    const std::vector<std::string> common = chromiumArguments(dir.file("profile"));

    std::vector<std::string> dump = common;
    dump.push_back("--dump-dom");
    dump.push_back("file://" + html);
    const RunResult dom = runProgram(chromium.c_str(), dir.path(), dump);
    ASSERT_EQ(dom.status, 0) << dom.command << dom.err;
    const Page built(dom.out);
    ASSERT_TRUE(built.parsed());
    // The same list as in the test with libxml2, reached through the tbody that the browser adds.
    EXPECT_EQ(
        built.values("(//table[@class='map'])[1]/tbody/tr[th[starts-with(., '0 (')]]/td/@class"),
        kTrackZeroClasses);
    EXPECT_EQ(built.count("//script"), 0u);

    // The file cells of a disk with a file system, as the browser builds them.
    dir.write("hu.d88", fileSystemImage());
    const RunResult huPage = run({"--html", "hu.d88"});
    const std::string huHtml = dir.write("hu.html", Bytes(huPage.out.begin(), huPage.out.end()));
    std::vector<std::string> huDump = common;
    huDump.push_back("--dump-dom");
    huDump.push_back("file://" + huHtml);
    const RunResult huDom = runProgram(chromium.c_str(), dir.path(), huDump);
    ASSERT_EQ(huDom.status, 0) << huDom.command << huDom.err;
    const Page huBuilt(huDom.out);
    ASSERT_TRUE(huBuilt.parsed());
    const std::vector<std::string> track3 = cellClasses(huBuilt, "/tbody/tr", 3);
    ASSERT_EQ(16u, track3.size());
    // Three sectors of Broken and the first free one after them; the order shows that the browser
    // has neither dropped nor moved a cell.
    EXPECT_EQ((std::vector<std::string>{"damaged-file", "error", "damaged-file", "sound"}),
              std::vector<std::string>(track3.begin(), track3.begin() + 4));
    EXPECT_EQ("file", cellClasses(huBuilt, "/tbody/tr", 2).at(0));

    const std::string screenshot = std::string(D88_ARTIFACT_DIR) + "/d88ls-html.png";
    // An earlier picture must go first, or it would be taken for the new one if Chromium wrote
    // nothing.
    std::remove(screenshot.c_str());
    std::vector<std::string> draw = common;
    draw.push_back("--screenshot=" + screenshot);
    draw.push_back("file://" + html);
    const RunResult drawn = runProgram(chromium.c_str(), dir.path(), draw);
    ASSERT_EQ(drawn.status, 0) << drawn.command << drawn.err;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::set<std::uint32_t> colours;
    // The size and colours below are filled in by readPng, so they mean something only if it
    // succeeded.
    ASSERT_TRUE(readPng(screenshot, &width, &height, &colours)) << screenshot;
    EXPECT_EQ(width, 1000u);
    EXPECT_EQ(height, 760u);
    // A blank page has very few colours, while the text and cells of a drawn one give well over
    // 16.
    EXPECT_GT(colours.size(), 16u) << "a blank page";
    // The cells are drawn in their states' colours: sound and error.
    EXPECT_EQ(colours.count(0xD9ECD0), 1u);
    EXPECT_EQ(colours.count(0xD55E00), 1u);
}

}  // namespace
