// The check of a D88 image: which table entries of a disk are tracks, the
// records of each, what is unusual about a record, and the findings of the
// image as a whole. Listings, reports and pages only format what is worked
// out here.
//
// Unlike the reader, this part allocates: findings and their messages are
// std::string and std::vector, and a track's records are listed into a
// std::vector the caller owns and passes in, grown as a track needs it.
// Nothing here prints or writes a file. Every function works on the disk that
// is selected in the reader when it is called, except checkImage and
// checkDisks, which select each disk in turn.
#pragma once

#include <d88/d88_image.h>
#include <d88/text.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d88 {

// info: a fact worth a line that is no fault, such as a disk without a
// file system; it never raises an exit status.
enum class Severity { kError, kWarning, kInfo };

// One finding. Fields that do not apply are -1; id is the record's C, H, R, N
// where record applies. code is a static string, stable from release to
// release ("crc-error", "disk-cut-off" ...); message is for a person.
struct Finding {
    Severity severity = Severity::kWarning;
    const char* code = "";
    std::int32_t disk = -1;
    std::int32_t track = -1;  // the first of tracks
    // Every track the finding is about, in order: one, or several when the
    // same finding, word for word, is true of several tracks of a disk.
    std::vector<std::int32_t> tracks;
    std::int32_t record = -1;  // the record's place in its track, from 0
    std::uint8_t id[4] = {};
    std::int64_t position = -1;  // file position the finding is about
    std::string message;
};

// Every finding of every disk of the open image, disk by disk in file order,
// then those of the image as a whole (bytes after the last disk). A repeated
// disk (one of size 0 that is not the last) is checked once. Empty for a
// closed reader. When a read of the file fails on the way the findings stop
// there: image.hadReadError() tells, and the result is then incomplete. The
// selected disk afterwards is the last one checked.
std::vector<Finding> checkImage(D88Image& image);

// The walk of checkImage for a caller that shows each disk as it is checked.
// onlyDisk, when 0 or more, checks that disk alone and leaves out the
// image-wide findings. afterDisk, when given, is called with the disk's index
// and the index in findings of that disk's first finding, the disk still
// selected; it returns false to end the walk. Returns -1 when the walk went
// through (or was ended by afterDisk), else the index of the disk at which a
// selection failed or a read error was met (image.hadReadError() tells which).
std::int32_t checkDisks(D88Image& image, std::int32_t onlyDisk, std::vector<Finding>& findings,
                        const std::function<bool(std::int32_t, std::size_t)>& afterDisk);

// "error", "warning" or "info".
const char* severityName(Severity severity);
// Where a finding lies, in words: "disk 0 track 3 record 2 (C1 H1 R3 N1) at
// 0x1234" or "disk 0 tracks 0-3, 7 at 0x2B0", leaving out what does not
// apply (the disk unless withDisk).
std::string findingPlace(const Finding& finding, bool withDisk);

// How the table entries of the selected disk are read as tracks.
struct DiskLayout {
    // A listed track: present, not a table entry that lies in a track's own
    // bytes, and the first of the entries that share its offset.
    bool listed[D88Image::kTrackCount] = {};
    // For an entry that shares another's offset, that other track; else -1.
    std::int32_t sameAs[D88Image::kTrackCount] = {};
    // Where the listing of each track stops: the next listed track's first
    // record, so that no byte is listed twice; -1 when none follows.
    std::int64_t stopAt[D88Image::kTrackCount] = {};
    std::int32_t firstTrack = -1;  // the listed track that starts first in the file
    std::int32_t firstOffset = 0;
    // Files written with a shorter table start their first track inside the
    // 688 bytes: the entries from here on are that track's bytes.
    std::int32_t overlappedFrom = D88Image::kTrackCount;
};

// The layout of the selected disk's track table.
DiskLayout layoutOf(const D88Image& image);
// Whether the table entry names a track inside the selected disk.
bool isPresent(const D88Image& image, std::int32_t track);
std::int32_t listedTrackCount(const DiskLayout& layout);

