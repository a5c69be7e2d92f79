// Runs the real d88ls on images built in code: the record attributes, the
// findings of --check with their codes, the JSON documents and many images.
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

using nlohmann::json;

// A 256-byte record (N of 1) whose data is derived from its ID. It lets a test add a record with
// an ID that does not belong to the track it is put on.
SectorRecord plain(std::uint8_t c, std::uint8_t h, std::uint8_t r) {
    return sectorRecord(c, h, r, 1, sectorData(c, h, r, 256));
}

// Gives each test a directory of its own and runs d88ls in it. Images are built in memory, written
// with dir.write() and then listed, so a test knows every byte the program reads.
class D88lsCheckTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    TempDir dir;
};

// The codes of --check's lines: the second word of each.
std::multiset<std::string> textCodes(const std::string& out) {
    // Reads severity and code as two words and drops the rest of the line. It fits the output for
    // one image, where no path stands in front. A multiset keeps repeats, so a finding given twice
    // does not pass for one. From "error no-disk: ..." it takes "no-disk", without the colon.
    std::multiset<std::string> codes;
    std::istringstream lines(out);
    std::string severity;
    std::string code;
    std::string rest;
    while (lines >> severity >> code) {
        // A finding that lies nowhere in particular has its colon right after the code.
        if (!code.empty() && code.back() == ':') {
            code.pop_back();
        }
        codes.insert(code);
        std::getline(lines, rest);
    }
    return codes;
}

// The counterpart of textCodes for --json, so that both outputs can be held against one expected
// set. A missing key or malformed JSON throws, which fails the test.
std::multiset<std::string> jsonCodes(const std::string& out) {
    std::multiset<std::string> codes;
    const json document = json::parse(out);
    for (const json& finding : document.at("findings")) {
        codes.insert(finding.at("code").get<std::string>());
    }
    return codes;
}

// Sets the sector count of each record, in order. counts must have at least as many values as
// there are records, as the loop reads one for each without a check.
std::vector<SectorRecord> withCounts(std::vector<SectorRecord> records,
                                     const std::vector<std::int32_t>& counts) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].sectorCount = counts[i];
    }
    return records;
}

// Four records, of which the third, R3, has the status. Messages about it therefore say record 2,
// as records count from 0.
std::vector<SectorRecord> withStatus(std::uint8_t status) {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 4);
    records[2].status = status;
    return records;
}

std::string hexOf(const std::string& text) {
    std::string hex;
    char pair[3];
    // Room for two digits and the closing zero. The cast matters where char is signed: 0xFF would
    // otherwise be widened to a negative int and print as ffffffff instead of ff.
    for (const char byte : text) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        hex += pair;
    }
    return hex;
}

Bytes withStatusImage() { return DiskBuilder().track(0, withStatus(0xB0)).bytes(); }

// Drops count bytes from the end, as a copy broken off early would. count must not be larger than
// the image.
Bytes cutBy(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count));
}

// The codes reported as errors; a code that is not here is taken for a warning. The test derives
// from it both the exit status (2 or 3) and the word before the code in the listing, so a new
// error code has to be added here.
const std::set<std::string> kErrorCodes = {
    "disk-cut-off",   "record-cut-off",     "crc-error",          "missing-mark",  "count-zero",
    "count-mismatch", "track-outside-disk", "overlapping-tracks", "repeated-disk", "no-disk",
    "too-many-disks", "track-past-disk",    "listing-cut"};

