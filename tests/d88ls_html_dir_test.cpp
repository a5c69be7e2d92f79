// Runs d88ls --html-dir on images built in code: the index read back with
// libxml2, the pages against what --html writes, the files the directory
// gets and refuses, and, where Chromium is installed, both pages drawn.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "html_page.h"
#include "test_support.h"

namespace {

// A Hu-BASIC disk with one sound file and one with a CRC error in it.
Bytes damagedFileImage() {
    // A cluster is 16 sectors here, so Sound takes the first sector of cluster 2 and Broken the
    // first two of cluster 3.
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Sound", "Bin", 256, 2);
    disk.store({2}, Bytes(256, 0x11));
    disk.entry(1, 0x01, "Broken", "Bin", 2 * 256, 3);
    disk.store({3}, Bytes(2 * 256, 0x22));
    // Sector 3 * 16 + 1 is the second of Broken's two sectors, so the file is damaged but not
    // wholly lost.
    disk.flat.status[3 * 16 + 1] = 0xB0;
    return d88Of(disk.flat);
}

// One disk, one track of one record: the smallest page there is.
Bytes tinyImage() { return DiskBuilder().track(0, regularTrack(0, 0, 1, 1)).bytes(); }

// One record of deleted data: a warning.
Bytes deletedDataImage() {
    // The second record is deleted by the mark and the status alike, while the first stays plain.
    std::vector<SectorRecord> track = regularTrack(0, 0, 1, 2);
    track[1].deletedMark = 0x10;
    track[1].status = 0x10;
    return DiskBuilder().track(0, track).bytes();
}

// Only body rows match, so the row of headings is not counted. XPath counts from 1: row [1] is the
// first image of the run.
const char kRows[] = "//table[@class='index']/tbody/tr";

// The page of image number (from 1) of a run of fewer than 10,000.
std::string htmlPage(int number, const std::string& name) {
    // Four digits, the dash and the closing null take 6 of the 8 bytes. Number 101 with hu.d88
    // gives 0101-hu.d88.html.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d-", number);
    return digits + name + ".html";
}

class D88lsHtmlDirTest : public ::testing::Test {
protected:
    // Programs run in the test's directory, so the arguments and the paths in messages can be
    // relative.
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    std::string text(const std::string& name) const { return asText(readFile(dir.file(name))); }