// The records of one listed track, in file order, as far as its listing goes.
// records points into the caller's buffer, which is reused from track to
// track: a listing is good until the next call with the same buffer. A track
// that is not listed gives a count of 0.
struct TrackListing {
    const SectorHeader* records = nullptr;
    std::int32_t count = 0;
    // No records because the first header's sector count is 0: a blank
    // track slot, as formatting tools leave them, not a damaged track.
    bool blank = false;
};
constexpr std::int32_t kMaxRecordsPerTrack = D88Image::kMaxSectorsPerTrack;
TrackListing listTrack(D88Image& image, const DiskLayout& layout, std::int32_t track,
                       std::vector<SectorHeader>& buffer);
// Every record of the track as the reader walks it, up to stopPosition when
// that is 0 or more, into buffer, grown as needed; returns how many.
std::int32_t listRecords(D88Image& image, std::int32_t track, std::vector<SectorHeader>& buffer,
                         std::int64_t stopPosition);

// What is unusual about a record, each in the words of the listing: "FM",
// "deleted", "data CRC error", "data 300", "count 12" and so on. count is
// the number of records listed in its track.
std::vector<std::string> recordNotes(const SectorHeader& record, std::int32_t count);
// The FDC status by name: "" for normal and deleted data, "status 0xNN" for
// values without a name.
std::string statusName(std::uint8_t status);
bool isNominalSize(const SectorHeader& record);
// Whether the FDC status has a meaning that is known: normal or deleted data,
// a CRC error or a missing mark.
bool isKnownStatus(std::uint8_t status);
// Status 0xA0 or 0xB0; 0xE0 or 0xF0.
bool isCrcError(std::uint8_t status);
bool isMissingMark(std::uint8_t status);
// Inline: every listed sector's state asks it.
inline bool isDeleted(const SectorHeader& record) {
    return record.deletedMark == kDeletedMark || record.status == kStatusDeletedData;
}
// "2D", "2DD", "2HD", "1D", "1DD" for the media byte's values, else "unknown".
const char* mediaName(std::int32_t type);

// Appends the findings of the selected disk, number diskIndex of an image of
// fileSize bytes. A disk of size 0 that is not the last is a repeated disk:
// every later disk is this one again, and a caller lists it once.
// buffer is the caller's, for the records of each track in turn.
void checkDisk(D88Image& image, std::int32_t diskIndex, std::int64_t fileSize,
               std::vector<SectorHeader>& buffer, std::vector<Finding>& findings);

// The selected disk's size field as the file means it: unsigned, whatever
// the reader's signed view of it.
std::int64_t selectedDiskSize(const D88Image& image);

// A record's C, H, R and N as one number, for comparing and sorting IDs.
std::uint32_t packedId(const SectorHeader& record);
// The value with the most votes, votes indexed by value; a tie goes to the
// larger value, so that nothing is left out for want of a vote. -1 when no
// value has a vote.
std::int32_t mostCommon(const std::vector<std::int64_t>& votes);

// The findings of the image as a whole, once every disk was checked: a file
// that holds no disk, a complete disk after the 64th (which the reader does
// not reach), bytes after the last disk that no disk holds. lastDiskEnd is
// where the last disk ends, -1 when unknown.
void checkImageEnd(D88Image& image, std::int64_t lastDiskEnd, std::int64_t fileSize,
                   std::vector<Finding>& findings);

// Whether the length bytes at header, the first of bytesAvailable bytes of
// the file from there on, read as the header of a D88 disk: so that a
// program can tell a file of another kind from a damaged image. It names
// what the scan found and changes nothing of how it reads. False, with *why
// (when given) set to a static text, for a header it can't be; nothing is
// allocated.
bool isPlausibleDiskHeader(const std::uint8_t* header, std::size_t length,
                           std::int64_t bytesAvailable, const char** why = nullptr);

}  // namespace d88
