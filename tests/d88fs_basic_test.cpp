// Runs the real d88fs on disks holding tokenised BASIC programs: cat --basic
// and get --basic list them, ls says which files are programs and in which
// dialect, and a damaged or unlistable program is reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

// Stores a 16-bit word low byte first, as lengths, line numbers and links are kept in these
// programs: 0xC009 becomes 0x09, 0xC0. Anything above 16 bits is dropped.
void appendWord(Bytes& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

// 10 PRINT "ｱ" / 20 END, as Hu-BASIC saves it.
const Bytes kHuProgram = {0x0A, 0x00, 0x0A, 0x00, 0x8F, ' ',  '"',  0xB1, '"',
                          0x00, 0x06, 0x00, 0x14, 0x00, 0x98, 0x00, 0x00, 0x00};
// The quoted character is the single byte 0xB1 in the program but UTF-8 here, so matching this
// text also covers the character conversion.
const char kHuListing[] = "10 PRINT \"ｱ\"\n20 END\n";

// 10 <0x9A> 0 / 20 END in the linked layout, loaded at base; 0x9A is OUT in
// N88-BASIC and CSAVE in N-BASIC.
Bytes linkedProgram(std::size_t base, bool msx) {
    Bytes bytes;
    // The MSX file starts with 0xFF, so its first line sits one byte past base. That byte must go
    // in before the loop, because the links are computed from bytes.size().
    if (msx) {
        bytes.push_back(0xFF);
    }
    // The MSX line carries a number constant with zero bytes inside it. A lister that took the
    // first zero for the line's end would cut the line short.
    const Bytes first =
        msx ? Bytes{0x91, ' ', 0x1D, 0x41, 0x15, 0x00, 0x00} : Bytes{0x9A, ' ', 0x11};
    const Bytes second = {0x81};
    std::uint16_t number = 10;
    for (const Bytes& tokens : {first, second}) {
        // The link is the address of the next line: two bytes of link, two of line number, the
        // tokens and a closing zero. With base 0xC001 the first line takes 4 + 3 + 1 = 8 bytes and
        // links to 0xC009; the second takes 6 and links to 0xC00F. The size has to be read before
        // this word is appended.
        appendWord(bytes, base + bytes.size() + 4 + tokens.size() + 1);
        appendWord(bytes, number);
        bytes.insert(bytes.end(), tokens.begin(), tokens.end());
        bytes.push_back(0);
        number = 20;
    }
    // A zero link where the next line would begin ends the program.
    appendWord(bytes, 0);
    return bytes;
}

// Puts a program in cluster 2 and a text file in cluster 3, so that one image serves both the
// listing and the --text cases.
Bytes huDisk(const Bytes& program) {
    HuBasicDisk disk;
    disk.entry(0, 0x02, "Prog", "Bas", static_cast<std::uint16_t>(program.size()), 2);
    disk.store({2}, program);
    // The directory gives this text a size of 0, so its length has to come from the closing 0x1A.
    // The text is "OK" with CR LF, which --text turns into "OK\n".
    disk.entry(1, 0x04, "Note", "Asc", 0, 3);
    disk.store({3}, Bytes{'O', 'K', 0x0D, 0x0A, 0x1A});
    return d88Of(disk.flat);
}

// The same program bytes go on either layout, so a difference in the listing, OUT or CSAVE for
// 0x9A, comes from the dialect the layout implies. The entry takes no byte size, and the program
// ends well before its sector does.
Bytes n88Disk(N88BasicDisk::Layout layout) {
    N88BasicDisk disk(layout);
    disk.entry(0, "PROG", "BAS", 0x80, 1);
    disk.store({1}, linkedProgram(0xC001, false));
    disk.entry(1, "DATA", "", 0x00, 2);
    disk.store({2}, Bytes{'1', 0x0D, 0x0A, 0x1A});
    return d88Of(disk.flat);
}

// Both files have the extension BAS and the same attribute, so only their contents tell them
// apart: the program starts with 0xFF, the text with the digit 1.
Bytes msxDisk() {
    Fat12Disk disk(2);
    const Bytes program = linkedProgram(0x8000, true);
    const Bytes text = {'1', '0', ' ', 'E', 'N', 'D', 0x0D, 0x0A};
    disk.entry(Fat12Disk::kRootSector, 0, "GAME    BAS", 0x20, 2,
               static_cast<std::uint32_t>(program.size()));
    disk.entry(Fat12Disk::kRootSector, 1, "TEXT    BAS", 0x20, 3,
               static_cast<std::uint32_t>(text.size()));
    // Each file fits in one sector, so copying into the first sector of its cluster is enough; a
    // longer one would run past it.
    std::copy(program.begin(), program.end(), disk.flat.sector(Fat12Disk::sectorOf(2)));
    std::copy(text.begin(), text.end(), disk.flat.sector(Fat12Disk::sectorOf(3)));
    // 0xFFF marks the end of a FAT12 chain, which makes each file one cluster long.
    disk.setFat(2, 0xFFF);
    disk.setFat(3, 0xFFF);
    return d88Of(disk.flat);
}

// A program whose dialect ls can name but cat and get cannot list, for want of a keyword table.
Bytes fBasicDisk() {
    FBasicDisk disk;
    disk.entry(0, "PROG", 0x00, false, 3);
    disk.store({3}, Bytes{0xFF, 0x00, 0x0A, 0x00, 0x0A, 0x81, 0x00, 0x00, 0x00, 0x1A});
    return d88Of(disk.flat);
}

class D88fsBasicTest : public ::testing::Test {
protected:
    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    TempDir dir;
};

TEST_F(D88fsBasicTest, CatListsEachDialect) {
    Bytes damaged = kHuProgram;
    damaged[10] = 0x40;  // line 20's length
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"Hu-BASIC", huDisk(kHuProgram), {"Prog.Bas"}, 0, kHuListing, ""},
        {"N88-BASIC, its last sector's rest no damage",
         n88Disk(N88BasicDisk::k2D),
         {"PROG.BAS"},
         0,
         "10 OUT 0\n20 END\n",
         ""},
        {"N-BASIC on the 1D layout",
         n88Disk(N88BasicDisk::k1D),
         {"PROG.BAS"},
         0,
         "10 CSAVE 0\n20 END\n",
         ""},
        {"--dialect over the disk's",
         n88Disk(N88BasicDisk::k2D),
         {"--dialect", "n-basic", "PROG.BAS"},
         0,
         "10 CSAVE 0\n20 END\n",
         ""},
        {"MSX-BASIC", msxDisk(), {"GAME.BAS"}, 0, "10 PRINT 1.5!\n20 END\n", ""},
        {"an MSX .BAS in ASCII is no program",
         msxDisk(),
         {"TEXT.BAS"},
         1,
         "",
         "d88fs: TEXT.BAS: is no tokenised BASIC program (--dialect lists it as one)\n"},
        {"a text file with --text", huDisk(kHuProgram), {"--text", "Note.Asc"}, 0, "OK\n", ""},
        {"F-BASIC",
         fBasicDisk(),
         {"PROG"},
         1,
         "",
         "d88fs: PROG: no keyword table for f-basic programs\n"},
        {"a damaged program",
         huDisk(damaged),
         {"Prog.Bas"},
         2,
         "10 PRINT \"ｱ\"\n",
         "d88fs: Prog.Bas: line 20: its length runs past the file's end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("disk.d88", c.image);
        std::vector<std::string> args = {"cat", "--basic"};
        // The last argument of a case is the path and those before it are options; the image goes
        // between them. The --dialect case runs as cat --basic --dialect n-basic disk.d88
        // PROG.BAS.
        args.insert(args.end(), c.args.begin(), c.args.end() - 1);
        args.push_back("disk.d88");
        args.push_back(c.args.back());
        const RunResult ran = fs(args);
        EXPECT_EQ(c.status, ran.status) << ran.command;
        EXPECT_EQ(c.out, ran.out) << ran.command;
        EXPECT_EQ(c.err, ran.err) << ran.command;
    }
}