TEST_F(D88lsCheckTest, EachFindingCodeComesFromItsFixtureAlone) {
    struct Case {
        // The constructor lets a fixture leave out the expected codes when its name is the code.
        // Where two fixtures give one code, the name has a note in brackets and the code is given
        // on its own.
        Case(const char* name, Bytes bytes, std::multiset<std::string> expected = {})
            : code(name), image(std::move(bytes)), codes(std::move(expected)) {}
        const char* code;
        Bytes image;
        std::multiset<std::string> codes;  // empty: just the code
    };
    const Bytes small = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    // Each variant departs from a regular track in one respect, so that one code results: the
    // deleted record has both mark and status set, the oversized one has 300 data bytes where N of
    // 1 means 256, the duplicate repeats R2 in place of R4, and the last track has the IDs of
    // cylinder 1 but is put on track 0.
    std::vector<SectorRecord> deleted = regularTrack(0, 0, 1, 4);
    deleted[1].deletedMark = 0x10;
    deleted[1].status = 0x10;
    std::vector<SectorRecord> oversized = regularTrack(0, 0, 1, 4);
    oversized[3].data.resize(300, 0x11);
    std::vector<SectorRecord> duplicated = regularTrack(0, 0, 1, 4);
    duplicated[3] = duplicated[1];
    std::vector<SectorRecord> wrongCylinder = regularTrack(1, 0, 1, 4);
    Bytes trailing = small;
    trailing.resize(trailing.size() + 100, 0x22);
    // The sizes matter. small is 688 + 2 * 272 = 1232 bytes, so a size field of 5000 runs past the
    // file. For record-cut-off both field and file are 1132, so the disk fits and its last record
    // does not. A header takes 688 bytes, hence no disk in 687. 64 disks are read: a 65th gives
    // too-many-disks, while 700 zero bytes after the 64th are trailing bytes.
    const Case cases[] = {
        {"disk-cut-off", DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).sizeField(5000).bytes()},
        {"record-cut-off", cutBy(DiskBuilder()
                                     .track(0, regularTrack(0, 0, 1, 2))
                                     .sizeField(static_cast<std::uint32_t>(small.size() - 100))
                                     .bytes(),
                                 100)},
        {"crc-error", DiskBuilder().track(0, withStatus(0xB0)).bytes()},
        {"crc-error (ID)", DiskBuilder().track(0, withStatus(0xA0)).bytes(), {"crc-error"}},
        {"missing-mark", DiskBuilder().track(0, withStatus(0xF0)).bytes()},
        {"missing-mark (address)",
         DiskBuilder().track(0, withStatus(0xE0)).bytes(),
         {"missing-mark"}},
        {"count-zero",
         DiskBuilder().track(0, withCounts(regularTrack(0, 0, 1, 3), {3, 0, 3})).bytes()},
        {"count-mismatch",
         DiskBuilder().track(0, withCounts(regularTrack(0, 0, 1, 3), {3, 5, 3})).bytes()},
        {"track-outside-disk", DiskBuilder().trackOffset(5, 0x7FFFFFF0u).bytes()},
        {"overlapping-tracks", DiskBuilder()
                                   .track(0, withCounts(regularTrack(0, 0, 1, 2), {4, 4}))
                                   .track(1, regularTrack(0, 1, 1, 2))
                                   .bytes()},
        {"repeated-disk", DiskBuilder().sizeField(0).bytes()},
        {"short-track-table", DiskBuilder()
                                  .tableEntries(160)
                                  .track(0, regularTrack(0, 0, 1, 16))
                                  .track(1, regularTrack(0, 1, 1, 16))
                                  .bytes()},
        {"deleted-data", DiskBuilder().track(0, deleted).bytes()},
        {"data-size-not-nominal", DiskBuilder().track(0, oversized).bytes()},
        {"duplicate-id", DiskBuilder().track(0, duplicated).bytes()},
        {"id-not-track", DiskBuilder().track(0, wrongCylinder).bytes()},
        {"unknown-media", DiskBuilder().mediaType(0x41).bytes()},
        {"media-mismatch", DiskBuilder().track(0, regularTrack(0, 0, 1, 25)).bytes()},
        {"odd-write-protect", DiskBuilder().headerByte(0x1A, 0x01).bytes()},
        {"name-unterminated", DiskBuilder().name("ABCDEFGHIJKLMNOPQ").bytes()},
        {"shared-track-offset",
         DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).trackOffset(1, 688).bytes()},
        {"trailing-bytes", trailing},
        {"trailing-bytes (after 64 disks)",
         concat({concat(std::vector<Bytes>(64, small)), Bytes(700, 0)}),
         {"trailing-bytes"}},
        {"too-many-disks", concat(std::vector<Bytes>(65, small))},
        {"no-disk", Bytes()},
        {"no-disk (a cut header)", Bytes(687, 0x41), {"no-disk"}},
        // Counts of 4 in a disk that holds 2 records, then another disk.
        {"track-past-disk",
         concat({DiskBuilder().track(0, withCounts(regularTrack(0, 0, 1, 2), {4, 4})).bytes(),
                 small})},
        {"unknown-status", DiskBuilder().track(0, withStatus(0x05)).bytes()},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("finding.d88", c.image);
        std::multiset<std::string> wanted = c.codes;
        if (wanted.empty()) {
            wanted.insert(c.code);
        }
        // The first code settles the severity for the whole fixture, which works because each
        // fixture yields a single code.
        const bool error = kErrorCodes.count(*wanted.begin()) > 0;
        const RunResult text = run({"--check", path});
        EXPECT_EQ(text.status, error ? 2 : 3) << c.code << text.command;
        EXPECT_EQ(textCodes(text.out), wanted) << c.code << "\n" << text.out;
        EXPECT_EQ(text.err, "") << c.code;
        const RunResult asJson = run({"--check", "--json", path});
        // The form of the output must not change the verdict: with --json the exit status and the
        // codes are the same as in text.
        EXPECT_EQ(asJson.status, text.status) << c.code;
        EXPECT_EQ(jsonCodes(asJson.out), wanted) << c.code << "\n" << asJson.out;
        // The listing shows the same findings under the disk, or after the
        // disks for the image as a whole; a file of no disk says just that.
        if (*wanted.begin() == "no-disk") {
            continue;
        }
        const RunResult listing = run({path});
        // Without --check, findings do not affect the exit status. The listing also writes them
        // differently, with the colon after the severity: "error: crc-error" against "error
        // crc-error" in --check.
        EXPECT_EQ(listing.status, 0) << c.code;
        EXPECT_NE(listing.out.find(std::string(error ? "error: " : "warning: ") + *wanted.begin()),
                  std::string::npos)
            << c.code << "\n"
            << listing.out;
    }
}

