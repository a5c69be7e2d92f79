// The streamed JSON of a finding against nlohmann's dump of the same
// finding: byte for byte, whatever the text holds.
#include "support/finding_json.h"

#include <cstdio>
#include <memory>

#include "test_support.h"

namespace {

// What the stream wrote of the finding.
std::string streamed(const d88::Finding& finding) {
    // The file closes on both ways out of the function, since fclose is the pointer's deleter. A
    // file from tmpfile has no name to clean up: it goes when closed.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return "";
    }
    {
        // The inner block ends the stream's life before the file is rewound and read.
        const auto out = std::make_unique<d88::tools::JsonStream>(file.get());
        d88::tools::writeFindingJson(*out, finding);
        out->finish();
    }
    std::rewind(file.get());
    std::string text;
    // The character stays an int until it is tested, so that a byte 0xFF is not taken for EOF.
    for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

TEST(FindingJson, StreamedFindingsAreDumpedFindings) {
    struct Case {
        const char* name;
        std::string message;
        std::int32_t disk;
        std::vector<std::int32_t> tracks;
        std::int64_t position;
    };
    // The control-character text is given with its length, 22, as a plain literal would end at its
    // NUL after four characters.
    const Case cases[] = {
        {"plain words", "data CRC error in 2 records: R1, R3", 0, {0}, 688},
        {"quotes, backslash and slash", "name \"A\\B/C\"", 1, {2, 3}, 0x2B0},
        {"short escapes", "tab\there, line\nend, \b\f\r", -1, {}, -1},
        {"control characters as \\u",
         std::string("nul \x00 one \x01 us \x1F del \x7F", 22),
         0,
         {7},
         -1},
        {"UTF-8 beyond ASCII", "caf\xC3\xA9 \xE3\x83\x86 \xF0\x9F\x92\xBE", 63, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        d88::Finding finding;
        finding.severity = d88::Severity::kError;
        finding.code = "crc-error";
        finding.disk = c.disk;
        // An empty track list and a negative position stand for a finding without them: track and
        // record then become -1, so both forms of the output are compared.
        finding.track = c.tracks.empty() ? -1 : c.tracks[0];
        finding.tracks = c.tracks;
        finding.record = c.position >= 0 ? 2 : -1;
        finding.position = c.position;
        finding.message = c.message;
        EXPECT_EQ(streamed(finding), d88::tools::findingJson(finding).dump()) << c.name;
    }
}

}  // namespace
