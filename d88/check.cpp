// The layout of a disk's tracks, the attributes of its records and the
// findings of the image check.
#include <d88/check.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace d88 {
namespace {

// A double-density track of 2D or 2DD media holds 6,250 bytes at most
// (250 kbit/s, 300 rpm), gaps and IDs not counted.
constexpr std::int64_t kDoubleDensityTrackBytes = 6250;
// How many sector numbers a finding that covers several records names.
constexpr std::size_t kNumbersNamed = 8;

// A disk size field as the file means it: unsigned, whatever the reader's
// signed view of it.
std::int64_t unsignedSize(std::int32_t size) {
    return size >= 0 ? size : static_cast<std::int64_t>(size) + (std::int64_t{1} << 32);
}

// An entry that lies at or after the place it points to can't be part of a
// table that ends before the tracks; it is a candidate for the first track
// only when no other entry is.
bool liesBeforeItsTrack(const D88Image& image, std::int32_t track) {
    return D88Image::kTrackTableOffset + D88Image::kTrackEntrySize * (track + 1) <=
           image.getTrackOffset(track);
}

Finding diskFinding(Severity severity, const char* code, std::int32_t disk, std::int64_t position,
                    std::string message) {
    Finding finding;
    finding.severity = severity;
    finding.code = code;
    finding.disk = disk;
    finding.position = position;
    finding.message = std::move(message);
    return finding;
}

Finding trackFinding(Severity severity, const char* code, std::int32_t disk, std::int32_t track,
                     std::int64_t position, std::string message) {
    Finding finding = diskFinding(severity, code, disk, position, std::move(message));
    finding.track = track;
    finding.tracks = {track};
    return finding;
}

// A track finding that is word for word the same on several tracks (a 2HD
// layout on a disk labelled 2D gives one per track) is given once, for all
// of them, where the first of them stood.
void groupTrackFindings(std::vector<Finding>& findings, std::size_t first) {
    std::vector<Finding> grouped;
    for (std::size_t i = first; i < findings.size(); ++i) {
        Finding& finding = findings[i];
        Finding* same = nullptr;
        if (finding.track >= 0 && finding.record < 0) {
            for (Finding& earlier : grouped) {
                if (earlier.record < 0 && earlier.track >= 0 &&
                    std::strcmp(earlier.code, finding.code) == 0 &&
                    earlier.message == finding.message) {
                    same = &earlier;
                    break;
                }
            }
        }
        if (same != nullptr) {
            same->tracks.push_back(finding.track);
        } else {
            grouped.push_back(std::move(finding));
        }
    }
    findings.resize(first);
    for (Finding& finding : grouped) {
        findings.push_back(std::move(finding));
    }
}

// "3", "0-153", "0-3, 7, 9-12": tracks in order, runs folded.
std::string trackNumbers(const std::vector<std::int32_t>& tracks) {
    std::string text;
    for (std::size_t i = 0; i < tracks.size();) {
        std::size_t j = i + 1;
        while (j < tracks.size() && tracks[j] == tracks[j - 1] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(tracks[i]);
        if (j - 1 > i) {
            text += "-" + std::to_string(tracks[j - 1]);
        }
        i = j;
    }
    return text;
}

Finding recordFinding(Severity severity, const char* code, std::int32_t disk, std::int32_t track,
                      const TrackListing& listing, std::int32_t record, std::string message) {
    const SectorHeader& header = listing.records[record];
    Finding finding =
        trackFinding(severity, code, disk, track, header.position, std::move(message));
    finding.record = record;
    finding.id[0] = header.c;
    finding.id[1] = header.h;
    finding.id[2] = header.r;
    finding.id[3] = header.n;
    return finding;
}

// Records of one track that share one odd attribute become one finding that
// names the first of them and the sector numbers of all.
enum class Oddity { kCrcError, kMissingMark, kUnknownStatus, kDeleted, kDataSize, kIdNotTrack };
constexpr std::size_t kOddities = 6;

struct RecordGroup {
    Oddity oddity;
    // What tells the groups of one oddity apart: the status, the data size.
    std::int32_t value;
    // How many records the group holds, and the places of the first of
    // them, which are all a finding names: nothing grows with the track.
    std::size_t count;
    std::int32_t first[kNumbersNamed];
};

// A track's groups, found by oddity and value, so that a track of many
// records costs a lookup a record and its words are made once a group.
class RecordGroups {
public:
    void add(Oddity oddity, std::int32_t value, std::int32_t record) {
        // Odd records come in runs of one value: the last group of an
        // oddity is looked at before the table.
        std::size_t& last = lastOf[static_cast<std::size_t>(oddity)];
        if (last == 0 || groups[last - 1].value != value) {
            const std::uint64_t key =
                (static_cast<std::uint64_t>(oddity) << 32) | static_cast<std::uint32_t>(value);
            const auto [place, added] = groupOf.try_emplace(key, groups.size());
            if (added) {
                groups.push_back({oddity, value, 0, {}});
            }
            last = place->second + 1;
        }
        RecordGroup& group = groups[last - 1];
        if (group.count < kNumbersNamed) {
            group.first[group.count] = record;
        }
        ++group.count;
    }
    std::vector<RecordGroup> groups;

private:
    std::unordered_map<std::uint64_t, std::size_t> groupOf;
    // Each oddity's last group, counted from 1; 0 for none yet.
    std::size_t lastOf[kOddities] = {};
};

Severity severityOf(Oddity oddity) {
    return oddity == Oddity::kCrcError || oddity == Oddity::kMissingMark ? Severity::kError
                                                                         : Severity::kWarning;
}

const char* codeOf(Oddity oddity) {
    switch (oddity) {
        case Oddity::kCrcError:
            return "crc-error";
        case Oddity::kMissingMark:
            return "missing-mark";
        case Oddity::kUnknownStatus:
            return "unknown-status";
        case Oddity::kDeleted:
            return "deleted-data";
        case Oddity::kDataSize:
            return "data-size-not-nominal";
        case Oddity::kIdNotTrack:
            break;
    }
    return "id-not-track";
}

// A number's digits appended to text, without a string of their own.
void appendNumber(std::string& text, std::int64_t value) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

// What is odd about a group's records, appended to text.
void appendOddity(std::string& text, const RecordGroup& group, std::int32_t track) {
    switch (group.oddity) {
        case Oddity::kCrcError:
        case Oddity::kMissingMark:
            text += statusName(static_cast<std::uint8_t>(group.value));
            return;
        case Oddity::kUnknownStatus:
            text += "the FDC ";
            text += statusName(static_cast<std::uint8_t>(group.value));
            text += " has no meaning that is known";
            return;
        case Oddity::kDeleted:
            text += "deleted data";
            return;
        case Oddity::kDataSize:
            text += "data size ";
            appendNumber(text, group.value);
            text += " is not 128 << N";
            return;
        case Oddity::kIdNotTrack:
            break;
    }
    text += "the ID's C or H is not the track's (C";
    appendNumber(text, track / 2);
    text += " H";
    appendNumber(text, track % 2);
    text += ")";
}

// Built in one string, room made once: a disk whose every track has odd
// records has a message a track.
std::string groupMessage(const RecordGroup& group, const TrackListing& listing,
                         std::int32_t track) {
    constexpr std::size_t kTypicalLength = 160;
    std::string message;
    message.reserve(kTypicalLength);
    appendOddity(message, group, track);
    if (group.count == 1) {
        return message;
    }
    message += " in ";
    appendNumber(message, static_cast<std::int64_t>(group.count));
    message += " records: R";
    appendNumber(message, listing.records[group.first[0]].r);
    for (std::size_t i = 1; i < group.count && i < kNumbersNamed; ++i) {
        message += ", R";
        appendNumber(message, listing.records[group.first[i]].r);
    }
    if (group.count > kNumbersNamed) {
        message += " and ";
        appendNumber(message, static_cast<std::int64_t>(group.count - kNumbersNamed));
        message += " more";
    }
    return message;
}

// What the checks of a track need to know of all its records, gathered in
// one pass: a disk's records are most of what a check of a collection
// looks at, and most are plain, rising and agree on their count.
struct TrackSummary {
    std::int64_t dataBytes = 0;
    bool allPlain = true;         // every record isPlain: nothing for the record findings to group
    bool rising = true;           // IDs in rising order: no ID can be repeated
    std::int32_t firstZero = -1;  // the first record whose count is 0
    std::int32_t agreedCount = -1;  // the first count that is not 0
    bool countsDisagree = false;
};

// Normal, not deleted, of the track's C and H and of a nominal size: one
// test for all that can make a record odd.
bool isPlain(const SectorHeader& record, std::uint8_t trackC, std::uint8_t trackH) {
    return record.status == kStatusNormal && record.deletedMark != kDeletedMark &&
           record.c == trackC && record.h == trackH && isNominalSize(record);
}

TrackSummary summarize(std::int32_t track, const TrackListing& listing) {
    // Gathered in locals, not in the summary: stores to it could be to the
    // records' bytes, as far as the compiler knows, and cost a reload each.
    const std::uint8_t trackC = static_cast<std::uint8_t>(track / 2);
    const std::uint8_t trackH = static_cast<std::uint8_t>(track % 2);
    std::int64_t dataBytes = 0;
    bool allPlain = true;
    bool rising = true;
    std::int32_t firstZero = -1;
    std::int32_t agreedCount = -1;
    bool countsDisagree = false;
    std::uint32_t previousId = 0;
    for (std::int32_t i = 0; i < listing.count; ++i) {
        const SectorHeader& record = listing.records[i];
        dataBytes += record.dataSize;
        allPlain = allPlain && isPlain(record, trackC, trackH);
        const std::uint32_t id = packedId(record);
        rising = rising && (i == 0 || previousId < id);
        previousId = id;
        const std::int32_t count = record.sectorCount;
        if (count == 0) {
            firstZero = firstZero < 0 ? i : firstZero;
        } else if (agreedCount < 0) {
            agreedCount = count;
        } else if (count != agreedCount) {
            countsDisagree = true;
        }
    }
    return {dataBytes, allPlain, rising, firstZero, agreedCount, countsDisagree};
}

// The records that are not plain, grouped by what is odd about them.
void checkOddRecords(std::int32_t disk, std::int32_t track, const TrackListing& listing,
                     std::vector<Finding>& findings) {
    RecordGroups odd;
    for (std::int32_t i = 0; i < listing.count; ++i) {
        const SectorHeader& record = listing.records[i];
        if (isPlain(record, static_cast<std::uint8_t>(track / 2),
                    static_cast<std::uint8_t>(track % 2))) {
            continue;
        }
        if (isCrcError(record.status)) {
            odd.add(Oddity::kCrcError, record.status, i);
        } else if (isMissingMark(record.status)) {
            odd.add(Oddity::kMissingMark, record.status, i);
        } else if (!isKnownStatus(record.status)) {
            odd.add(Oddity::kUnknownStatus, record.status, i);
        }
        if (isDeleted(record)) {
            odd.add(Oddity::kDeleted, 0, i);
        }
        if (!isNominalSize(record)) {
            odd.add(Oddity::kDataSize, record.dataSize, i);
        }
        if (record.c != track / 2 || record.h != track % 2) {
            odd.add(Oddity::kIdNotTrack, 0, i);
        }
    }
    for (const RecordGroup& group : odd.groups) {
        findings.push_back(recordFinding(severityOf(group.oddity), codeOf(group.oddity), disk,
                                         track, listing, group.first[0],
                                         groupMessage(group, listing, track)));
    }
}

void checkRecords(std::int32_t disk, std::int32_t track, std::int32_t mediaType,
                  const TrackListing& listing, const TrackSummary& summary,
                  std::vector<Finding>& findings) {
    if (!summary.allPlain) {
        checkOddRecords(disk, track, listing, findings);
    }
    const std::int64_t dataBytes = summary.dataBytes;
    const bool doubleDensityMedia =
        mediaType == 0x00 || mediaType == 0x10 || mediaType == 0x30 || mediaType == 0x40;
    if (doubleDensityMedia && dataBytes > kDoubleDensityTrackBytes && listing.count > 0) {
        findings.push_back(trackFinding(
            Severity::kWarning, "media-mismatch", disk, track, listing.records[0].position,
            "the track holds " + std::to_string(dataBytes) + " data bytes, more than the " +
                "6,250 a double-density track of " + mediaName(mediaType) + " media can hold"));
    }
}

bool sameData(D88Image& image, const SectorHeader& first, const SectorHeader& second) {
    // The data size field is 16 bits.
    static std::uint8_t firstData[0xFFFF];
    static std::uint8_t secondData[0xFFFF];
    if (first.dataSize != second.dataSize) {
        return false;
    }
    const std::int32_t firstLength = image.readRecordData(first, firstData, first.dataSize);
    const std::int32_t secondLength = image.readRecordData(second, secondData, second.dataSize);
    return firstLength == secondLength &&
           std::memcmp(firstData, secondData, static_cast<std::size_t>(firstLength)) == 0;
}

void checkDuplicates(D88Image& image, std::int32_t disk, std::int32_t track,
                     const TrackListing& listing, const TrackSummary& summary,
                     std::vector<Finding>& findings) {
    // Most tracks give their IDs in rising order, so hold no copy: the
    // summary's one look at each tells without a sort.
    if (summary.rising) {
        return;
    }
    // Each record as its ID above its place: one sort puts copies of an ID
    // together, in record order, so that a finding names the first copy.
    std::vector<std::uint64_t> order(static_cast<std::size_t>(listing.count));
    for (std::int32_t i = 0; i < listing.count; ++i) {
        order[static_cast<std::size_t>(i)] =
            (static_cast<std::uint64_t>(packedId(listing.records[i])) << 32) |
            static_cast<std::uint32_t>(i);
    }
    std::sort(order.begin(), order.end());
    auto idOf = [](std::uint64_t entry) { return entry >> 32; };
    std::vector<std::int32_t> sameId;
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && idOf(order[end]) == idOf(order[start])) {
            ++end;
        }
        if (end - start > 1) {
            sameId.clear();
            for (std::size_t i = start; i < end; ++i) {
                sameId.push_back(static_cast<std::int32_t>(order[i] & 0xFFFFFFFFU));
            }
            bool identical = true;
            for (std::size_t i = 1; i < sameId.size() && identical; ++i) {
                identical = sameData(image, listing.records[sameId[0]], listing.records[sameId[i]]);
            }
            std::string message = idText(listing.records[sameId[0]]) + " appears " +
                                  std::to_string(sameId.size()) + " times (records " +
                                  std::to_string(sameId[0]);
            for (std::size_t i = 1; i < sameId.size() && i < kNumbersNamed; ++i) {
                message += ", " + std::to_string(sameId[i]);
            }
            if (sameId.size() > kNumbersNamed) {
                message += " and " + std::to_string(sameId.size() - kNumbersNamed) + " more";
            }
            message += identical ? "); their data are identical" : "); their data differ";
            findings.push_back(recordFinding(Severity::kWarning, "duplicate-id", disk, track,
                                             listing, sameId[1], message));
        }
        start = end;
    }
}