TEST_F(D88lsCheckTest, RegularImagesHaveNoFindings) {
    DiskBuilder twoHd;
    twoHd.mediaType(0x20);
    // 154 tracks are 77 cylinders of two heads. An even track is head 0 and an odd one head 1, so
    // track 5 gets C2 H1. Eight sectors with N of 3 hold 8,192 bytes, which the 2HD media byte
    // allows; on a 2D disk that would be a media mismatch.
    for (std::int32_t track = 0; track < 154; ++track) {
        twoHd.track(track, regularTrack(track / 2, track % 2, 1, 8, 3));
    }
    const std::string twoD = dir.write("2d.d88", regular2dDisk().bytes());
    const std::string twoHdPath = dir.write("2hd.d88", twoHd.bytes());
    const std::string both =
        dir.write("both.d88", concat({regular2dDisk().bytes(), twoHd.bytes()}));
    for (const std::string& path : {twoD, twoHdPath, both}) {
        const RunResult result = run({"--check", path});
        EXPECT_EQ(result.status, 0) << result.command;
        EXPECT_EQ(result.out, "") << path;
        EXPECT_EQ(result.err, "");
    }
    // With several images --check puts the path on the lines of findings, so two images without
    // findings must still print nothing, not even a heading.
    const RunResult result = run({"--check", twoD, twoHdPath});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out, "");
}

TEST_F(D88lsCheckTest, TrackLinesShowEveryUnusualAttribute) {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 9);
    // Each change gives one record something to show. R2 and R3 get the same density, to prove
    // that neighbours that look alike are joined as "R2-3 ... FM", while any difference ends the
    // range. Status 0x77 has no name and must be shown as a number.
    records[1].density = 0x40;
    records[2].density = 0x40;
    records[3].deletedMark = 0x10;
    records[4].status = 0xB0;
    records[5].status = 0x77;
    records[6].data.resize(300, 0);
    records[7].sectorCount = 12;
    records[8].reserved[0] = 0xAB;
    // The ID changes C, then H, with R going on by one: each starts a range.
    records.push_back(plain(1, 0, 10));
    records.push_back(plain(1, 1, 11));
    const Bytes disk = DiskBuilder().headerByte(0x1A, 0x10).track(0, records).bytes();
    const RunResult result = run({"--disk", "0", dir.write("attributes.d88", disk)});
    EXPECT_EQ(result.status, 0) << result.command;
    const std::string out = result.out;
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "disk 0: \"\", media type 0x00 (2D), 1 track, write-protected");
    // The text runs from the track's line to the end of the output, so the comparison also demands
    // that nothing follows that line.
    const std::string track = out.substr(out.find("  track 0"));
    EXPECT_EQ(track,
              "  track 0 (C0 H0): 11 sectors: C0 H0 R1 N1 (256), C0 H0 R2-3 N1 (256) FM, "
              "C0 H0 R4 N1 (256) deleted, C0 H0 R5 N1 (256) data CRC error, C0 H0 R6 N1 (256) "
              "status 0x77, C0 H0 R7 N1 (256) data 300, C0 H0 R8 N1 (256) count 12, "
              "C0 H0 R9 N1 (256) reserved ab00000000, C1 H0 R10 N1 (256), C1 H1 R11 N1 (256)\n");

    // Status 0x10 alone is deleted data too.
    std::vector<SectorRecord> byStatus = regularTrack(0, 0, 1, 2);
    byStatus[1].status = 0x10;
    const RunResult statusResult =
        run({dir.write("status.d88", DiskBuilder().track(0, byStatus).bytes())});
    EXPECT_NE(statusResult.out.find("C0 H0 R1 N1 (256), C0 H0 R2 N1 (256) deleted\n"),
              std::string::npos)
        << statusResult.out;

    // A count of 0 is shown, and a track whose records all disagree with the
    // number listed shows each of them.
    const Bytes zero =
        DiskBuilder().track(0, withCounts(regularTrack(0, 0, 1, 3), {3, 0, 3})).bytes();
    const RunResult zeroResult = run({dir.write("zero.d88", zero)});
    EXPECT_NE(zeroResult.out.find(
                  "  track 0 (C0 H0): 3 sectors: C0 H0 R1 N1 (256), C0 H0 R2 N1 (256) count 0, "
                  "C0 H0 R3 N1 (256)\n"),
              std::string::npos)
        << zeroResult.out;
}

