// Random disks of the model and their comparison.
#include "random_disk.h"

#include <string>

using d88::containers::Condition;
using d88::containers::Disk;
using d88::containers::Media;
using d88::containers::Record;
using d88::containers::Track;

namespace {

// Gives a number from 0 to bound - 1, so bound must be at least 1: a bound of 0 wraps to
// 0xFFFFFFFF and opens the whole 32-bit range. Each call advances the shared generator, so adding,
// dropping or reordering calls changes every disk that a given seed yields afterwards.
std::uint32_t below(std::mt19937& generator, std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator);
}

// trackFm and trackN apply only where carried forbids mixing within a track; otherwise the record
// draws its own.
Record randomRecord(std::mt19937& generator, const Carried& carried, bool trackFm,
                    std::uint8_t trackN) {
    Record record;
    // The ID bytes are drawn without regard to the track's cylinder and head, and nothing keeps
    // two records of a track from sharing an ID.
    record.c = static_cast<std::uint8_t>(below(generator, 256));
    record.h = static_cast<std::uint8_t>(below(generator, 256));
    record.r = static_cast<std::uint8_t>(below(generator, 256));
    record.n = carried.mixedSizes
                   ? static_cast<std::uint8_t>(below(generator, carried.largestN + 1))
                   : trackN;
    record.fm = carried.mixedDensity ? below(generator, 2) == 1 : trackFm;
    // kGood stands twice to be drawn more often: 2 in 4 without ID CRC errors, 2 in 5 with them.
    // kIdCrcError must stay last, since a bound of 4 is what leaves it out.
    const Condition conditions[] = {Condition::kGood, Condition::kGood, Condition::kDataCrcError,
                                    Condition::kNoData, Condition::kIdCrcError};
    record.condition = conditions[below(generator, carried.idCrcErrors ? 5 : 4)];
    // Returns before the deleted mark and the data are drawn, so such a record keeps its defaults
    // for both.
    if (record.condition == Condition::kNoData) {
        return record;
    }
    record.deleted = below(generator, 4) == 0;
    std::size_t size = record.sizeOfCode();
    // The length drawn here is 0 to 2047, so it can be empty, and it can also happen to equal the
    // nominal size.
    if (carried.anyLength && below(generator, 4) == 0) {
        size = below(generator, 2048);
    }
    record.data.resize(size);
    // Some sectors of one byte repeated, as formatting leaves them.
    const bool filled = below(generator, 3) == 0;
    const auto fill = static_cast<std::uint8_t>(below(generator, 256));
    for (std::uint8_t& byte : record.data) {
        byte = filled ? fill : static_cast<std::uint8_t>(below(generator, 256));
    }
    return record;
}

}  // namespace

// Tracks are appended by cylinder, then head. disksEqual pairs tracks by index, so a container
// that returns them in another order compares as different.
Disk randomDisk(std::mt19937& generator, const Carried& carried) {
    Disk disk;

    if (carried.name) {
        disk.name = "DISK " + std::to_string(below(generator, 1000));
    }
    const std::int32_t cylinders = static_cast<std::int32_t>(1 + below(generator, 42));
    const std::int32_t heads = static_cast<std::int32_t>(1 + below(generator, 2));
    // Half the disks are 2HD whatever their head count; for the rest the head count decides
    // between 1D and 2D.
    disk.media = below(generator, 2) == 0 ? (heads == 1 ? Media::k1D : Media::k2D) : Media::k2HD;
    for (std::int32_t c = 0; c < cylinders; ++c) {
        for (std::int32_t h = 0; h < heads; ++h) {
            // About one track in eight is left out, so a small disk can end up with no tracks at
            // all.
            if (below(generator, 8) == 0) {
                continue;
            }
            Track track{c, h, {}};
            const bool fm = below(generator, 3) == 0;
            const auto n = static_cast<std::uint8_t>(below(generator, carried.largestN + 1));
            // recordsInTrack must be at least 1; with 29 the count is 1 to 29.
            const std::uint32_t count =
                1 + below(generator, static_cast<std::uint32_t>(carried.recordsInTrack));
            for (std::uint32_t i = 0; i < count; ++i) {
                track.records.push_back(randomRecord(generator, carried, fm, n));
            }
            disk.tracks.push_back(std::move(track));
        }
    }
    return disk;
}

namespace {

// Gives the data's length but not its bytes, so two records that differ only in content print the
// same text.
std::string recordText(const Record& record) {
    return "C" + std::to_string(record.c) + " H" + std::to_string(record.h) + " R" +
           std::to_string(record.r) + " N" + std::to_string(record.n) + (record.fm ? " FM" : "") +
           (record.deleted ? " deleted" : "") + " condition " +
           std::to_string(static_cast<int>(record.condition)) + ", " +
           std::to_string(record.data.size()) + " bytes";
}

bool sameRecord(const Record& a, const Record& b) {
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.fm == b.fm &&
           a.deleted == b.deleted && a.condition == b.condition && a.data == b.data;
}

}  // namespace

::testing::AssertionResult disksEqual(const Disk& wanted, const Disk& got, bool compareName) {
    if (compareName && wanted.name != got.name) {
        return ::testing::AssertionFailure()
               << "name '" << wanted.name << "', got '" << got.name << "'";
    }
    if (wanted.media != got.media) {
        return ::testing::AssertionFailure() << "media " << static_cast<int>(wanted.media)
                                             << ", got " << static_cast<int>(got.media);
    }
    // Checked before the loop, which indexes both track lists with one counter.
    if (wanted.tracks.size() != got.tracks.size()) {
        return ::testing::AssertionFailure()
               << wanted.tracks.size() << " tracks, got " << got.tracks.size();
    }
    for (std::size_t t = 0; t < wanted.tracks.size(); ++t) {
        const Track& a = wanted.tracks[t];
        const Track& b = got.tracks[t];
        const std::string where =
            "track " + std::to_string(a.cylinder) + "." + std::to_string(a.head);
        // The record counts are compared here too, which keeps b.records[i] in range below.
        if (a.cylinder != b.cylinder || a.head != b.head || a.records.size() != b.records.size()) {
            return ::testing::AssertionFailure()
                   << where << " with " << a.records.size() << " records, got track " << b.cylinder
                   << "." << b.head << " with " << b.records.size();
        }
        for (std::size_t i = 0; i < a.records.size(); ++i) {
            if (!sameRecord(a.records[i], b.records[i])) {
                return ::testing::AssertionFailure()
                       << where << " record " << i << ": " << recordText(a.records[i]) << ", got "
                       << recordText(b.records[i]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}
