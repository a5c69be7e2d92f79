// The fuzzers' seeds of the other containers: each is still read by its own
// reader alone, in its own variant, with every record it was made with, so
// that fuzz_containers starts inside each reader.
#include <d88/containers/dsk.h>
#include <d88/containers/hfe.h>
#include <d88/containers/imd.h>
#include <d88/containers/teledisk.h>

#include <string>

#include "test_support.h"

namespace {

using d88::containers::Disk;
using Reader = bool (*)(const std::uint8_t*, std::size_t, Disk*, std::string*);

// Makes the seed files by running the corpus program once, then offers each file to all four
// readers and expects the one its row names to accept it and the other three to refuse it. Rows
// and readers are joined by comparing name strings, so a new reader needs an entry in kReaders
// before a row can name it.
struct NamedReader {
    const char* name;
    Reader read;
};
const NamedReader kReaders[] = {
    {"IMD", d88::containers::readImd},
    {"DSK", d88::containers::readDsk},
    {"HFE", d88::containers::readHfe},
    {"Teledisk", d88::containers::readTeledisk},
};

// Sums over the tracks, so records moved from one track to another would go unnoticed; a disk
// without tracks gives 0.
std::size_t recordCount(const Disk& disk) {
    std::size_t count = 0;
    for (const d88::containers::Track& track : disk.tracks) {
        count += track.records.size();
    }
    return count;
}

TEST(ContainersSeeds, EachSeedIsReadAsItsFormat) {
    struct Case {
        const char* file;
        const char* reader;
        std::string signature;  // the variant's first bytes
        std::size_t records;
    };
    // The two Teledisk seeds differ in the case of their signature: "TD" is plain, "td" has
    // advanced compression.
    const Case cases[] = {
        {"disk.imd", "IMD", "IMD ", 8},      {"disk.edsk", "DSK", "EXTENDED", 8},
        {"plain.dsk", "DSK", "MV - CPC", 4}, {"disk.hfe", "HFE", "HXCPICFE", 8},
        {"plain.td0", "Teledisk", "TD", 8},  {"compressed.td0", "Teledisk", "td", 8},
    };
    TempDir dir;
    const RunResult made = runProgram(MAKE_FUZZ_CORPUS_PATH, dir.path(), {"corpus"});
    ASSERT_EQ(0, made.status) << made.err;
    for (const Case& c : cases) {
        const Bytes bytes = readFile(dir.file(std::string("corpus/") + c.file));
        // Stops the test on a short file, since the string below is built from that many bytes.
        ASSERT_GE(bytes.size(), c.signature.size()) << c.file;
        EXPECT_EQ(c.signature,
                  std::string(bytes.begin(),
                              bytes.begin() + static_cast<std::ptrdiff_t>(c.signature.size())))
            << c.file;
        for (const NamedReader& reader : kReaders) {
            Disk disk;
            std::string reason;
            const bool read = reader.read(bytes.data(), bytes.size(), &disk, &reason);
            const bool own = std::string(reader.name) == c.reader;
            EXPECT_EQ(own, read) << c.file << " as " << reader.name << ": " << reason;
            // After a refusal the disk may be empty or half filled, so its records are counted
            // just for the file's own reader.
            if (own && read) {
                EXPECT_EQ(c.records, recordCount(disk)) << c.file;
            }
        }
    }
}

}  // namespace