TEST_F(D88lsCheckTest, JsonMatchesTheBytesOfTheImage) {
    // A record for each field that could be lost on the way to JSON: density, deleted mark, status
    // and the last of the five reserved bytes. The loop below compares them with the structures
    // the image was built from, not with numbers written twice.
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 4);
    records[1].density = 0x40;
    records[2].deletedMark = 0x10;
    records[2].status = 0x10;
    records[3].status = 0xB0;
    records[3].reserved[4] = 0x05;
    records.push_back(records[0]);  // a duplicate of R1
    const Bytes first = DiskBuilder().name("RICH").track(0, records).bytes();
    // The second disk differs from the first in name, media and write protection, and its only
    // track is number 2, so a value taken from the wrong disk or an index counted from the tracks
    // present would show.
    const Bytes second = DiskBuilder()
                             .name(std::string("\x83\x74\x83\x40", 4))
                             .mediaType(0x20)
                             .headerByte(0x1A, 0x10)
                             .track(2, regularTrack(1, 0, 1, 2, 3))
                             .bytes();
    const Bytes image = concat({first, second});
    const std::string path = dir.write("rich.d88", image);
    const RunResult result = run({"--json", path});
    ASSERT_EQ(result.status, 0) << result.command;
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << "one line";
    const json document = json::parse(result.out);
    EXPECT_EQ(document.at("schema"), 3);
    EXPECT_EQ(document.at("path"), path);
    EXPECT_EQ(document.at("file_size"), image.size());
    ASSERT_EQ(document.at("disks").size(), 2u);

    const json& disk0 = document["disks"][0];
    EXPECT_EQ(disk0.at("index"), 0);
    EXPECT_EQ(disk0.at("offset"), 0);
    EXPECT_EQ(disk0.at("size"), first.size());
    EXPECT_EQ(disk0.at("name"), "RICH");
    EXPECT_EQ(disk0.at("name_hex"), "52494348");
    EXPECT_EQ(disk0.at("media"), "2D");
    EXPECT_EQ(disk0.at("write_protect"), 0);
    ASSERT_EQ(disk0.at("tracks").size(), 1u);
    const json& track = disk0["tracks"][0];
    EXPECT_EQ(track.at("index"), 0);
    EXPECT_EQ(track.at("cylinder"), 0);
    EXPECT_EQ(track.at("head"), 0);
    EXPECT_EQ(track.at("offset"), 688);
    ASSERT_EQ(track.at("records").size(), records.size());
    // Offsets of the records from the start of their track. The track begins right after the
    // 688-byte header, so position is 688 plus the offset; this leaves out a disk offset because
    // the first disk starts at 0.
    const std::vector<std::size_t> offsets = recordOffsets(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json& record = track["records"][i];
        const SectorRecord& built = records[i];
        EXPECT_EQ(record.at("c"), built.c) << i;
        EXPECT_EQ(record.at("h"), built.h) << i;
        EXPECT_EQ(record.at("r"), built.r) << i;
        EXPECT_EQ(record.at("n"), built.n) << i;
        // The count is the number of records on the track as built, 5 with the added copy, and not
        // the 4 that regularTrack made.
        EXPECT_EQ(record.at("count"), records.size()) << i;
        EXPECT_EQ(record.at("density"), built.density) << i;
        EXPECT_EQ(record.at("deleted"), built.deletedMark) << i;
        EXPECT_EQ(record.at("status"), built.status) << i;
        char reserved[16];
        std::snprintf(reserved, sizeof reserved, "%02x%02x%02x%02x%02x", built.reserved[0],
                      built.reserved[1], built.reserved[2], built.reserved[3], built.reserved[4]);
        EXPECT_EQ(record.at("reserved_hex"), reserved) << i;
        EXPECT_EQ(record.at("data_size"), built.data.size()) << i;
        EXPECT_EQ(record.at("position"), 688 + offsets[i]) << i;
    }

    const json& disk1 = document["disks"][1];
    EXPECT_EQ(disk1.at("offset"), first.size());
    // In the name, bytes over 0x7F are escaped as \xHH and the printable 0x74 and 0x40 stay as t
    // and @. The exact bytes can be read from name_hex.
    EXPECT_EQ(disk1.at("name"), "\\x83t\\x83@");
    EXPECT_EQ(disk1.at("name_hex"), "83748340");
    EXPECT_EQ(disk1.at("media_type"), 0x20);
    EXPECT_EQ(disk1.at("media"), "2HD");
    EXPECT_EQ(disk1.at("write_protect"), 0x10);
    EXPECT_EQ(disk1["tracks"][0].at("index"), 2);
    // Positions count from the start of the file, not of the disk: the whole first disk, this
    // disk's header, then record 0 with its 16-byte header and 1024 data bytes.
    EXPECT_EQ(disk1["tracks"][0]["records"][1].at("position"), first.size() + 688 + 16 + 1024);

    std::multiset<std::string> codes;
    for (const json& finding : document.at("findings")) {
        codes.insert(finding.at("code").get<std::string>());
        // All findings must belong to disk 0. The write protection and the unusual name of disk 1
        // are no findings.
        EXPECT_EQ(finding.at("disk"), 0);
        EXPECT_EQ(finding.at("track"), 0);
        EXPECT_TRUE(finding.at("record").is_number());
        EXPECT_TRUE(finding.at("position").is_number());
    }
    EXPECT_EQ(codes, (std::multiset<std::string>{"crc-error", "deleted-data", "duplicate-id"}));
    for (const json& finding : document.at("findings")) {
        if (finding.at("code") == "duplicate-id") {
            // The finding points at the later of the two records, the copy at index 4, and not at
            // R1 itself. As the copy has the same data, the message must say so.
            EXPECT_EQ(finding.at("record"), 4);
            EXPECT_EQ(finding.at("position"), 688 + offsets[4]);
            EXPECT_NE(finding.at("message").get<std::string>().find("identical"),
                      std::string::npos);
        }
    }

    // With --check, the findings and the disks without their tracks.
    const json checked = json::parse(run({"--check", "--json", path}).out);
    EXPECT_FALSE(checked["disks"][0].contains("tracks"));
    EXPECT_EQ(checked.at("findings"), document.at("findings"));
}

