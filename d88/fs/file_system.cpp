// What every family shares: reading a file's sectors, names and texts in
// UTF-8 and on the host, chain walks and the shape of a disk.
#include <d88/character_converter.h>
#include <d88/fs/chain.h>
#include <d88/fs/file_system.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace d88::fs {
namespace {

constexpr std::uint8_t kTextEnd = 0x1A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

// One converter per charset and thread, opened on first use: a listing
// converts thousands of names, and a disk of ASCII names loads none.
CharacterConverter& converterFor(Charset charset) {
    // The single bytes of Shift-JIS are JIS X 0201; glibc names no
    // converter for JIS X 0201 alone.
    if (charset == Charset::kJisX0201) {
        thread_local CharacterConverter shiftJis("SHIFT_JIS");
        return shiftJis;
    }
    thread_local CharacterConverter codePage932("CP932");
    return codePage932;
}

bool isLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isTrailByte(std::uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Converts bytes character by character; each byte that keep() refuses, or
// that starts no character with a mapping, goes through escape().
template <typename Keep, typename Escape>
std::string convert(const std::uint8_t* bytes, std::size_t length, Charset charset, Keep keep,
                    Escape escape) {
    // Most names are ASCII that every charset here keeps as it is: the
    // run of such bytes they start with is copied in one step, not a byte
    // at a time.
    std::size_t plain = 0;
    while (plain < length && bytes[plain] < 0x80 && keep(bytes[plain]) &&
           (charset != Charset::kJisX0201 || (bytes[plain] != 0x5C && bytes[plain] != 0x7E))) {
        ++plain;
    }
    std::string out(reinterpret_cast<const char*>(bytes), plain);
    if (plain == length) {
        return out;
    }
    out.reserve(length);
    for (std::size_t i = plain; i < length;) {
        const std::uint8_t byte = bytes[i];
        if (!keep(byte)) {
            escape(byte, out);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            // ASCII, but for JIS X 0201's yen sign and overline.
            if (charset != Charset::kJisX0201 || (byte != 0x5C && byte != 0x7E)) {
                out.push_back(static_cast<char>(byte));
                ++i;
                continue;
            }
        }
        std::size_t width = 1;
        if (charset == Charset::kShiftJis && isLeadByte(byte) && i + 1 < length &&
            isTrailByte(bytes[i + 1])) {
            width = 2;
        }
        if ((width == 1 && charset == Charset::kShiftJis && isLeadByte(byte)) ||
            (width == 1 && byte >= 0x80 &&
             (charset == Charset::kAscii || byte < 0xA1 || byte > 0xDF)) ||
            !converterFor(charset).append(bytes + i, width, out)) {
            escape(byte, out);
            ++i;
            continue;
        }
        i += width;
    }
    return out;
}

void appendEscape(const char* format, std::uint8_t byte, std::string& out) {
    char text[8];
    std::snprintf(text, sizeof text, format, byte);
    out += text;
}

bool isControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// ':' separates a drive or a CP/M user area from a name, and FAT and HFS+
// hosts refuse it in a name.
bool isSafeOnHost(std::uint8_t byte) {
    return !isControl(byte) && byte != '/' && byte != ':' && byte != '%';
}

void appendPercent(std::uint8_t byte, std::string& out) { appendEscape("%%%02X", byte, out); }

// The names that would not name a file of their own directory.
std::string safeName(const std::string& name) {
    if (name.empty()) {
        return "%00";
    }
    if (name == ".") {
        return "%2E";
    }
    if (name == "..") {
        return "%2E%2E";
    }
    return name;
}

const std::uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

bool FileEntry::isDamaged() const {
    return !problems.empty() ||
           std::any_of(damaged.begin(), damaged.end(),
                       [](const SectorDamage& damage) { return damage.unread || damage.doubtful; });
}

std::int32_t FileEntry::unreadSectors() const {
    return static_cast<std::int32_t>(std::count_if(
        damaged.begin(), damaged.end(), [](const SectorDamage& damage) { return damage.unread; }));
}

bool readFile(Volume& volume, const FileEntry& file, std::vector<std::uint8_t>* bytes) {
    LogicalDisk& disk = *volume.disk;
    const std::size_t sectorSize = static_cast<std::size_t>(disk.sectorSize());
    const std::size_t length =
        std::min(file.sectors.size() * sectorSize,
                 static_cast<std::size_t>(std::max<std::int64_t>(file.size, 0)));
    // Each sector is read straight into its place, the last one whole
    // before the size cuts it. Not cleared first: every byte kept is
    // written over, and only what the buffer grows by is filled twice.
    const std::size_t sectors = (length + sectorSize - 1) / sectorSize;
    bytes->resize(sectors * sectorSize);
    for (std::size_t i = 0; i < sectors; ++i) {
        disk.read(file.sectors[i], bytes->data() + i * sectorSize);
    }
    bytes->resize(length);
    return !disk.hadReadError();
}

bool isTakenAsText(const Volume& volume, const FileEntry& file) {
    return !file.isDirectory && (file.isText || volume.text.everyFile);
}

std::string textOfFile(const std::vector<std::uint8_t>& bytes, Charset charset,
                       CarriageReturns carriageReturns) {
    const auto end = std::find(bytes.begin(), bytes.end(), kTextEnd);
    std::vector<std::uint8_t> lines;
    lines.reserve(bytes.size());
    for (auto byte = bytes.begin(); byte != end; ++byte) {
        switch (carriageReturns) {
            case CarriageReturns::kLineEnd:
                if (*byte == kCarriageReturn) {
                    lines.push_back(kLineFeed);
                    if (byte + 1 != end && *(byte + 1) == kLineFeed) {
                        ++byte;
                    }
                } else {
                    lines.push_back(*byte);
                }
                break;
            case CarriageReturns::kDropped:
                if (*byte != kCarriageReturn) {
                    lines.push_back(*byte);
                }
                break;
            case CarriageReturns::kLoneKept:
                if (*byte == kCarriageReturn && byte + 1 != end && *(byte + 1) == kLineFeed) {
                    ++byte;
                }
                lines.push_back(*byte);
                break;
        }
    }
    return convert(
        lines.data(), lines.size(), charset, [](std::uint8_t) { return true; },
        [](std::uint8_t byte, std::string& out) {
            if (isControl(byte)) {
                out.push_back(static_cast<char>(byte));
            } else {
                appendEscape("\\x%02X", byte, out);
            }
        });
}

std::string toUtf8(const std::string& bytes, Charset charset, const char* escapeAlso) {
    // The ASCII bytes of escapeAlso, marked once rather than searched for
    // at every byte of every name.
    bool asciiEscaped[0x80] = {};
    for (const char* at = escapeAlso; *at != '\0'; ++at) {
        const std::uint8_t byte = static_cast<std::uint8_t>(*at);
        if (byte < 0x80) {
            asciiEscaped[byte] = true;
        }
    }
    return convert(
        bytesOf(bytes), bytes.size(), charset,
        [escapeAlso, charset, &asciiEscaped](std::uint8_t byte) {
            // A backslash of the disk is escaped, so that \xHH can't be
            // misread; JIS X 0201 has a yen sign there.
            const bool backslash = byte == '\\' && charset != Charset::kJisX0201;
            // A control byte, the NUL among them, is escaped before the
            // search, which would find the NUL ending escapeAlso.
            return !isControl(byte) && !backslash &&
                   (byte < 0x80 ? !asciiEscaped[byte]
                                : std::strchr(escapeAlso, static_cast<char>(byte)) == nullptr);
        },
        [](std::uint8_t byte, std::string& out) { appendEscape("\\x%02X", byte, out); });
}

std::string hostName(const std::string& bytes, Charset charset) {
    std::size_t length = bytes.size();
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    return safeName(convert(bytesOf(bytes), length, charset, isSafeOnHost, appendPercent));
}

std::string hostNameOfUtf8(const std::string& text) {
    std::string name;
    for (const char character : text) {
        const std::uint8_t byte = static_cast<std::uint8_t>(character);
        if (isSafeOnHost(byte) || byte >= 0x80) {
            name.push_back(character);
        } else {
            appendPercent(byte, name);
        }
    }
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return safeName(name);
}

ChainProblem chainProblem(ChainEnd end, std::int64_t cluster) {
    const std::string at = std::to_string(cluster);
    switch (end) {
        case ChainEnd::kOutOfRange:
            return {"chain-out-of-range", "the chain leaves the disk at cluster " + at};
        case ChainEnd::kLoop:
            return {"chain-loop", "the chain comes back to cluster " + at};
        case ChainEnd::kFree:
            return {"chain-broken", "the chain meets free cluster " + at};
        case ChainEnd::kReserved:
            return {"chain-broken", "the chain meets reserved cluster " + at};
        case ChainEnd::kBudgetSpent:
            break;
    }
    return {"cross-linked", "earlier files already list the disk's clusters " +
                                std::to_string(ClusterBudget::kTimesTheDisk) +
                                " times over, so this one shares them: not followed past "
                                "cluster " +
                                at};
}

void finishEntry(LogicalDisk& disk, std::int64_t size, FileEntry& file) {
    const std::int64_t sectorSize = disk.sectorSize();
    const std::int64_t held = static_cast<std::int64_t>(file.sectors.size()) * sectorSize;
    if (size >= 0 && size > held) {
        file.problems.push_back({"size-beyond-chain", "the size, " +
                                                          counted(size, "byte", "bytes") +
                                                          ", is more than its chain holds (" +
                                                          counted(held, "byte", "bytes") + ")"});
    } else if (size >= 0) {
        file.sectors.resize(static_cast<std::size_t>((size + sectorSize - 1) / sectorSize));
    }
    for (const std::int64_t lsn : file.sectors) {
        const SectorState state = disk.stateOf(lsn);
        if (state != SectorState::kGood) {
            file.damaged.push_back(
                {disk.addressOf(lsn), disk.reasonOf(lsn), !isReadable(state), isDoubtful(state)});
        }
    }
}

std::string trimmed(const std::uint8_t* bytes, std::int32_t length) {
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::int64_t textEnd(LogicalDisk& disk, const std::vector<std::int64_t>& sectors) {
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(disk.sectorSize()));
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        disk.read(sectors[i], sector.data());
        const auto end = std::find(sector.begin(), sector.end(), kTextEnd);
        if (end != sector.end()) {
            return static_cast<std::int64_t>(i) * disk.sectorSize() + (end - sector.begin());
        }
    }
    return -1;
}

Finding volumeFinding(Severity severity, const char* code, std::string message) {
    Finding finding;
    finding.severity = severity;
    finding.code = code;
    finding.message = std::move(message);
    return finding;
}

DeletedEntry deletedEntry(LogicalDisk& disk, std::string path, std::int64_t size,
                          std::int64_t start, std::int64_t firstCluster, std::int64_t lastCluster,
                          std::int32_t clusterSectors,
                          const std::function<bool(std::int64_t)>& isFree,
                          const std::function<std::int64_t(std::int64_t)>& firstSectorOf) {
    DeletedEntry entry;
    entry.path = std::move(path);
    entry.size = size;
    const std::int64_t clusterBytes = static_cast<std::int64_t>(clusterSectors) * disk.sectorSize();
    const std::int64_t needed = size > 0 ? (size + clusterBytes - 1) / clusterBytes : 1;
    entry.recoverable = start >= firstCluster && needed <= lastCluster - start + 1;
    // No more than the disk's clusters, once the test above has passed.
    if (entry.recoverable) {
        entry.clusters.reserve(static_cast<std::size_t>(needed));
    }
    for (std::int64_t i = 0; entry.recoverable && i < needed; ++i) {
        const std::int64_t cluster = start + i;
        entry.clusters.push_back(cluster);
        entry.recoverable = isFree(cluster);
        for (std::int32_t s = 0; entry.recoverable && s < clusterSectors; ++s) {
            entry.recoverable = isReadable(disk.stateOf(firstSectorOf(cluster) + s));
        }
    }
    return entry;
}

void readFlatDirectory(Volume& volume, std::int64_t firstSector, std::int32_t sectors,
                       std::int32_t entrySize, std::uint8_t unused, std::uint8_t deleted,
                       const std::function<void(const std::uint8_t*)>& onEntry,
                       const std::function<void(const std::uint8_t*)>& onDeleted) {
    LogicalDisk& disk = *volume.disk;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(disk.sectorSize()));
    const std::size_t size = static_cast<std::size_t>(entrySize);
    for (std::int32_t i = 0; i < sectors; ++i) {
        const std::int64_t lsn = firstSector + i;
        if (!isReadable(disk.read(lsn, sector.data()))) {
            volume.findings.push_back(unreadableDirectory(disk, lsn));
            continue;
        }
        for (std::size_t at = 0; at + size <= sector.size(); at += size) {
            const std::uint8_t* entry = sector.data() + at;
            if (entry[0] == deleted) {
                onDeleted(entry);
            } else if (entry[0] != unused) {
                onEntry(entry);
            }
        }
    }
}