// Unlike cat, which fails on a file that is no program, get copies such a file out as stored and
// still ends with status 0.
TEST_F(D88fsBasicTest, GetWritesListingsUnderTheSameNames) {
    dir.write("hu.d88", huDisk(kHuProgram));
    dir.write("msx.d88", msxDisk());
    const RunResult hu = fs({"get", "--basic", "--text", "-o", ".", "hu.d88"});
    EXPECT_EQ(0, hu.status) << hu.command << hu.err;
    EXPECT_EQ(kHuListing, asText(readFile(dir.file("Prog.Bas"))));
    EXPECT_EQ("OK\n", asText(readFile(dir.file("Note.Asc"))));

    // Without --text, a text file stays as stored; a program no program of
    // its dialect (the ASCII .BAS) too.
    const RunResult msx = fs({"get", "--basic", "msx.d88"});
    EXPECT_EQ(0, msx.status) << msx.command << msx.err;
    EXPECT_EQ("10 PRINT 1.5!\n20 END\n", asText(readFile(dir.file("GAME.BAS"))));
    EXPECT_EQ("10 END\r\n", asText(readFile(dir.file("TEXT.BAS"))));

    // An F-BASIC program is not written, and says why.
    dir.write("f.d88", fBasicDisk());
    // The directory is made beforehand so that finding it empty shows that nothing was written.
    // Without it the last check would mean nothing, hence the ASSERT.
    ASSERT_EQ(0, mkdir(dir.file("f").c_str(), 0777));
    const RunResult f = fs({"get", "--basic", "-o", "f", "f.d88"});
    EXPECT_EQ(1, f.status) << f.command;
    EXPECT_EQ("d88fs: PROG: no keyword table for f-basic programs\n", f.err);
    EXPECT_TRUE(entries(dir.file("f")).empty());
}