// What a finding says names the records and tracks it is about.
TEST_F(D88lsCheckTest, FindingMessagesNameWhatTheyAreAbout) {
    struct Case {
        const char* name;
        Bytes image;
        std::string wanted;  // a line of --check, or "" for no finding at all
    };
    // A second R2 filled with other bytes, so that the message has to tell a duplicate with
    // different data from an identical one. It is record 3, at 688 + 3 * 272 = 1504, the 0x5E0 in
    // the expected line.
    std::vector<SectorRecord> differing = regularTrack(0, 0, 1, 3);
    differing.push_back(sectorRecord(0, 0, 2, 1, Bytes(256, 0x99)));
    // Two records with the same C, H and R but sizes of 256 and 512. N is part of the ID, so they
    // are different sectors and no duplicate is reported.
    std::vector<SectorRecord> sizes = regularTrack(0, 0, 1, 2);
    sizes.push_back(sectorRecord(0, 0, 1, 2, sectorData(0, 0, 1, 512)));
    // A track of ten with CRC errors in the first count records. Used with 8 and 9, the two sides
    // of the limit on names in a message: eight are all named, the ninth becomes "and 1 more".
    auto crcInFirst = [](std::int32_t count) {
        std::vector<SectorRecord> records = regularTrack(0, 0, 1, 10);
        for (std::int32_t i = 0; i < count; ++i) {
            records[static_cast<std::size_t>(i)].status = 0xB0;
        }
        return DiskBuilder().track(0, records).bytes();
    };
    const Case cases[] = {
        {"a wrong head", DiskBuilder().track(0, regularTrack(0, 1, 1, 2)).bytes(),
         "warning id-not-track disk 0 track 0 record 0 (C0 H1 R1 N1) at 0x2B0: the ID's C or H "
         "is not the track's (C0 H0) in 2 records: R1, R2"},
        {"2DD media", DiskBuilder().mediaType(0x10).track(0, regularTrack(0, 0, 1, 25)).bytes(),
         "warning media-mismatch disk 0 track 0 at 0x2B0: the track holds 6400 data bytes, more "
         "than the 6,250 a double-density track of 2DD media can hold"},
        {"a duplicate with other data", DiskBuilder().track(0, differing).bytes(),
         "warning duplicate-id disk 0 track 0 record 3 (C0 H0 R2 N1) at 0x5E0: C0 H0 R2 N1 "
         "appears 2 times (records 1, 3); their data differ"},
        {"R1 N1 beside R1 N2", DiskBuilder().track(0, sizes).bytes(), ""},
        {"count 0 on the third record",
         DiskBuilder().track(0, withCounts(regularTrack(0, 0, 1, 4), {4, 4, 0, 4})).bytes(),
         "error count-zero disk 0 track 0 record 2 (C0 H0 R3 N1) at 0x4D0: the record's sector "
         "count is 0: a search for a sector ends there, so the 1 record after it can't be "
         "found, although the listing goes on"},
        {"three tracks at one offset",
         DiskBuilder()
             .track(0, regularTrack(0, 0, 1, 2))
             .trackOffset(1, 0x2B0)
             .trackOffset(2, 0x2B0)
             .bytes(),
         "warning shared-track-offset disk 0 tracks 1-2 at 0x2B0: the track has the offset of "
         "track 0: the same records are listed once, under that track"},
        {"eight records named", crcInFirst(8),
         "error crc-error disk 0 track 0 record 0 (C0 H0 R1 N1) at 0x2B0: data CRC error in 8 "
         "records: R1, R2, R3, R4, R5, R6, R7, R8"},
        {"nine records, eight named", crcInFirst(9),
         "error crc-error disk 0 track 0 record 0 (C0 H0 R1 N1) at 0x2B0: data CRC error in 9 "
         "records: R1, R2, R3, R4, R5, R6, R7, R8 and 1 more"},
    };
    for (const Case& c : cases) {
        const RunResult result = run({"--check", dir.write("finding.d88", c.image)});
        if (c.wanted.empty()) {
            EXPECT_EQ(result.out, "") << c.name;
        } else {
            // The whole output is compared, so a second finding for the same image fails the case
            // as surely as a changed word does.
            EXPECT_EQ(result.out, c.wanted + "\n") << c.name;
        }
    }
}

