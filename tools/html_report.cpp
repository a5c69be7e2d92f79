// d88ls --html: a map of every disk's tracks, one cell per record coloured
// and lettered by its state, with the findings under it.
#include "html_report.h"

#include <d88/fs/families.h>
#include <d88/fs/file_system.h>

#include <algorithm>
#include <set>

namespace d88::tools {

namespace {

// The states a cell shows, the first that applies winning the colour; the
// letter tells them apart without it. The tooltip names every attribute.
enum class CellState {
    // The order is fixed twice: styleOf uses the value as an index into kStateStyles, and the
    // tests in appendTrackRow run in the same order. A new state needs its entry at the same place
    // in both lists.
    kError,
    kUnknownStatus,
    kDuplicate,
    kOtherTrack,
    kOddSize,
    kDeleted,
    kSingleDensity,
    // From here on the states come from SectorOwners and are shown just for records with no
    // finding of their own above.
    kDamagedFile,
    kSystem,
    kFile,
    kSound
};

struct StateStyle {
    // Has to match a class of kStyleSheet.
    const char* cssClass;
    // Follows the sector number in the cell, as in 5E; empty for the two states that need no
    // notice.
    const char* letter;
    // Legend text that is already HTML and goes out unescaped, which is why the shift is spelled
    // with &lt; in the table below.
    const char* meaning;
};

// One entry for each CellState, in the order of the enum; the legend lists them in this order too.
constexpr StateStyle kStateStyles[] = {
    {"error", "E", "CRC error or missing mark"},
    {"status", "?", "an FDC status of no known meaning"},
    {"dup", "=", "duplicate ID"},
    {"other", "T", "ID not of this track"},
    {"size", "S", "data size not 128 &lt;&lt; N"},
    {"deleted", "D", "deleted data"},
    {"fm", "F", "FM (single density)"},
    {"damaged-file", "X", "a sector of a damaged file"},
    {"system", "Y", "the file system's own: IPL, ID, FAT, directory"},
    {"file", "", "a sector of a file"},
    {"sound", "", "sound"},
};

const StateStyle& styleOf(CellState state) { return kStateStyles[static_cast<int>(state)]; }

// Colours from a palette that stays apart under the common colour-vision
// deficiencies; the letters and the hatching of a missing slot do not
// depend on colour at all.
constexpr char kStyleSheet[] = R"(
body { font-family: sans-serif; margin: 1em 2em; color: #111; }
table { border-collapse: collapse; }
th, td { padding: 0.1em 0.4em; }
.summary td, .summary th, .findings td, .findings th { border: 1px solid #999; text-align: left; }
.map { font-size: 0.7em; }
.map th { text-align: right; font-weight: normal; white-space: nowrap; }
.map td { width: 2.2em; min-width: 2.2em; height: 1.4em; text-align: center; border: 1px solid #fff; }
.map tr.absent th { color: #999; }
.sound { background: #d9ecd0; }
.error { background: #d55e00; color: #fff; font-weight: bold; }
.status { background: #009e73; color: #fff; font-weight: bold; }
.dup { background: #f0e442; }
.other { background: #0072b2; color: #fff; }
.size { background: #e69f00; }
.deleted { background: #cc79a7; }
.fm { background: #56b4e9; }
.damaged-file { background: #222; color: #fff; font-weight: bold; }
.system { background: #999; color: #fff; }
.file { background: #e4e4f4; }
.files td, .files th { border: 1px solid #999; text-align: left; }
.missing { outline: 1px dashed #333; outline-offset: -1px;
  background: repeating-linear-gradient(45deg, #fff, #fff 3px, #bbb 3px, #bbb 5px); }
ul.legend { list-style: none; padding: 0; font-size: 0.85em; }
ul.legend li { display: inline-block; margin: 0 1.5em 0.3em 0; }
.key { display: inline-block; width: 2.2em; text-align: center; margin-right: 0.3em; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0 1em; }
dl.facts dd { margin: 0; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
)";

std::string withThousands(std::int64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an inserted comma doesn't move the places still to come: 1234567
    // becomes 1234,567 at i = 7, then 1,234,567 at i = 4. A value must not be negative, since its
    // sign would count as a digit.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

// The number of records most tracks of the disk hold: the sector numbers 1
// to it are the ones a track is expected to have.
std::int32_t usualRecordCount(D88Image& image, const DiskLayout& layout,
                              std::vector<SectorHeader>& buffer) {
    // Slot n counts the tracks with n records.
    std::vector<std::int64_t> votes(256);
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        const TrackListing listing = listTrack(image, layout, track, buffer);
        // Blank or unlisted tracks have no say, or a half-empty disk could come out as one that
        // expects no sectors.
        if (listing.count > 0) {
            // Longer tracks share the last slot, which keeps the index inside the votes.
            ++votes[static_cast<std::size_t>(std::min(listing.count, 255))];
        }
    }
    // Without a winner the count is 0, and then no slot is drawn as missing.
    return std::max(mostCommon(votes), 0);
}

void appendCell(std::string& html, CellState state, const std::string& title,
                const std::string& text) {
    // The title is escaped here, but text is added as it stands, so a caller must pass something
    // harmless in HTML, such as a number.
    const StateStyle& style = styleOf(state);
    html += "<td class=\"";
    html += style.cssClass;
    html += "\" title=\"";
    html += htmlText(title);
    html += "\">";
    html += text;
    html += style.letter;
    html += "</td>";
}

// Which file, or which of the file system's own areas, each sector of a
// disk with a file system holds, by its number in the file system's layout.
class SectorOwners {
public:
    // Owners are coded in one integer: 0 and up is the index of a file, -1 is nobody, and -2 and
    // down are system areas.
    static constexpr std::int32_t kNone = -1;

    // Keeps a pointer to the volume, which must outlive this object. Null stands for a disk
    // without a file system: owners stays empty and ownerOf answers before it would use it.
    explicit SectorOwners(const fs::Volume* read) : volume(read) {
        if (volume == nullptr) {
            return;
        }
        owners.assign(static_cast<std::size_t>(volume->disk->sectorCount()), kNone);
        for (std::size_t i = 0; i < volume->systemAreas.size(); ++i) {
            const fs::SystemArea& area = volume->systemAreas[i];
            for (std::int64_t s = 0; s < area.sectors; ++s) {
                // Area 0 is stored as -2, area 3 as -5.
                mark(area.firstSector + s, kSystemBase - static_cast<std::int32_t>(i));
            }
        }
        // Files are marked after the areas, so a sector claimed by both shows as the file's; of
        // two files that claim it, the later in the list wins.
        for (std::size_t i = 0; i < volume->files.size(); ++i) {
            for (const std::int64_t lsn : volume->files[i].sectors) {
                mark(lsn, static_cast<std::int32_t>(i));
            }
        }
    }

    // What the cell of a sound record shows, and what its tooltip adds.
    CellState stateOf(std::int32_t track, const SectorHeader& record, std::string* note) const {
        // The note is written just when an owner is found, so the caller passes an empty string
        // and can test it afterwards.
        const std::int32_t owner = ownerOf(track, record);
        if (owner >= 0) {
            const fs::FileEntry& file = volume->files[static_cast<std::size_t>(owner)];
            *note = "file " + file.path + (file.isDamaged() ? " (damaged)" : "");
            return file.isDamaged() ? CellState::kDamagedFile : CellState::kFile;
        }
        // Undoes the coding of the constructor: owner -4 gives area -2 - (-4) = 2.
        if (owner <= kSystemBase) {
            *note = std::string("the file system's ") +
                    volume->systemAreas[static_cast<std::size_t>(kSystemBase - owner)].name;
            return CellState::kSystem;
        }
        return CellState::kSound;
    }

private:
    static constexpr std::int32_t kSystemBase = -2;

    void mark(std::int64_t lsn, std::int32_t owner) {
        // Sector numbers come from what the disk says of itself, so one outside the disk is
        // dropped instead of written past the vector.
        if (lsn >= 0 && lsn < static_cast<std::int64_t>(owners.size())) {
            owners[static_cast<std::size_t>(lsn)] = owner;
        }
    }

    std::int32_t ownerOf(std::int32_t track, const SectorHeader& record) const {
        if (volume == nullptr) {
            return kNone;
        }
        const Geometry& geometry = volume->disk->geometry();
        // Tracks alternate between the two heads: track 35 is cylinder 17, head 1.
        const std::int32_t c = track / 2;
        const std::int32_t h = track % 2;
        // A record with a foreign ID, another size code or a number outside the geometry is not
        // the sector the file system would read here; computing its place would blame some other
        // sector's file. Sector numbers start at 1.
        if (record.c != c || record.h != h || record.n != geometry.sizeCode ||
            h >= geometry.heads || c >= geometry.cylinders || record.r < 1 ||
            record.r > geometry.sectors) {
            return kNone;
        }
        // With 2 heads and 16 sectors a track, C17 H1 R1 is (17 * 2 + 1) * 16 + 1 - 1 = 560. The
        // tests above keep the result below cylinders * heads * sectors.
        const std::int64_t lsn =
            (static_cast<std::int64_t>(c) * geometry.heads + h) * geometry.sectors + record.r - 1;
        return owners[static_cast<std::size_t>(lsn)];
    }

    const fs::Volume* volume;
    std::vector<std::int32_t> owners;
};

// The files of the disk, with what each carries.
std::string filesTable(const fs::Volume& volume, std::int32_t index) {
    std::string html = "<h4>Files of disk " + std::to_string(index) + " (" + volume.family + ", " +
                       htmlText(volume.variant) + ")</h4>\n";
    if (volume.files.empty()) {
        return html + "<p>No files.</p>\n";
    }
    html +=
        "<table class=\"files\"><thead><tr><th>File</th><th>Type</th><th>Size</th>"
        "<th>Sectors</th><th>Damage</th></tr></thead><tbody>\n";
    for (const fs::FileEntry& file : volume.files) {
        // Collected as plain text and escaped once, where the row is written; escaping the parts
        // as well would show the entities to the reader.
        std::string damage;
        for (const fs::SectorDamage& sector : file.damaged) {
            damage += (damage.empty() ? "" : ", ") + fs::addressText(sector.address) + " (" +
                      sector.reason + ")";
        }
        // Chain problems follow the sectors after a semicolon, as in "ADDRESS (REASON), ADDRESS
        // (REASON); CODE: MESSAGE".
        for (const fs::ChainProblem& problem : file.problems) {
            // The conversion to std::string makes the plus signs join text; two character pointers
            // can't be added.
            damage +=
                (damage.empty() ? "" : "; ") + std::string(problem.code) + ": " + problem.message;
        }
        html += std::string(file.isDamaged() ? "<tr class=\"damaged\">" : "<tr>") + "<td>" +
                htmlText(file.path) + "</td><td>" + htmlText(file.type) + "</td><td>" +
                withThousands(file.size) + "</td><td>" + std::to_string(file.sectors.size()) +
                "</td><td>" + (damage.empty() ? "none" : htmlText(damage)) + "</td></tr>\n";
    }
    return html + "</tbody></table>\n";
}

void appendMissingSlot(std::string& html, std::int32_t track, std::int32_t r) {
    html += "<td class=\"missing\" title=\"C" + std::to_string(track / 2) + " H" +
            std::to_string(track % 2) + " R" + std::to_string(r) + ": no record\">&middot;</td>";
}

// One row of the map: the records in file order, a hatched slot where a
// usual sector number has no record, placed before the first record with a
// larger number.
void appendTrackRow(std::string& html, std::int32_t track, const TrackListing& listing,
                    std::int32_t usualCount, const SectorOwners& owners) {
    // A record of another track's ID does not stand for this track's sector.
    std::vector<bool> present(static_cast<std::size_t>(usualCount) + 1);
    // Presence is settled for the whole track before the first cell, because records need not come
    // in order of their numbers: with R1, R9, R2 a slot for R2 before R9 would be wrong. The test
    // against usualCount also keeps the index inside the vector.
    for (std::int32_t i = 0; i < listing.count; ++i) {
        const SectorHeader& record = listing.records[i];
        if (record.r <= usualCount && record.c == track / 2 && record.h == track % 2) {
            present[record.r] = true;
        }
    }
    // Shared by the calls of slotsBelow and moved forward alone, so a missing number is drawn
    // once. With 5 usual sectors and records R1, R2, R4, the slot for R3 comes before R4 and the
    // one for R5 after the last record.
    std::int32_t nextMissing = 1;
    auto slotsBelow = [&](std::int32_t limit) {
        for (; nextMissing <= usualCount && nextMissing < limit; ++nextMissing) {
            if (!present[static_cast<std::size_t>(nextMissing)]) {
                appendMissingSlot(html, track, nextMissing);
            }
        }
    };
    // The IDs met so far on this track. The first record of an ID keeps its normal state; the
    // later ones count as duplicates.
    std::set<std::uint32_t> seen;
    for (std::int32_t i = 0; i < listing.count; ++i) {
        const SectorHeader& record = listing.records[i];
        slotsBelow(record.r);
        std::vector<std::string> notes = recordNotes(record, listing.count);
        const bool duplicate = !seen.insert(packedId(record)).second;
        const bool otherTrack = record.c != track / 2 || record.h != track % 2;
        if (duplicate) {
            notes.push_back("duplicate ID");
        }
        if (otherTrack) {
            notes.push_back("ID not of track " + std::to_string(track));
        }
        CellState state = CellState::kSound;
        // The first test that applies sets the colour, while the notes keep the rest: a duplicate
        // with a CRC error shows E, and its tooltip still says duplicate.
        if (isCrcError(record.status) || isMissingMark(record.status)) {
            state = CellState::kError;
        } else if (!isKnownStatus(record.status)) {
            // Its bytes are read, but they may not be what was written: a
            // damaged file's cell keeps this letter instead of the file's.
            state = CellState::kUnknownStatus;
        } else if (duplicate) {
            state = CellState::kDuplicate;
        } else if (otherTrack) {
            state = CellState::kOtherTrack;
        } else if (!isNominalSize(record)) {
            state = CellState::kOddSize;
        } else if (isDeleted(record)) {
            state = CellState::kDeleted;
        } else if (record.density == d88::kDensitySingle) {
            state = CellState::kSingleDensity;
        }
        std::string owner;
        // Asked for a faulty record as well, so that its tooltip names the file it belongs to; the
        // colour changes just when nothing was wrong with the record itself.
        const CellState ownerState = owners.stateOf(track, record, &owner);
        if (state == CellState::kSound) {
            state = ownerState;
        }
        if (!owner.empty()) {
            notes.push_back(owner);
        }
        std::string title = idText(record) + ", " + counted(record.dataSize, "byte", "bytes");
        // The notes are plain text, file paths among them; appendCell escapes the finished title.
        for (const std::string& note : notes) {
            title += ", " + note;
        }
        appendCell(html, state, title, std::to_string(record.r));
    }
    // Draws what is still missing after the last record, up to usualCount itself.
    slotsBelow(usualCount + 1);
}

std::string findingsTable(const Finding* findings, std::size_t count, bool withDisk) {
    // Returns before findings is looked at, so the pointer may be null when count is 0.
    if (count == 0) {
        return "<p>No findings.</p>\n";
    }
    std::string html =
        "<table class=\"findings\"><thead><tr><th>Severity</th><th>Code</th><th>Place</th>"
        "<th>Message</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < count; ++i) {
        const Finding& finding = findings[i];
        html += "<tr><td>" + std::string(severityName(finding.severity)) + "</td><td>" +
                htmlText(finding.code) + "</td><td>" + htmlText(findingPlace(finding, withDisk)) +
                "</td><td>" + htmlText(finding.message) + "</td></tr>\n";
    }
    return html + "</tbody></table>\n";
}

void appendLegend(std::string& html) {
    html += "<ul class=\"legend\">";
    for (const StateStyle& style : kStateStyles) {
        // The 1 stands in for a sector number, so the key looks like a cell of the map.
        html += "<li><span class=\"key " + std::string(style.cssClass) + "\">1" + style.letter +
                "</span>" + style.meaning + "</li>";
    }
    // A missing slot has no CellState, as there is no record to give it one, so its key is added
    // by hand.
    html +=
        "<li><span class=\"key missing\">&middot;</span>no record of a usual sector "
        "number</li></ul>\n";
}

void appendSummary(std::string& html, const std::vector<HtmlImage>& images) {
    html +=
        "<h2>Summary</h2>\n<table class=\"summary\"><thead><tr><th>Image</th><th>Disks</th>"
        "<th>Errors</th><th>Warnings</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const HtmlImage& image = images[i];
        const std::string path = htmlText(image.path);
        html += "<tr><td>";
        // An image not shown has no section to jump to. The number must be the index
        // htmlSectionStart gets for the same image.
        html +=
            !image.shown ? path : "<a href=\"#image-" + std::to_string(i) + "\">" + path + "</a>";
        if (image.failed) {
            // One wide cell takes the place of the three counts.
            html += "</td><td colspan=\"3\">not read</td></tr>\n";
            continue;
        }
        html += "</td><td>" + std::to_string(image.disks) + "</td><td>" +
                std::to_string(image.errors) + "</td><td>" + std::to_string(image.warnings) +
                "</td></tr>\n";
    }
    html += "</tbody></table>\n";
}

}  // namespace

// Fit for element text and for attributes in either kind of quotes. What it returns is plain
// ASCII: "A&B" with a line feed after it becomes A&amp;B\x0A.
std::string htmlText(const std::string& text) {
    std::string html;
    html.reserve(text.size());
    for (const char byte : text) {
        // char may be signed; without this step a byte such as 0xC3 would be negative and its
        // shifted value no index into the hex digits.
        const auto value = static_cast<unsigned char>(byte);
        switch (byte) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                // Control characters and bytes from 0x7F up are shown as \xNN, so a name in an
                // unknown encoding can't upset the UTF-8 page.
                if (value >= 0x20 && value < 0x7F) {
                    html += byte;
                } else {
                    static const char kHexDigits[] = "0123456789ABCDEF";
                    html += "\\x";
                    html += kHexDigits[value >> 4];
                    html += kHexDigits[value & 0xF];
                }
        }
    }
    return html;
}

std::string htmlDisk(D88Image& image, std::int32_t index, const Finding* findings,
                     std::size_t findingCount, std::vector<SectorHeader>& buffer,
                     HtmlDiskFiles* files) {
    // Everything here is read from the disk selected in image; index is used for the labels alone,
    // so the caller selects the disk first.
    const DiskLayout layout = layoutOf(image);
    std::string html = "<h3>Disk " + std::to_string(index) + ": &quot;" +
                       htmlText(escapedName(image.getDiskName())) + "&quot;</h3>\n";
    const std::int32_t media = image.getMediaType();
    // The size is read as unsigned, so one with the top bit set shows as a large number: -1 would
    // appear as 4,294,967,295.
    const std::int64_t size = static_cast<std::uint32_t>(image.getDiskSize());
    html += "<dl class=\"facts\"><dt>Media</dt><dd>" + hexByte(static_cast<std::uint8_t>(media)) +
            " (" + mediaName(media) + ")</dd><dt>Write-protect</dt><dd>" +
            (image.getWriteProtect() == d88::kWriteProtected ? "yes" : "no") +
            "</dd><dt>Size</dt><dd>" + withThousands(size) + " bytes at offset " +
            withThousands(image.getDiskOffset()) + "</dd><dt>Tracks</dt><dd>" +
            std::to_string(listedTrackCount(layout)) + "</dd></dl>\n";

    // The map ends at the last track that has something, while gaps before it keep their rows. On
    // a disk without tracks this stays -1 and the map has no rows.
    std::int32_t highest = -1;
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (layout.listed[track] || layout.sameAs[track] >= 0) {
            highest = track;
        }
    }
    // Must be known before the first row is drawn. The same buffer serves this pass and the map
    // below, one track at a time.
    const std::int32_t usualCount = usualRecordCount(image, layout, buffer);
    // Detection reads only; a read error it meets shows in the findings.
    fs::Volume volume;
    std::string reason;
    // Failure is no error here: the reason is not shown, the files table is left out and sound
    // records keep the plain sound colour.
    const bool hasFileSystem = fs::openVolume(image, nullptr, &volume, &reason);
    const SectorOwners owners(hasFileSystem ? &volume : nullptr);
    // Without a file system the caller's values stay as they were, so they should be set
    // beforehand.
    if (files != nullptr && hasFileSystem) {
        files->family = volume.family;
        files->damagedFiles = static_cast<std::int32_t>(
            std::count_if(volume.files.begin(), volume.files.end(),
                          [](const fs::FileEntry& file) { return file.isDamaged(); }));
    }
    html += "<table class=\"map\"><caption>Tracks of disk " + std::to_string(index) +
            ", one cell per record in file order</caption>\n";
    for (std::int32_t track = 0; track <= highest; ++track) {
        const bool present = layout.listed[track] || layout.sameAs[track] >= 0;
        html += present ? "<tr>" : "<tr class=\"absent\">";
        html += "<th scope=\"row\">" + std::to_string(track) + " (C" + std::to_string(track / 2) +
                " H" + std::to_string(track % 2) + ")</th>";
        // Tested before listed: a track that shares another's records gets a line pointing there
        // instead of the same cells twice.
        if (layout.sameAs[track] >= 0) {
            html += "<td colspan=\"4\">the records of track " +
                    std::to_string(layout.sameAs[track]) + "</td>";
        } else if (layout.listed[track]) {
            const TrackListing listing = listTrack(image, layout, track, buffer);
            if (listing.blank) {
                html += "<td colspan=\"4\">no records (blank)</td>";
            } else {
                appendTrackRow(html, track, listing, usualCount, owners);
            }
        }
        html += "</tr>\n";
    }
    html += "</table>\n";
    if (hasFileSystem) {
        html += filesTable(volume, index);
    }
    html += "<h4>Findings of disk " + std::to_string(index) + "</h4>\n";
    return html + findingsTable(findings, findingCount, false);
}

std::string htmlImageFindings(const Finding* findings, std::size_t findingCount) {
    // No heading either, unlike a disk, whose section says that there are no findings.
    if (findingCount == 0) {
        return "";
    }
    return "<h3>Findings of the image as a whole</h3>\n" +
           findingsTable(findings, findingCount, false);
}

std::string htmlHead(const std::vector<HtmlImage>& images) {
    // A single image needs no summary; its path goes into the title instead.
    const bool several = images.size() > 1;
    const std::string title =
        several ? std::to_string(images.size()) + " D88 images"
                : "D88 image " + (images.empty() ? std::string() : htmlText(images[0].path));
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>" +
        title + "</title>\n<style>" + kStyleSheet + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n";
    if (several) {
        appendSummary(html, images);
    }
    appendLegend(html);
    // The body is left open: the sections follow, and htmlTail closes it.
    return html;
}

std::string htmlSectionStart(const HtmlImage& image, std::size_t index) {
    // The id is the target of the summary's link. The section stays open for the disks and
    // findings until htmlSectionEnd.
    std::string html = "<section id=\"image-" + std::to_string(index) + "\">\n<h2>" +
                       htmlText(image.path) + "</h2>\n";
    // A failed image has just its reason here, since its size and disk count would mean nothing.
    if (image.failed) {
        html += "<p class=\"failed\">Not read: " + htmlText(image.problem) + ".</p>\n";
    } else {
        html += "<p>" + withThousands(image.fileSize) + " bytes, " +
                counted(image.disks, "disk", "disks") +
                (image.disks == 0 ? ": the file holds no disk" : "") + ".</p>\n";
    }
    return html;
}

std::string htmlSectionEnd() { return "</section>\n"; }

std::string htmlTail() { return "</body>\n</html>\n"; }

}  // namespace d88::tools