// The track listed right at stop, the start of another listed track's first
// record; -1 when none is.
std::int32_t trackStartingAt(const D88Image& image, const DiskLayout& layout, std::int32_t track,
                             std::int64_t stop) {
    for (std::int32_t t = 0; t < D88Image::kTrackCount; ++t) {
        if (layout.listed[t] && t != track &&
            static_cast<std::int64_t>(image.getDiskOffset()) + image.getTrackOffset(t) == stop) {
            return t;
        }
    }
    return -1;
}

// The sector counts, and where and why the listing of a track ended.
void checkTrackEnd(D88Image& image, const DiskLayout& layout, std::int32_t disk, std::int32_t track,
                   std::int64_t fileSize, const TrackListing& listing, const TrackSummary& summary,
                   std::vector<Finding>& findings) {
    const std::int64_t start =
        static_cast<std::int64_t>(image.getDiskOffset()) + image.getTrackOffset(track);
    // The walk ends at the next disk's start (-1 for the last disk, whose
    // walks end with the file).
    const std::int64_t diskEnd = image.getDiskEnd();
    auto pastDisk = [&](bool dataCut, std::int64_t promised) {
        return "the records of track " + std::to_string(track) + " run past the end of disk " +
               std::to_string(disk) + " at " + hexNumber(diskEnd) + "; " +
               counted(promised, "record", "records") + " beyond it " +
               (promised == 1 ? "is" : "are") + " not read" +
               (dataCut ? ", and the data of the last record read is cut there" : "");
    };
    if (listing.blank) {
        return;
    }
    if (listing.count == 0) {
        if (diskEnd >= 0 && start + D88Image::kSectorHeaderSize > diskEnd) {
            findings.push_back(trackFinding(Severity::kError, "track-past-disk", disk, track, start,
                                            pastDisk(false, 1)));
            return;
        }
        findings.push_back(trackFinding(
            Severity::kError, "record-cut-off", disk, track, start,
            start >= fileSize ? "the track starts at or past the end of the file: no record"
                              : "the file ends inside the track's first sector header"));
        return;
    }
    const SectorHeader& last = listing.records[listing.count - 1];
    const std::int64_t next = last.position + D88Image::kSectorHeaderSize + last.dataSize;
    const bool endedByCount = last.sectorCount == listing.count;
    const std::int64_t stop = layout.stopAt[track];
    const bool stoppedAtNextTrack = stop >= 0 && (next > stop || (!endedByCount && next == stop));
    const bool walkWouldGoOn = !endedByCount && !stoppedAtNextTrack;
    // What the counts promise after the last record read, at least one.
    const std::int64_t promised =
        last.sectorCount > listing.count ? last.sectorCount - listing.count : 1;
    bool cutShort = false;
    if (diskEnd >= 0 && (next > diskEnd || (walkWouldGoOn && listing.count < kMaxRecordsPerTrack &&
                                            next + D88Image::kSectorHeaderSize > diskEnd))) {
        findings.push_back(trackFinding(Severity::kError, "track-past-disk", disk, track, start,
                                        pastDisk(next > diskEnd, endedByCount ? 0 : promised)));
        cutShort = true;
    } else if (next > fileSize) {
        findings.push_back(recordFinding(
            Severity::kError, "record-cut-off", disk, track, listing, listing.count - 1,
            "the record's data reaches " + counted(next - fileSize, "byte", "bytes") +
                " past the end of the file"));
        cutShort = true;
    } else if (walkWouldGoOn && listing.count < kMaxRecordsPerTrack &&
               next + D88Image::kSectorHeaderSize > fileSize) {
        findings.push_back(recordFinding(
            Severity::kError, "record-cut-off", disk, track, listing, listing.count - 1,
            "the file ends after this record, where its count says more records follow"));
        cutShort = true;
    } else if (walkWouldGoOn && listing.count >= kMaxRecordsPerTrack) {
        findings.push_back(recordFinding(
            Severity::kError, "listing-cut", disk, track, listing, listing.count - 1,
            "the walk of the track ends after " + std::to_string(kMaxRecordsPerTrack) +
                " records, the most a sector count can name: the records after them are not "
                "read"));
        cutShort = true;
    }
    if (stoppedAtNextTrack) {
        findings.push_back(
            trackFinding(Severity::kError, "overlapping-tracks", disk, track, start,
                         "the track's records run into the first record of track " +
                             std::to_string(trackStartingAt(image, layout, track, stop)) + " at " +
                             hexNumber(stop) + ": its listing stops there"));
        cutShort = true;
    }

    const std::int32_t firstZero = summary.firstZero;
    const std::int32_t agreedCount = summary.agreedCount;
    const bool countsDisagree = summary.countsDisagree;
    if (firstZero >= 0) {
        findings.push_back(recordFinding(
            Severity::kError, "count-zero", disk, track, listing, firstZero,
            "the record's sector count is 0: a search for a sector ends there, so the " +
                counted(listing.count - firstZero - 1, "record", "records") +
                " after it can't be found, although the listing goes on"));
    }
    if (countsDisagree) {
        findings.push_back(trackFinding(Severity::kError, "count-mismatch", disk, track, start,
                                        "the records of the track disagree on its sector count; " +
                                            std::to_string(listing.count) + " are listed"));
    } else if (agreedCount >= 0 && agreedCount != listing.count && !cutShort) {
        findings.push_back(trackFinding(Severity::kError, "count-mismatch", disk, track, start,
                                        "the records say the track has " +
                                            std::to_string(agreedCount) + " sectors, but " +
                                            std::to_string(listing.count) + " are listed"));
    }
}

}  // namespace