TEST_F(D88lsCheckTest, BlankAndSharedTracksAreListedAsWhatTheyAre) {
    // A blank slot (a record of zeros, count 0) and a track that shares
    // track 0's records.
    const Bytes disk = DiskBuilder()
                           .track(0, regularTrack(0, 0, 1, 2))
                           .track(1, {sectorRecord(0, 0, 0, 0, Bytes(5616, 0), 0, 0)})
                           .trackOffset(2, 0x2B0)
                           .bytes();
    const std::string path = dir.write("blank.d88", disk);
    const RunResult text = run({path});
    EXPECT_EQ(text.status, 0) << text.command;
    EXPECT_NE(text.out.find("  track 1 (C0 H1): no records (blank)\n"), std::string::npos)
        << text.out;
    // The blank track's record has a count of 0, yet no count-zero is reported: a record of zeros
    // is taken for an unformatted slot and not for a damaged one. The shared offset is then the
    // one finding left.
    EXPECT_EQ(textCodes(run({"--check", path}).out),
              (std::multiset<std::string>{"shared-track-offset"}));
    const json document = json::parse(run({"--json", path}).out);
    const json& tracks = document["disks"][0]["tracks"];
    ASSERT_EQ(tracks.size(), 3u);
    // A track with records has no "blank" key at all, rather than one that is false. The sharing
    // track refers to track 0 by same_as and does not repeat the records, so a reader must follow
    // the index to find them.
    EXPECT_FALSE(tracks[0].contains("blank"));
    EXPECT_EQ(tracks[1].at("records"), json::array());
    EXPECT_EQ(tracks[1].at("blank"), true);
    EXPECT_EQ(tracks[2].at("same_as"), 0);
    EXPECT_FALSE(tracks[2].contains("records")) << tracks[2];
}