Finding unreadableDirectory(LogicalDisk& disk, std::int64_t lsn) {
    return volumeFinding(
        Severity::kError, "directory-unreadable",
        "directory sector " + addressText(disk.addressOf(lsn)) + ": " + disk.reasonOf(lsn));
}

void addFileFindings(Volume& volume) {
    for (const FileEntry& file : volume.files) {
        for (const ChainProblem& problem : file.problems) {
            volume.findings.push_back(
                volumeFinding(Severity::kError, problem.code, file.path + ": " + problem.message));
        }
    }
}

DiskShape shapeOf(D88Image& image) {
    // Cylinders and heads from the track table; the count and size of the
    // records from the first record of three tracks across the disk, the
    // most common pair winning: a header a track, not a walk of every
    // record, so that detection reads little more than the sectors it
    // looks at. Track 0 is left out where others are there: it is often
    // of another format than the rest.
    std::int32_t highest = -1;
    bool secondHead = false;
    for (std::int32_t track = 0; track < D88Image::kTrackCount; ++track) {
        if (image.getTrackOffset(track) != 0) {
            highest = track;
            secondHead = secondHead || track % 2 == 1;
        }
    }
    DiskShape shape;
    shape.dataEnd = image.getDiskEnd() >= 0 ? image.getDiskEnd() : image.getFileSize();
    if (highest < 0) {
        return shape;
    }
    const std::int32_t samples[] = {std::min(2, highest), highest / 2, highest};
    std::vector<std::pair<std::int32_t, std::int32_t>> found;
    // Each sample is the nearest track at or below the one wanted that holds
    // records. Below the last sample wanted, that is the last sample's: a
    // disk of blank tracks is looked through once, not once a sample.
    std::int32_t lastWanted = -1;
    bool lastFound = false;
    for (const std::int32_t wanted : samples) {
        const bool aboveLast = lastWanted >= 0 && wanted > lastWanted;
        const std::int32_t lowest = aboveLast ? lastWanted + 1 : 0;
        bool sampled = false;
        for (std::int32_t track = wanted; track >= lowest && !sampled; --track) {
            SectorHeader first;
            if (image.getTrackOffset(track) != 0 &&
                image.listSectorHeaders(track, &first, 1) == 1 && first.sectorCount >= 1 &&
                first.n <= kMaxFlatSizeCode) {
                found.emplace_back(std::min(first.sectorCount, kMaxSectors), first.n);
                sampled = true;
            }
        }
        if (!sampled && aboveLast && lastFound) {
            found.push_back(found.back());
            sampled = true;
        }
        lastWanted = wanted;
        lastFound = sampled;
    }
    if (found.empty()) {
        return shape;
    }
    std::pair<std::int32_t, std::int32_t> best = found.back();
    for (const auto& candidate : found) {
        if (std::count(found.begin(), found.end(), candidate) >= 2) {
            best = candidate;
        }
    }
    shape.inferred = true;
    shape.geometry = {highest / 2 + 1, secondHead ? 2 : 1, best.first, best.second};
    return shape;
}

}  // namespace d88::fs