const char* severityName(Severity severity) {
    switch (severity) {
        case Severity::kError:
            return "error";
        case Severity::kWarning:
            return "warning";
        case Severity::kInfo:
            return "info";
    }
    return "error";
}

bool isPresent(const D88Image& image, std::int32_t track) {
    const std::int32_t offset = image.getTrackOffset(track);
    return offset > 0 && offset <= image.getDiskSize();
}

DiskLayout layoutOf(const D88Image& image) {
    DiskLayout layout;
    for (bool strict : {true, false}) {
        for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
            if (isPresent(image, track) && (!strict || liesBeforeItsTrack(image, track)) &&
                (layout.firstTrack < 0 || image.getTrackOffset(track) < layout.firstOffset)) {
                layout.firstTrack = track;
                layout.firstOffset = image.getTrackOffset(track);
            }
        }
        if (layout.firstTrack >= 0) {
            break;
        }
    }
    if (layout.firstTrack >= 0 && layout.firstOffset < D88Image::kDiskHeaderSize) {
        const std::int32_t covered = layout.firstOffset - D88Image::kTrackTableOffset;
        layout.overlappedFrom = covered > 0 ? covered / D88Image::kTrackEntrySize : 0;
    }
    // Entries sorted by offset: equal ones are listed once, under the first,
    // and each listing stops where the next track starts. Each is its
    // offset above its index, so that one sort keeps equal offsets in
    // table order, and a table already in order needs none.
    std::vector<std::uint64_t> tracks;
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        layout.sameAs[track] = -1;
        layout.stopAt[track] = -1;
        if (isPresent(image, track) &&
            (track < layout.overlappedFrom || track == layout.firstTrack)) {
            tracks.push_back(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(image.getTrackOffset(track)))
                 << 32) |
                static_cast<std::uint32_t>(track));
        }
    }
    if (!std::is_sorted(tracks.begin(), tracks.end())) {
        std::sort(tracks.begin(), tracks.end());
    }
    auto trackOf = [](std::uint64_t entry) {
        return static_cast<std::int32_t>(entry & 0xFFFFFFFFU);
    };
    auto offsetOf = [](std::uint64_t entry) { return static_cast<std::int32_t>(entry >> 32); };
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::int32_t track = trackOf(tracks[i]);
        const std::int32_t offset = offsetOf(tracks[i]);
        if (i > 0 && offsetOf(tracks[i - 1]) == offset) {
            const std::int32_t previous = trackOf(tracks[i - 1]);
            layout.sameAs[track] =
                layout.sameAs[previous] >= 0 ? layout.sameAs[previous] : previous;
            continue;
        }
        layout.listed[track] = true;
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            if (offsetOf(tracks[j]) > offset) {
                layout.stopAt[track] =
                    static_cast<std::int64_t>(image.getDiskOffset()) + offsetOf(tracks[j]);
                break;
            }
        }
    }
    return layout;
}