TEST_F(D88lsCheckTest, ATrackFindingTrueOfSeveralTracksIsGivenOnce) {
    // 25 sectors of 256 bytes on three tracks of a 2D disk: too many bytes
    // for its density, the same on each; the third track differs in size.
    DiskBuilder disk;
    // 25 sectors hold 6,400 bytes and 26 hold 6,656. Tracks 0 to 2 have the same message and are
    // joined into one finding; track 5 has another number in its message and stays apart.
    disk.track(0, regularTrack(0, 0, 1, 25)).track(1, regularTrack(0, 1, 1, 25));
    disk.track(2, regularTrack(1, 0, 1, 25)).track(5, regularTrack(2, 1, 1, 26));
    const std::string path = dir.write("2hd-as-2d.d88", disk.bytes());
    const RunResult text = run({"--check", path});
    EXPECT_EQ(text.status, 3) << text.command;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2) << text.out;
    // rfind from position 0 can match at the start alone, so this is a test for a prefix: the
    // joined finding must come first.
    EXPECT_EQ(text.out.rfind("warning media-mismatch disk 0 tracks 0-2 at 0x2B0: the track holds "
                             "6400 data bytes",
                             0),
              0u)
        << text.out;
    EXPECT_NE(text.out.find("warning media-mismatch disk 0 track 5 at"), std::string::npos);
    const json document = json::parse(run({"--check", "--json", path}).out);
    ASSERT_EQ(document.at("findings").size(), 2u);
    EXPECT_EQ(document["findings"][0].at("track"), 0);
    // "track" is the first of the group and "tracks" lists them all. The list is there for a
    // single track too, so a program reading the JSON needs no special case.
    EXPECT_EQ(document["findings"][0].at("tracks"), json({0, 1, 2}));
    EXPECT_EQ(document["findings"][1].at("tracks"), json({5}));
}

// A path can't forge a line: its control bytes are escaped.
TEST_F(D88lsCheckTest, PathsCantForgeLines) {
    const std::string forged = dir.write("x\nerror fake-code: forged.d88", withStatusImage());
    // The image is given twice because the path stands on the lines when there are several images.
    // Each has one CRC finding, so two line ends are right; a raw line break from the name would
    // add two more.
    const RunResult result = run({"--check", forged, forged});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
    EXPECT_NE(result.out.find("x\\x0Aerror fake-code: forged.d88: error crc-error"),
              std::string::npos)
        << result.out;
    const RunResult missing = run({dir.file("y\nerror")});
    // The first line break in the message must be its last character, which means the one in the
    // file's name was escaped here too.
    EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1) << missing.err;
}

TEST_F(D88lsCheckTest, JsonKeepsExactPathsAndLargeSizes) {
    // The byte 0xFF can't occur in UTF-8, so a JSON string can't hold this path exactly, and
    // path_hex gives its bytes. For a plain name the key is left out, as the next check shows.
    const std::string odd = dir.write(std::string("a\xff.d88"), regular2dDisk().bytes());
    const json document = json::parse(run({"--check", "--json", odd}).out);
    EXPECT_EQ(document.at("path_hex"), hexOf(odd));
    const std::string plainPath = dir.write("plain.d88", regular2dDisk().bytes());
    EXPECT_FALSE(json::parse(run({"--check", "--json", plainPath}).out).contains("path_hex"));
    // A size field of 2^31 or more is what the file says, not negative.
    const std::string large = dir.write(
        "large.d88", DiskBuilder().sizeField(0x80000010u).trackOffset(0, 0x80000000u).bytes());
    const json big = json::parse(run({"--json", large}).out);
    EXPECT_EQ(big["disks"][0].at("size"), 0x80000010u);
}

TEST_F(D88lsCheckTest, ManyImagesInOneCall) {
    const std::string good = dir.write("good.d88", regular2dDisk().bytes());
    const std::string warned = dir.write("warned.d88", DiskBuilder().mediaType(0x41).bytes());
    const std::string broken =
        dir.write("broken.d88", DiskBuilder().track(0, withStatus(0xB0)).bytes());
    const std::string missing = dir.file("missing.d88");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The status tells the gravest outcome whatever the order of the images: 1 for one that can't
    // be read, then 2 for errors, then 3 for warnings. Without --check findings do not count, but
    // a missing file still gives 1.
    const Case cases[] = {
        {{"--check", good, warned}, 3},
        {{"--check", warned, broken, good}, 2},
        {{"--check", broken, missing, warned}, 1},
        {{good, missing}, 1},
        {{good, warned}, 0},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, c.status) << result.command;
    }
    // Text heads each image with its path; --check names it on each line.
    RunResult result = run({warned, missing, broken});
    // The image that can't be opened leaves no trace in the text output: the blank line and the
    // third image's heading follow the first image, and the failure is told on the error output.
    EXPECT_EQ(result.out.rfind(warned + ":\ndisk 0: ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\n\n" + broken + ":\ndisk 0: "), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "d88ls: " + missing + ": " + std::strerror(ENOENT) + "\n");
    result = run({"--check", warned, broken});
    EXPECT_EQ(result.out.rfind(warned + ": warning unknown-media disk 0 at 0x0: ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("\n" + broken + ": error crc-error disk 0 track 0 record 2"),
              std::string::npos)
        << result.out;
    // JSON Lines: one document a line, in the order given, one that can't
    // be opened too.
    result = run({"--json", "--check", good, missing, warned});
    std::istringstream lines(result.out);
    std::string line;
    std::vector<std::string> paths;
    while (std::getline(lines, line)) {
        paths.push_back(json::parse(line).at("path").get<std::string>());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{good, missing, warned}));
}