    TempDir dir;
};

TEST_F(D88lsHtmlDirTest, TheIndexHasARowPerImageLinkedToItsPage) {
    dir.write("sound.d88", regular2dDisk().bytes());
    dir.write("hu.d88", damagedFileImage());
    dir.write("<b>bold<b>.d88", tinyImage());
    dir.write("deleted.d88", deletedDataImage());
    // Each family once, in disk order; the damaged files of every disk. The
    // FAT disk's 1.44 MB tracks are more than its 2D media byte says.
    dir.write("three.d88",
              concat({damagedFileImage(), d88Of(Fat12Disk().flat), damagedFileImage()}));
    // The missing image stands in the middle on purpose: the ones after it must still be read and
    // keep their numbers.
    const RunResult result = run({"--html-dir", "out", "sound.d88", "hu.d88", "missing.d88",
                                  "<b>bold<b>.d88", "deleted.d88", "three.d88"});
    EXPECT_EQ(result.status, 1) << result.command;
    // Pages go to files, so nothing may reach standard output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "d88ls: missing.d88: No such file or directory\n");
    const Page index(text("out/index.html"));
    ASSERT_TRUE(index.parsed());

    struct Case {
        std::string path;
        std::string page;
        std::string rowClass;
        std::vector<std::string> cells;  // State to Damaged files
    };
    // An image that can't be read still has a row and a page, with the reason as its state and the
    // other cells empty. For three.d88 the cells are sums over its disks: an error and a damaged
    // file from each Hu-BASIC disk, and one warning from the FAT disk.
    const Case cases[] = {
        {"sound.d88", "0001-sound.d88.html", "", {"clean", "1", "none", "0", "0", "0"}},
        {"hu.d88", "0002-hu.d88.html", "error", {"errors", "1", "hu-basic", "1", "0", "1"}},
        {"missing.d88",
         "0003-missing.d88.html",
         "error",
         {"not read: No such file or directory", "", "", "", "", ""}},
        {"<b>bold<b>.d88", "0004-_b_bold_b_.d88.html", "", {"clean", "1", "none", "0", "0", "0"}},
        {"deleted.d88",
         "0005-deleted.d88.html",
         "warning",
         {"warnings", "1", "none", "0", "1", "0"}},
        {"three.d88",
         "0006-three.d88.html",
         "error",
         {"errors", "3", "hu-basic, fat12", "2", "1", "2"}},
    };
    // The loop addresses rows by position, so a wrong number of rows ends the test here.
    ASSERT_EQ(index.count(kRows), std::size(cases));
    std::set<std::string> files = {"index.html"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Array indexes count from 0 and XPath positions from 1, hence i + 1.
        const std::string row = std::string(kRows) + "[" + std::to_string(i + 1) + "]";
        EXPECT_EQ(index.values(row + "/td[1]"), std::vector<std::string>{c.path});
        EXPECT_EQ(index.values(row + "/td[1]/a/@href"), std::vector<std::string>{c.page});
        EXPECT_EQ(index.values(row + "/td[position() > 1]"), c.cells) << c.path;
        // A clean row has no class attribute at all, so the expected list is empty and not a list
        // of one empty string.
        EXPECT_EQ(index.values(row + "/@class"), c.rowClass.empty()
                                                     ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.rowClass})
            << c.path;
        const Page page(text("out/" + c.page));
        EXPECT_TRUE(page.parsed()) << c.page;
        EXPECT_EQ(page.values("//section/h2"), std::vector<std::string>{c.path});
        files.insert(c.page);
    }
    // The sets must be equal, so a leftover temporary file or an unexpected page fails the test.
    EXPECT_EQ(entries(dir.file("out")), files);
    // The image named with markup would make b elements if its name went into the index unescaped.
    EXPECT_EQ(index.count("//b"), 0u);
    EXPECT_EQ(index.count("//script"), 1u);
    EXPECT_EQ(index.values("//h1"), std::vector<std::string>{"6 D88 images"});
    // An image counts once, under its worst state: hu.d88 and three.d88 have errors, though
    // three.d88 has a warning too. The two clean ones are not mentioned.
    EXPECT_EQ(index.values("//h1/following-sibling::p[1]"),
              std::vector<std::string>{"2 with errors, 1 with warnings only, 1 not read. A heading "
                                       "sorts the table by its column."});
}

TEST_F(D88lsHtmlDirTest, EachPageIsWhatHtmlWritesForTheImageAlone) {
    dir.write("rich.d88", concat({damagedFileImage(), regular2dDisk().bytes()}));
    dir.write("sound.d88", regular2dDisk().bytes());
    const std::vector<std::string> images = {"rich.d88", "sound.d88", "missing.d88"};
    // The second set selects disk 1, which rich.d88 has and sound.d88 lacks, so the pages must
    // also agree where the selection finds nothing.
    const std::vector<std::vector<std::string>> optionSets = {{}, {"--disk=1", "--check"}};
    for (const std::vector<std::string>& options : optionSets) {
        // Both rounds write to the same directory, so the second one also has to replace the pages
        // of the first.
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--html-dir", "out"});
        args.insert(args.end(), images.begin(), images.end());
        const RunResult all = run(args);
        for (std::size_t i = 0; i < images.size(); ++i) {
            std::vector<std::string> alone = options;
            alone.insert(alone.end(), {"--html", images[i]});
            const RunResult page = run(alone);
            EXPECT_EQ(text("out/000" + std::to_string(i + 1) + "-" + images[i] + ".html"), page.out)
                << page.command;
            // What a run on one image reports must appear word for word in the report of the whole
            // run. An image without messages passes, as an empty string is found anywhere.
            EXPECT_NE(all.err.find(page.err), std::string::npos) << all.err;
        }
        // The missing image alone sets the status to 1, in both rounds.
        EXPECT_EQ(all.status, 1) << all.command;
    }
}