std::int32_t listedTrackCount(const DiskLayout& layout) {
    std::int32_t count = 0;
    for (bool listed : layout.listed) {
        count += listed ? 1 : 0;
    }
    return count;
}

std::int32_t listRecords(D88Image& image, std::int32_t track, std::vector<SectorHeader>& buffer,
                         std::int64_t stopPosition) {
    // Most tracks hold a few dozen records at most: a buffer for the most
    // that one can hold would cost more to clear than the listing, and one
    // buffer is made for each image. Growing it lists again, at most
    // doubling the work.
    constexpr std::size_t kFirstCapacity = 32;
    if (buffer.size() < kFirstCapacity) {
        buffer.resize(kFirstCapacity);
    }
    for (;;) {
        const std::int32_t capacity = static_cast<std::int32_t>(buffer.size());
        const std::int32_t count =
            image.listSectorHeaders(track, buffer.data(), capacity, stopPosition);
        if (count < capacity || capacity >= kMaxRecordsPerTrack) {
            return count;
        }
        buffer.resize(std::min(buffer.size() * 2, static_cast<std::size_t>(kMaxRecordsPerTrack)));
    }
}

TrackListing listTrack(D88Image& image, const DiskLayout& layout, std::int32_t track,
                       std::vector<SectorHeader>& buffer) {
    TrackListing listing;
    if (track >= 0 && track < D88Image::kTrackCount && layout.listed[track]) {
        listing.count = listRecords(image, track, buffer, layout.stopAt[track]);
        // No record, though its first header can be read: that header's
        // count is 0.
        std::uint8_t id[D88Image::kSectorIdSize];
        listing.blank =
            listing.count == 0 &&
            image.listSectorIds(track, id, D88Image::kSectorIdSize) == D88Image::kSectorIdSize;
    }
    listing.records = buffer.data();
    return listing;
}