TEST_F(D88fsBasicTest, LsSaysWhichFilesArePrograms) {
    struct Case {
        const char* name;
        Bytes image;
        // The pairs must stand in directory order, as they are matched with the JSON files by
        // index.
        std::vector<std::pair<std::string, std::string>> basic;  // path, dialect or ""
    } cases[] = {
        {"Hu-BASIC", huDisk(kHuProgram), {{"Prog.Bas", "hu-basic"}, {"Note.Asc", ""}}},
        {"N88-BASIC", n88Disk(N88BasicDisk::k2D), {{"PROG.BAS", "n88-basic"}, {"DATA", ""}}},
        {"N-BASIC", n88Disk(N88BasicDisk::k1D), {{"PROG.BAS", "n-basic"}, {"DATA", ""}}},
        {"MSX-BASIC", msxDisk(), {{"GAME.BAS", "msx-basic"}, {"TEXT.BAS", ""}}},
        {"F-BASIC", fBasicDisk(), {{"PROG", "f-basic"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("disk.d88", c.image);
        const RunResult listed = fs({"ls", "--json", "disk.d88"});
        EXPECT_EQ(0, listed.status) << listed.command << listed.err;
        const json document = json::parse(listed.out);
        const RunResult longListing = fs({"ls", "-l", "disk.d88"});
        EXPECT_EQ(0, longListing.status) << longListing.command << longListing.err;
        ASSERT_EQ(c.basic.size(), document["files"].size()) << listed.out;
        for (std::size_t i = 0; i < c.basic.size(); ++i) {
            const auto& [path, dialect] = c.basic[i];
            const json& file = document["files"][i];
            EXPECT_EQ(path, file["path"]);
            // value() yields null for a missing key, so a file that is no program may either lack
            // "basic" or hold null.
            EXPECT_EQ(dialect.empty() ? json() : json(dialect), file.value("basic", json()))
                << path;
            // The spaces on both sides keep a dialect from matching inside a longer word.
            const std::string column = " " + (dialect.empty() ? "-" : dialect) + " ";
            // The path ends its line after two spaces, so this finds the line itself and not a
            // longer name ending in the same letters.
            const std::size_t at = longListing.out.find("  " + path + "\n");
            ASSERT_NE(std::string::npos, at) << longListing.out;
            // On the first line rfind finds no newline and returns npos; adding 1 wraps it to 0,
            // the start of the text.
            const std::size_t lineStart = longListing.out.rfind('\n', at) + 1;
            // The + 1 takes in the first of the two spaces before the path, so a dialect column
            // standing right next to it still has its closing space.
            EXPECT_NE(std::string::npos,
                      longListing.out.substr(lineStart, at - lineStart + 1).find(column))
                << longListing.out;
        }
    }
}

TEST_F(D88fsBasicTest, OptionsInTheirPlace) {
    dir.write("disk.d88", huDisk(kHuProgram));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"ls", "--basic", "disk.d88"},
         "d88fs: --basic and --dialect are options of get and cat\n"},
        {{"cat", "--dialect", "n88-basic", "disk.d88", "Prog.Bas"},
         "d88fs: --dialect goes with --basic\n"},
        {{"cat", "--basic", "--dialect", "gw-basic", "disk.d88", "Prog.Bas"},
         "d88fs: unknown BASIC dialect 'gw-basic' (hu-basic, n88-basic, n-basic, msx-basic)\n"},
    };
    for (const auto& c : cases) {
        const RunResult ran = fs(c.args);
        EXPECT_EQ(1, ran.status) << ran.command;
        // rfind from position 0 can match only at the very start, so this checks a prefix and lets
        // more text follow the message.
        EXPECT_EQ(0U, ran.err.rfind(c.err, 0)) << ran.command << "\n" << ran.err;
    }
    // Asking for help needs neither --basic nor an image. F-BASIC is absent from the names, in
    // line with its having no keyword table.
    const RunResult help = fs({"cat", "--dialect", "help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("hu-basic\nn88-basic\nn-basic\nmsx-basic\n", help.out);
}

}  // namespace