TEST_F(D88lsHtmlDirTest, FilesAreWrittenOnlyWhereTheyAreSafe) {
    dir.write("sound.d88", tinyImage());
    dir.write("victim", Bytes{'k', 'e', 'p', 't'});
    ASSERT_EQ(mkdir(dir.file("linked").c_str(), 0777), 0);
    // The targets are relative to the directory linked, so both links lead to the file victim
    // beside it. Writing through either would change that file.
    ASSERT_EQ(symlink("../victim", dir.file("linked/index.html").c_str()), 0);
    ASSERT_EQ(symlink("../victim", dir.file("linked/0001-sound.d88.html").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("replaced").c_str(), 0777), 0);
    dir.write("replaced/index.html", Bytes{'o', 'l', 'd'});
    // An image of the run where a page of it goes.
    ASSERT_EQ(mkdir(dir.file("holding").c_str(), 0777), 0);
    // As second image of its run, sound.d88 gets the page name 0002-sound.d88.html, which is the
    // very file given as first image.
    dir.write("holding/0002-sound.d88.html", tinyImage());
    dir.write("plain", Bytes{'f'});

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::set<std::string> written;  // besides the pages refused
    };
    // A refused page costs the run its zero status but not its other pages: in holding, the index
    // and the first page are still written. The directory made is created, while no/such is not,
    // as its parent is missing.
    const Case cases[] = {
        {{"--html-dir", "linked", "sound.d88"},
         1,
         "d88ls: linked/0001-sound.d88.html: is a symbolic link; not followed\n"
         "d88ls: linked/index.html: is a symbolic link; not followed\n",
         {"index.html", "0001-sound.d88.html"}},
        {{"--html-dir=replaced/", "sound.d88"}, 0, "", {"index.html", "0001-sound.d88.html"}},
        {{"--html-dir", "holding", "holding/0002-sound.d88.html", "sound.d88"},
         1,
         "d88ls: holding/0002-sound.d88.html: is an image read; not replaced\n",
         {"index.html", "0001-0002-sound.d88.html.html", "0002-sound.d88.html"}},
        {{"--html-dir", "made", "sound.d88"}, 0, "", {"index.html", "0001-sound.d88.html"}},
        {{"--html-dir", "no/such", "sound.d88"},
         1,
         "d88ls: no/such: No such file or directory\n",
         {}},
        {{"--html-dir", "plain", "sound.d88"}, 1, "d88ls: plain: Not a directory\n", {}},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << result.command;
        EXPECT_EQ(result.err, c.err) << result.command;
        EXPECT_EQ(result.out, "") << result.command;
        // Only the case in the --html-dir=replaced/ form has no separate directory argument, so
        // its name is spelled out.
        const std::string directory = c.args[0] == "--html-dir" ? c.args[1] : "replaced";
        // An empty set marks the runs that end up with no directory to list.
        if (!c.written.empty()) {
            // The listing also holds names that were there before, so the two links of linked are
            // expected although nothing went through them.
            EXPECT_EQ(entries(dir.file(directory)), c.written) << result.command;
        }
    }
    EXPECT_EQ(text("victim"), "kept");
    struct stat status;
    // lstat looks at the link itself; stat would follow it to victim and could not tell whether
    // the link had been replaced.
    ASSERT_EQ(lstat(dir.file("linked/index.html").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(Page(text("replaced/index.html")).count(kRows), 1u);
    // The image must still hold its own bytes, not the page that would have had its name.
    EXPECT_TRUE(bytesEqual(tinyImage(), readFile(dir.file("holding/0002-sound.d88.html"))));
    EXPECT_FALSE(Page(text("holding/index.html")).values(kRows).empty());
    // The parent directory must not be made on the way to no/such.
    EXPECT_FALSE(entries(dir.path()).count("no"));
}

// A write cut short by a file-size limit leaves the old file and no
// temporary one, and is reported.
TEST_F(D88lsHtmlDirTest, AFailedWriteKeepsTheOldFile) {
    dir.write("sound.d88", tinyImage());
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    dir.write("out/index.html", Bytes{'o', 'l', 'd'});
    const RunResult result =
        runProgram(D88LS_PATH, dir.path(), {"--html-dir", "out", "sound.d88"}, [] {
            // Both pages are larger than 1,024 bytes, so each write fails part of the way. Passing
            // the limit also raises SIGXFSZ, whose default action ends the process, so the
            // messages appear only if d88ls outlives that signal.
            const rlimit limit = {1024, 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_EQ(result.err,
              "d88ls: out/0001-sound.d88.html: File too large\n"
              "d88ls: out/index.html: File too large\n");
    // Neither a partial page nor a temporary file may stay beside the old index.
    EXPECT_EQ(entries(dir.file("out")), std::set<std::string>{"index.html"});
    EXPECT_EQ(text("out/index.html"), "old");
}

TEST_F(D88lsHtmlDirTest, PageNamesAreSafeAndInArgumentOrder) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    const std::string longName = std::string(150, 'x') + ".d88";
    // A page name comes from the last part of the path, with a space or each byte of a non-ASCII
    // character turned into an underscore: the three UTF-8 bytes here give three. It is cut to 100
    // characters, which costs the long name its .d88. The directory sub/ can't be read as an image
    // but still gets page 4.
    const std::vector<std::string> paths = {"sub/a b.d88", "sub/\xE3\x81\x82.d88", longName,
                                            "sub/"};
    // The fourth path is the directory made above, so only the first three are written as files.
    for (const std::string& path : {paths[0], paths[1], paths[2]}) {
        dir.write(path, tinyImage());
    }
    std::vector<std::string> args = {"--html-dir", "out"};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_EQ(entries(dir.file("out")),
              (std::set<std::string>{"index.html", "0001-a_b.d88.html", "0002-___.d88.html",
                                     "0003-" + std::string(100, 'x') + ".html", "0004-sub.html"}));
}

TEST_F(D88lsHtmlDirTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--html-dir", "out", "--json", "x.d88"},
         "d88ls: --json and --html-dir exclude each other"},
        {{"--html-dir", "out", "--html", "x.d88"},
         "d88ls: --html and --html-dir exclude each other"},
        {{"--html-dir=", "x.d88"}, "d88ls: the --html-dir directory is empty"},
        {{"--html-dir"}, "d88ls: option '--html-dir' needs a directory"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, 1) << result.command;
        // Only the first line is compared; more text may follow it.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message);
        EXPECT_EQ(result.out, "");
    }
    // The arguments must be refused before the output directory is made.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
}

// The sanitizers keep freed memory aside, so the peak says nothing there.
// The most memory any program this test ran has held, in bytes.
long childPeakMemory() {
    // RUSAGE_CHILDREN gives the peak of the largest child waited for so far. It never falls, so
    // the small run has to be measured before the large one.
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Linux reports ru_maxrss in units of 1,024 bytes.
    return usage.ru_maxrss * 1024L;
}

// The pages are streamed and only the rows kept: 10,000 images need little
// more memory than 100, and the index stays small.
TEST_F(D88lsHtmlDirTest, TenThousandImagesKeepTheIndexAndTheMemorySmall) {
    dir.write("tiny.d88", tinyImage());
    // The same image is named over and over, so the runs differ in the number of rows and pages
    // and not in what is read.
    const auto runOn = [&](int images) {
        std::vector<std::string> args = {"--html-dir", "out" + std::to_string(images)};
        args.insert(args.end(), static_cast<std::size_t>(images), "tiny.d88");
        return run(args);
    };
    ASSERT_EQ(runOn(100).status, 0);
    const long hundredPeak = childPeakMemory();
    const RunResult result = runOn(10000);
    // The message is written out because the real command would repeat the image name 10,000
    // times.
    EXPECT_EQ(result.status, 0) << "d88ls --html-dir out10000 tiny.d88 (10,000 times)";
    if (!kSanitized) {
        // The allowance is 4 MiB for 9,900 more images, about 420 bytes each, so keeping whole
        // pages in memory would go past it.
        EXPECT_LT(childPeakMemory(), hundredPeak + (4L << 20));
    }
    struct stat status;
    ASSERT_EQ(stat(dir.file("out10000/index.html").c_str(), &status), 0);
    // 5 MiB over 10,000 rows leaves some 520 bytes for each.
    EXPECT_LT(status.st_size, 5 << 20);
    const Page index(text("out10000/index.html"));
    ASSERT_TRUE(index.parsed());
    EXPECT_EQ(index.count(kRows), 10000u);
    // The number 10,000 needs five digits, and every page of the run gets that width, so names
    // still sort in argument order.
    EXPECT_EQ(index.values(std::string(kRows) + "[1]/td[1]/a/@href"),
              std::vector<std::string>{"00001-tiny.d88.html"});
    EXPECT_EQ(index.values(std::string(kRows) + "[10000]/td[1]/a/@href"),
              std::vector<std::string>{"10000-tiny.d88.html"});
    // One page for each image, and the index.
    EXPECT_EQ(entries(dir.file("out10000")).size(), 10001u);
}

// Chromium's DOM of a page and a screenshot of it, kept in the build
// directory as name.png.
struct Drawn {
    RunResult dom;
    std::set<std::uint32_t> colours;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Stays false when Chromium fails or the PNG can't be read; the other fields taken from the
    // picture mean something only when it is true.
    bool decoded = false;
};

// Runs Chromium twice on the same page, once for the DOM as text and once for the picture. The
// caller has to look at dom.status and decoded, as a failure of either run is only recorded here.
Drawn drawInChromium(const std::string& chromium, const TempDir& dir, const std::string& page,
                     const std::string& name) {
    Drawn drawn;
    std::vector<std::string> dump = chromiumArguments(dir.file("profile"));
    dump.push_back("--dump-dom");
    dump.push_back("file://" + page);
    drawn.dom = runProgram(chromium.c_str(), dir.path(), dump);
    const std::string screenshot = std::string(D88_ARTIFACT_DIR) + "/" + name + ".png";
    // A picture left by an earlier run would otherwise pass for this one's if Chromium wrote none.
    std::remove(screenshot.c_str());
    std::vector<std::string> draw = chromiumArguments(dir.file("profile"));
    draw.push_back("--screenshot=" + screenshot);
    draw.push_back("file://" + page);
    if (runProgram(chromium.c_str(), dir.path(), draw).status == 0) {
        drawn.decoded = readPng(screenshot, &drawn.width, &drawn.height, &drawn.colours);
    }
    return drawn;
}

TEST_F(D88lsHtmlDirTest, ChromiumDrawsTheIndexOfAThousandImagesAndAPage) {
    const std::string chromium = chromiumPath();
    if (chromium.empty()) {
        GTEST_SKIP() << "Chromium is needed to open the pages in a browser";
    }
    dir.write("tiny.d88", tinyImage());
    dir.write("hu.d88", damagedFileImage());
    // Every hundredth image has errors, the first among them.
    std::vector<std::string> args = {"--html-dir", "out"};
    for (int i = 0; i < 1000; ++i) {
        args.push_back(i % 100 == 0 ? "hu.d88" : "tiny.d88");
    }
    const RunResult result = run(args);
    // Images with errors don't change the status as long as --check is not given.
    ASSERT_EQ(result.status, 0) << "d88ls --html-dir out on 1,000 images";

    const Drawn index = drawInChromium(chromium, dir, dir.file("out/index.html"), "d88ls-index");
    ASSERT_EQ(index.dom.status, 0) << index.dom.command << index.dom.err;
    const Page built(index.dom.out);
    ASSERT_TRUE(built.parsed());
    EXPECT_EQ(built.count(kRows), 1000u);
    EXPECT_EQ(built.count(std::string(kRows) + "[@class='error']"), 10u);
    // Row 2 is the first sound image, since row 1 has errors.
    EXPECT_EQ(built.values(std::string(kRows) + "[2]/td[1]"), std::vector<std::string>{"tiny.d88"});
    // The script made the headings reachable by keyboard.
    EXPECT_EQ(built.count("//table[@class='index']/thead/tr/th[@tabindex='0']"), 7u);
    ASSERT_TRUE(index.decoded);
    // The picture has the size of the window and not of the page, which with 1,000 rows is far
    // taller.
    EXPECT_EQ(index.width, 1000u);
    EXPECT_EQ(index.height, 760u);
    EXPECT_GT(index.colours.size(), 16u) << "a blank page";
    EXPECT_EQ(index.colours.count(0xFBE0D0), 1u) << "the error row's background";

    // Two clicks on the Errors heading: the rows with most errors first.
    std::string html = text("out/index.html");
    // Placed at the end of the body, the added script runs after the page's own has set up the
    // headings. Index 4 counts from 0: image, state, disks, file systems, errors. The first click
    // sorts upwards, the second downwards.
    html.insert(html.rfind("</body>"),
                "<script>var errors = document.querySelectorAll('th')[4];"
                " errors.click(); errors.click();</script>\n");
    const std::string sortedPage = dir.write("out/sorted.html", Bytes(html.begin(), html.end()));
    std::vector<std::string> dump = chromiumArguments(dir.file("profile"));
    dump.insert(dump.end(), {"--dump-dom", "file://" + sortedPage});
    const RunResult sortedDom = runProgram(chromium.c_str(), dir.path(), dump);
    ASSERT_EQ(sortedDom.status, 0) << sortedDom.command << sortedDom.err;
    const Page sorted(sortedDom.out);
    ASSERT_TRUE(sorted.parsed());
    // Exactly one heading may carry aria-sort, the one sorted by.
    EXPECT_EQ(sorted.values("//th[@aria-sort]"), std::vector<std::string>{"Errors"});
    EXPECT_EQ(sorted.values("//th[@aria-sort]/@aria-sort"), std::vector<std::string>{"descending"});
    const std::vector<std::string> links = sorted.values(std::string(kRows) + "/td[1]/a/@href");
    ASSERT_EQ(links.size(), 1000u);
    for (int i = 0; i < 10; ++i) {
        // Rows with equal counts keep the order of the arguments, also when sorted downwards: the
        // ten are pages 1, 101, 201 and so on to 901.
        EXPECT_EQ(links[static_cast<std::size_t>(i)], htmlPage(i * 100 + 1, "hu.d88")) << i;
    }
    // The first image without errors follows them: number 2, as number 1 has moved to the front
    // group.
    EXPECT_EQ(links[10], htmlPage(2, "tiny.d88"));

    const Drawn page =
        drawInChromium(chromium, dir, dir.file("out/" + htmlPage(1, "hu.d88")), "d88ls-index-page");
    ASSERT_EQ(page.dom.status, 0) << page.dom.command << page.dom.err;
    const Page pageBuilt(page.dom.out);
    ASSERT_TRUE(pageBuilt.parsed());
    EXPECT_EQ(pageBuilt.values("//section/h2"), std::vector<std::string>{"hu.d88"});
    EXPECT_EQ(pageBuilt.values("//table[@class='files']/tbody/tr[@class='damaged']/td[1]"),
              std::vector<std::string>{"Broken.Bin"});
    ASSERT_TRUE(page.decoded);
    EXPECT_GT(page.colours.size(), 16u) << "a blank page";
    // The map's cells in their states' colours: sound and error.
    EXPECT_EQ(page.colours.count(0xD9ECD0), 1u);
    EXPECT_EQ(page.colours.count(0xD55E00), 1u);
}

}  // namespace