std::string statusName(std::uint8_t status) {
    switch (status) {
        case kStatusNormal:
        case kStatusDeletedData:
            return "";
        case kStatusIdCrcError:
            return "ID CRC error";
        case kStatusDataCrcError:
            return "data CRC error";
        case kStatusNoAddressMark:
            return "no address mark";
        case kStatusNoDataMark:
            return "no data mark";
        default:
            return "status " + hexByte(status);
    }
}

bool isKnownStatus(std::uint8_t status) {
    return status == kStatusNormal || status == kStatusDeletedData || isCrcError(status) ||
           isMissingMark(status);
}

bool isNominalSize(const SectorHeader& record) {
    // No size code above 9 names a size that 16 bits of data size can hold.
    return record.n <= 9 && record.dataSize == (128 << record.n);
}

bool isCrcError(std::uint8_t status) {
    return status == kStatusIdCrcError || status == kStatusDataCrcError;
}

bool isMissingMark(std::uint8_t status) {
    return status == kStatusNoAddressMark || status == kStatusNoDataMark;
}

std::vector<std::string> recordNotes(const SectorHeader& record, std::int32_t count) {
    std::vector<std::string> notes;
    if (record.density == kDensitySingle) {
        notes.push_back("FM");
    } else if (record.density != kDensityDouble) {
        notes.push_back("density " + hexByte(record.density));
    }
    if (isDeleted(record)) {
        notes.push_back("deleted");
    }
    if (record.deletedMark != 0 && record.deletedMark != kDeletedMark) {
        notes.push_back("mark " + hexByte(record.deletedMark));
    }
    const std::string status = statusName(record.status);
    if (!status.empty()) {
        notes.push_back(status);
    }
    static constexpr std::uint8_t kNoReserved[sizeof record.reserved] = {};
    if (std::memcmp(record.reserved, kNoReserved, sizeof record.reserved) != 0) {
        notes.push_back("reserved " + hexBytes(record.reserved, sizeof record.reserved));
    }
    if (!isNominalSize(record)) {
        notes.push_back("data " + std::to_string(record.dataSize));
    }
    if (record.sectorCount != count) {
        notes.push_back("count " + std::to_string(record.sectorCount));
    }
    return notes;
}