TEST_F(D88lsCheckTest, OutputIsBoundedByTheFile) {
    // 1 MB of data-less records in one chain, with every table entry
    // pointing somewhere into it and no count ever naming the last record.
    std::vector<SectorRecord> chain(65000, sectorRecord(0, 0, 0, 0, {}, 0xFFFF));
    DiskBuilder disk;
    disk.track(0, chain);
    for (std::int32_t track = 1; track < 164; ++track) {
        // A multiple of 16 past the header, so every offset falls on the start of a record. The
        // last, for track 163, is record 397 * 163 = 64,711, still inside the chain. A program
        // that followed the chain from each entry would list many of the records over and over.
        disk.trackOffset(track, static_cast<std::uint32_t>(688 + 16 * 397 * track));
    }
    const Bytes image = disk.bytes();
    const std::string path = dir.write("chain.d88", image);
    const RunResult listing = run({path});
    EXPECT_EQ(listing.status, 0) << listing.command;
    // Each record listed once: about 40 bytes for each 16-byte record.
    EXPECT_LT(listing.out.size(), 3 * image.size()) << listing.command;
    EXPECT_GT(listing.out.size(), image.size()) << "every record is listed";
    const RunResult checked = run({"--check", path});
    EXPECT_EQ(checked.status, 2);
    // Tracks 1 to 163 all start inside track 0's chain, so each of them is reported once.
    EXPECT_EQ(textCodes(checked.out).count("overlapping-tracks"), 163u);
    EXPECT_LT(checked.out.size(), 200000u);
    const RunResult asJson = run({"--json", path});
    EXPECT_LT(asJson.out.size(), 15 * image.size());

    // A repeated disk is listed once.
    const RunResult repeated = run({dir.write("repeated.d88", DiskBuilder().sizeField(0).bytes())});
    EXPECT_EQ(repeated.status, 0);
    EXPECT_EQ(repeated.out.find("disk 1"), std::string::npos) << repeated.out;
}

TEST_F(D88lsCheckTest, CharacterDevicesAreRefused) {
    // One device gives bytes without end and the other none at all. Both are turned away for what
    // they are, with the same message and nothing on the standard output, so the run can't hang on
    // the first.
    for (const char* device : {"/dev/urandom", "/dev/null"}) {
        const RunResult result = run({device});
        EXPECT_EQ(result.status, 1) << device;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  std::string("d88ls: ") + device + ": not a regular file or block device\n");
    }
}

TEST_F(D88lsCheckTest, TrackAtTheEndOfTheDiskIsListedEmpty) {
    // Built first to learn where the disk ends: 688 + 16 + 256 = 960, the 0x3C0 of the message.
    // The second disk is the same, with track 1 starting just after its last byte, the smallest
    // offset that has no record behind it.
    const Bytes base = DiskBuilder().track(0, regularTrack(0, 0, 1, 1)).bytes();
    const Bytes disk = DiskBuilder()
                           .track(0, regularTrack(0, 0, 1, 1))
                           .trackOffset(1, static_cast<std::uint32_t>(base.size()))
                           .bytes();
    const RunResult result = run({dir.write("end.d88", disk)});
    // The bad offset is shown in the listing and does not stop it: the track gets its line with 0
    // sectors, an error stands under the disk, and the status stays 0 as --check was not asked
    // for.
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_NE(result.out.find("  track 1 (C0 H1): 0 sectors\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  error: record-cut-off track 1 at 0x3C0: the track starts at or "
                              "past the end of the file: no record\n"),
              std::string::npos)
        << result.out;
}

}  // namespace
