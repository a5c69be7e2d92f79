// Disks of the tracks-of-records model made at random, limited to what a
// container can carry, and a comparison of two disks that names the first
// difference: what the round-trip tests of every container share.
#pragma once

#include <d88/containers/disk.h>
#include <gtest/gtest.h>

#include <random>

// What a container carries, so that a random disk holds nothing else.
struct Carried {
    bool name = false;          // the disk's name
    bool idCrcErrors = false;   // a CRC error in an ID field
    bool anyLength = false;     // data longer or shorter than 128 << N
    bool mixedDensity = false;  // FM and MFM records in one track
    bool mixedSizes = true;     // records of several N in one track
    std::size_t recordsInTrack = 29;
    std::uint32_t largestN = 3;  // what fits the track with recordsInTrack records
};

// A disk of up to 42 cylinders, 2D or 2HD, its tracks in cylinder, head
// order, some left out, each with 1 to recordsInTrack records: odd IDs,
// sizes 128 to 128 << largestN, FM or MFM, deleted data, CRC errors, IDs with no data.
d88::containers::Disk randomDisk(std::mt19937& generator, const Carried& carried);

// Equal in every field; else says where they first differ.
::testing::AssertionResult disksEqual(const d88::containers::Disk& wanted,
                                      const d88::containers::Disk& got, bool compareName);