const char* mediaName(std::int32_t type) {
    switch (type) {
        case 0x00:
            return "2D";
        case 0x10:
            return "2DD";
        case 0x20:
            return "2HD";
        case 0x30:
            return "1D";
        case 0x40:
            return "1DD";
        default:
            return "unknown";
    }
}

void checkDisk(D88Image& image, std::int32_t diskIndex, std::int64_t fileSize,
               std::vector<SectorHeader>& buffer, std::vector<Finding>& findings) {
    const std::size_t firstFinding = findings.size();
    const std::int64_t diskStart = image.getDiskOffset();
    const std::int64_t diskSize = selectedDiskSize(image);
    if (diskStart + diskSize > fileSize) {
        findings.push_back(
            diskFinding(Severity::kError, "disk-cut-off", diskIndex, diskStart,
                        "the disk's size, " + std::to_string(diskSize) + " bytes, reaches " +
                            counted(diskStart + diskSize - fileSize, "byte", "bytes") +
                            " past the end of the file: its later tracks are cut off"));
    }
    const std::int32_t lastDisk = image.getDiskCount() - 1;
    if (diskSize == 0 && diskIndex < lastDisk) {
        findings.push_back(diskFinding(
            Severity::kError, "repeated-disk", diskIndex, diskStart,
            "the disk's size is 0: disks " + std::to_string(diskIndex + 1) + " to " +
                std::to_string(lastDisk) + " are this disk again, and nothing after it is read"));
    }
    const std::int32_t media = image.getMediaType();
    if (std::strcmp(mediaName(media), "unknown") == 0) {
        findings.push_back(diskFinding(Severity::kWarning, "unknown-media", diskIndex, diskStart,
                                       "media type " + hexByte(static_cast<std::uint8_t>(media)) +
                                           " is none of 2D, 2DD, 2HD, 1D and 1DD"));
    }
    const std::int32_t protect = image.getWriteProtect();
    if (protect != 0 && protect != kWriteProtected) {
        findings.push_back(
            diskFinding(Severity::kWarning, "odd-write-protect", diskIndex, diskStart,
                        "the write-protect flag is " + hexByte(static_cast<std::uint8_t>(protect)) +
                            ", neither 0x00 nor 0x10"));
    }
    if (!image.isNameFieldTerminated()) {
        findings.push_back(diskFinding(Severity::kWarning, "name-unterminated", diskIndex,
                                       diskStart,
                                       "the 17-byte name field holds no NUL: the name is cut "
                                       "to its first 16 bytes"));
    }

    const DiskLayout layout = layoutOf(image);
    if (layout.overlappedFrom < D88Image::kTrackCount) {
        findings.push_back(trackFinding(Severity::kWarning, "short-track-table", diskIndex,
                                        layout.firstTrack, diskStart + layout.firstOffset,
                                        "track " + std::to_string(layout.firstTrack) +
                                            " starts at " + hexNumber(layout.firstOffset) +
                                            ", inside the 688-byte header: table entries " +
                                            std::to_string(layout.overlappedFrom) +
                                            " to 163 are that track's own bytes, " + "not tracks"));
    }
    const std::int32_t tableEntries = layout.overlappedFrom < D88Image::kTrackCount
                                          ? layout.overlappedFrom
                                          : D88Image::kTrackCount;
    for (std::int32_t track = 0; track < tableEntries; ++track) {
        const std::int32_t offset = image.getTrackOffset(track);
        if (offset != 0 && !isPresent(image, track)) {
            // A size of 2^31 or more is negative to the reader, and leaves no
            // track present.
            const std::string why =
                image.getDiskSize() < 0
                    ? "the disk's size, " + std::to_string(diskSize) + " bytes, is 2^31 or more"
                    : "that is outside the disk's " + std::to_string(diskSize) + " bytes";
            findings.push_back(
                trackFinding(Severity::kError, "track-outside-disk", diskIndex, track, -1,
                             "the table names the track at " + hexNumber(unsignedSize(offset)) +
                                 ", but " + why + ": it is taken as absent"));
        }
        if (layout.sameAs[track] >= 0) {
            findings.push_back(trackFinding(
                Severity::kWarning, "shared-track-offset", diskIndex, track, diskStart + offset,
                "the track has the offset of track " + std::to_string(layout.sameAs[track]) +
                    ": the same records are listed once, under that track"));
        }
    }
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (!layout.listed[track]) {
            continue;
        }
        const TrackListing listing = listTrack(image, layout, track, buffer);
        const TrackSummary summary = summarize(track, listing);
        checkTrackEnd(image, layout, diskIndex, track, fileSize, listing, summary, findings);
        checkRecords(diskIndex, track, media, listing, summary, findings);
        checkDuplicates(image, diskIndex, track, listing, summary, findings);
    }
    groupTrackFindings(findings, firstFinding);
}

