// What d88ls knows of an image: which table entries are tracks, the records
// of each, what is unusual about a record, and the findings of the check.
// The renderings (text, JSON, HTML) only format what is worked out here.
#pragma once

#include <d88/d88_image.h>

#include <cstdint>
#include <string>
#include <vector>

enum class Severity { kError, kWarning };

// One finding. Fields that do not apply are -1; id is the record's C, H, R, N
// where record applies.
struct Finding {
    Severity severity = Severity::kWarning;
    const char* code = "";
    std::int32_t disk = -1;
    std::int32_t track = -1;
    std::int32_t record = -1;
    std::uint8_t id[4] = {};
    std::int64_t position = -1;
    std::string message;
};

const char* severityName(Severity severity);
// Where a finding lies, in words: "disk 0 track 3 record 2 (C1 H1 R3 N1) at
// 0x1234", leaving out what does not apply (the disk unless withDisk).
std::string findingPlace(const Finding& finding, bool withDisk);

// How the table entries of the selected disk are read as tracks.
struct DiskLayout {
    // A listed track: present, not a table entry that lies in a track's own
    // bytes, and the first of the entries that share its offset.
    bool listed[d88::D88Image::kTrackCount] = {};
    // For an entry that shares another's offset, that other track; else -1.
    std::int32_t sameAs[d88::D88Image::kTrackCount] = {};
    // Where the listing of each track stops: the next listed track's first
    // record, so that no byte is listed twice; -1 when none follows.
    std::int64_t stopAt[d88::D88Image::kTrackCount] = {};
    std::int32_t firstTrack = -1;  // the listed track that starts first in the file
    std::int32_t firstOffset = 0;
    // Files written with a shorter table start their first track inside the
    // 688 bytes: the entries from here on are that track's bytes.
    std::int32_t overlappedFrom = d88::D88Image::kTrackCount;
};

DiskLayout layoutOf(const d88::D88Image& image);
bool isPresent(const d88::D88Image& image, std::int32_t track);
std::int32_t listedTrackCount(const DiskLayout& layout);

// The records of one listed track, in file order, as far as its listing goes.
// The buffer is the caller's and is reused from track to track.
struct TrackListing {
    const d88::SectorHeader* records = nullptr;
    std::int32_t count = 0;
};
constexpr std::int32_t kMaxRecordsPerTrack = d88::D88Image::kMaxSectorsPerTrack;
TrackListing listTrack(d88::D88Image& image, const DiskLayout& layout, std::int32_t track,
                       std::vector<d88::SectorHeader>& buffer);
// Every record of the track as the reader walks it, up to stopPosition when
// that is 0 or more, into buffer, grown as needed; returns how many.
std::int32_t listRecords(d88::D88Image& image, std::int32_t track,
                         std::vector<d88::SectorHeader>& buffer, std::int64_t stopPosition);

// What is unusual about a record, each in the words of the listing: "FM",
// "deleted", "data CRC error", "data 300", "count 12" and so on. count is
// the number of records listed in its track.
std::vector<std::string> recordNotes(const d88::SectorHeader& record, std::int32_t count);
// The FDC status by name: "" for normal and deleted data, "status 0xNN" for
// values without a name.
std::string statusName(std::uint8_t status);
bool isNominalSize(const d88::SectorHeader& record);
// Status 0xA0 or 0xB0; 0xE0 or 0xF0.
bool isCrcError(std::uint8_t status);
bool isMissingMark(std::uint8_t status);
bool isDeleted(const d88::SectorHeader& record);
const char* mediaName(std::int32_t type);

// Appends the findings of the selected disk, number diskIndex of an image of
// fileSize bytes. A disk of size 0 that is not the last is a repeated disk:
// every later disk is this one again, and a caller lists it once.
void checkDisk(d88::D88Image& image, std::int32_t diskIndex, std::int64_t fileSize,
               std::vector<d88::SectorHeader>& buffer, std::vector<Finding>& findings);

// The findings of the image as a whole, once every disk was checked: bytes
// after the last disk that no disk holds. lastDiskEnd is -1 when unknown.
void checkTrailingBytes(std::int32_t diskCount, std::int64_t lastDiskEnd, std::int64_t fileSize,
                        std::vector<Finding>& findings);

// Escapes a disk name the way the listing shows it: bytes outside printable
// ASCII as \xHH, quotes and backslashes with a backslash.
std::string escapedName(const char* name);
std::string hexBytes(const std::uint8_t* bytes, std::size_t length);
// "C17 H1 R4 N1", of four ID bytes or of a record.
std::string idText(const std::uint8_t* id);
std::string idText(const d88::SectorHeader& record);
// A record's C, H, R and N as one number, for comparing and sorting IDs.
std::uint32_t packedId(const d88::SectorHeader& record);
// "0x25AC0" and "0xE5".
std::string hexNumber(std::int64_t value);
std::string hexByte(std::uint8_t value);
// "1 sector", "3 sectors".
std::string counted(std::int64_t count, const char* one, const char* many);
// The value with the most votes, votes indexed by value; a tie goes to the
// larger value, so that nothing is left out for want of a vote. -1 when no
// value has a vote.
std::int32_t mostCommon(const std::vector<std::int64_t>& votes);