std::int64_t selectedDiskSize(const D88Image& image) { return unsignedSize(image.getDiskSize()); }

std::vector<Finding> checkImage(D88Image& image) {
    std::vector<Finding> findings;
    checkDisks(image, -1, findings, nullptr);
    return findings;
}

std::int32_t checkDisks(D88Image& image, std::int32_t onlyDisk, std::vector<Finding>& findings,
                        const std::function<bool(std::int32_t, std::size_t)>& afterDisk) {
    const std::int32_t diskCount = image.getDiskCount();
    const std::int64_t fileSize = image.getFileSize();
    if (fileSize < 0) {
        return -1;
    }
    std::vector<SectorHeader> buffer;
    std::int64_t lastDiskEnd = diskCount == 0 ? 0 : -1;
    for (std::int32_t index = 0; index < diskCount; ++index) {
        if (onlyDisk >= 0 && index != onlyDisk) {
            continue;
        }
        if (!image.selectDisk(index)) {
            return index;
        }
        const std::size_t firstFinding = findings.size();
        checkDisk(image, index, fileSize, buffer, findings);
        if (image.hadReadError()) {
            return index;
        }
        const bool goOn = !afterDisk || afterDisk(index, firstFinding);
        if (image.hadReadError()) {
            return index;
        }
        if (!goOn) {
            return -1;
        }
        const bool repeated = image.getDiskSize() == 0 && index < diskCount - 1;
        lastDiskEnd = image.getDiskSize() >= 0 && !repeated
                          ? static_cast<std::int64_t>(image.getDiskOffset()) + image.getDiskSize()
                          : -1;
        if (repeated && onlyDisk < 0) {
            break;
        }
    }
    if (onlyDisk < 0) {
        checkImageEnd(image, lastDiskEnd, fileSize, findings);
    }
    return -1;
}

void checkImageEnd(D88Image& image, std::int64_t lastDiskEnd, std::int64_t fileSize,
                   std::vector<Finding>& findings) {
    const std::int32_t diskCount = image.getDiskCount();
    if (diskCount == 0) {
        findings.push_back(diskFinding(
            Severity::kError, "no-disk", -1, fileSize > 0 ? 0 : -1,
            fileSize == 0 ? "the file is empty: it holds no disk"
                          : "the file holds no disk: its " + counted(fileSize, "byte", "bytes") +
                                " are too few for a disk header of " +
                                std::to_string(D88Image::kDiskHeaderSize)));
        return;
    }
    if (lastDiskEnd < 0 || fileSize <= lastDiskEnd) {
        return;
    }
    const std::int64_t unread = fileSize - lastDiskEnd;
    if (diskCount == D88Image::kMaxDisks && unread >= D88Image::kDiskHeaderSize) {
        // A header there whose size fits the bytes left is a disk the reader
        // can't reach, not a few stray bytes.
        std::uint8_t header[D88Image::kDiskHeaderSize];
        const std::int64_t size =
            image.readBytes(lastDiskEnd, header, D88Image::kDiskHeaderSize) ==
                    D88Image::kDiskHeaderSize
                ? static_cast<std::uint32_t>(readLe32(header + D88Image::kDiskSizeOffset))
                : 0;
        if (size >= D88Image::kDiskHeaderSize && size <= unread) {
            findings.push_back(diskFinding(
                Severity::kError, "too-many-disks", -1, lastDiskEnd,
                "a disk of " + counted(size, "byte", "bytes") +
                    " follows the 64th disk, but no more than 64 disks of a file are read: "
                    "it and the " +
                    counted(unread, "byte", "bytes") + " from here on are not checked"));
            return;
        }
    }
    findings.push_back(diskFinding(
        Severity::kWarning, "trailing-bytes", -1, lastDiskEnd,
        diskCount == D88Image::kMaxDisks
            ? "the " + counted(unread, "byte", "bytes") +
                  " after the 64th disk are not read: no more disks are recognised"
            : "the " + counted(unread, "byte", "bytes") +
                  " after the last disk are too few for a disk header and are not read"));
}

std::string findingPlace(const Finding& finding, bool withDisk) {
    std::string place;
    auto add = [&place](const std::string& part) { place += place.empty() ? part : " " + part; };
    if (withDisk && finding.disk >= 0) {
        add("disk " + std::to_string(finding.disk));
    }
    if (finding.tracks.size() > 1) {
        add("tracks " + trackNumbers(finding.tracks));
    } else if (finding.track >= 0) {
        add("track " + std::to_string(finding.track));
    }
    if (finding.record >= 0) {
        add("record " + std::to_string(finding.record) + " (" + idText(finding.id) + ")");
    }
    if (finding.position >= 0) {
        add("at " + hexNumber(finding.position));
    }
    return place;
}

std::uint32_t packedId(const SectorHeader& record) {
    return static_cast<std::uint32_t>(record.c) << 24 | static_cast<std::uint32_t>(record.h) << 16 |
           static_cast<std::uint32_t>(record.r) << 8 | record.n;
}

std::int32_t mostCommon(const std::vector<std::int64_t>& votes) {
    std::int32_t best = -1;
    for (std::size_t value = 0; value < votes.size(); ++value) {
        if (votes[value] > 0 &&
            (best < 0 || votes[value] >= votes[static_cast<std::size_t>(best)])) {
            best = static_cast<std::int32_t>(value);
        }
    }
    return best;
}

// What a D88 header can hold, drawn from the format and from the damage this
// check reports as a finding rather than a refusal. No field alone decides
// but a size too large: the checks of disks, tracks and records name a
// damaged field of an image, and a file of another kind gets nearly every
// field wrong.
//  - The disk size is at most what the file holds from the header on, or at
//    most kLargestPlausibleDisk where it holds less: a cut-off disk says more
//    than the file holds, but no floppy comes near the bound. Text has no NUL,
//    so its size bytes make more than the bound. A size of 2^31 or more is a
//    damage the reader itself names (it follows no such size), as is one
//    less than the table's end (0, a repeated disk, among them).
//  - The table ends at the first track that lies after its own entry, when
//    that is inside the 688 bytes (a short table); the entries after that
//    end are the track's bytes, not offsets. Each entry before it is 0 or an
//    offset at or past that end, within the disk's size and below 2^31 (as
//    the reader takes a track); not merely within the file, since formats
//    of other kinds hold offsets into themselves. The tracks need not be in
//    ascending order, nor 16-byte aligned: a record whose data is not
//    128 << N bytes leaves the next track unaligned, and images do hold
//    tracks out of order.
//  - The media byte is one of the five types, the write-protect byte 0x00
//    or 0x10.
// A size, entry, media or write-protect byte against these is an odd field.
// A few of them are damage (a table entry outside the disk, an unknown media
// byte); more than kOddFieldsTolerated make another kind of file, whose
// bytes, read as offsets, point anywhere.
constexpr std::int64_t kLargestPlausibleDisk = std::int64_t{16} << 20;
constexpr std::int64_t kFirstNegativeSize = std::int64_t{1} << 31;
constexpr std::int32_t kOddFieldsTolerated = 8;

bool isPlausibleDiskHeader(const std::uint8_t* header, std::size_t length,
                           std::int64_t bytesAvailable, const char** why) {
    const char* unwanted = nullptr;
    if (why == nullptr) {
        why = &unwanted;
    }
    if (length < static_cast<std::size_t>(D88Image::kDiskHeaderSize)) {
        *why = "shorter than a disk header";
        return false;
    }
    const std::int64_t size = unsignedSize(readLe32(header + D88Image::kDiskSizeOffset));
    if (size > std::max(bytesAvailable, kLargestPlausibleDisk) && size < kFirstNegativeSize) {
        *why = "the disk size is larger than any disk";
        return false;
    }
    const std::int64_t trackLimit = std::min(size, kFirstNegativeSize - 1);
    auto entryAt = [header](std::int32_t track) {
        return unsignedSize(
            readLe32(header + D88Image::kTrackTableOffset + D88Image::kTrackEntrySize * track));
    };
    std::int64_t tableEnd = D88Image::kDiskHeaderSize;
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        const std::int64_t offset = entryAt(track);
        const std::int64_t entryEnd =
            D88Image::kTrackTableOffset + D88Image::kTrackEntrySize * (track + 1);
        if (offset >= entryEnd && offset <= trackLimit && offset < tableEnd) {
            tableEnd = offset;
        }
    }
    std::int32_t oddFields = size < tableEnd || size >= kFirstNegativeSize ? 1 : 0;
    const std::int32_t entries = static_cast<std::int32_t>(
        (tableEnd - D88Image::kTrackTableOffset) / D88Image::kTrackEntrySize);
    for (std::int32_t track = 0; track < entries; ++track) {
        const std::int64_t offset = entryAt(track);
        oddFields += offset != 0 && (offset < tableEnd || offset > trackLimit) ? 1 : 0;
    }
    oddFields += std::strcmp(mediaName(header[D88Image::kMediaTypeOffset]), "unknown") == 0 ? 1 : 0;
    const std::uint8_t protect = header[D88Image::kWriteProtectOffset];
    oddFields += protect != 0 && protect != kWriteProtected ? 1 : 0;
    if (oddFields > kOddFieldsTolerated) {
        *why = "its size, track table, media and write-protect bytes hold values no disk has";
        return false;
    }
    *why = "";
    return true;
}

}  // namespace d88
