// The files of a disk, whatever its file system: what each family's unit
// gives (a volume of file entries, each with the sectors that hold it and
// the damage it carries) and reading a file's bytes. Choosing the family is
// families.h's, above every family.
//
// This layer allocates as it needs. Every number it takes from a disk is
// checked before it is used, and every chain and directory walk is bounded
// by the disk's cluster count. Nothing here prints or writes a file.
#pragma once

#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/flat.h>
#include <d88/fs/logical_disk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace d88::fs {

// How a family's names and texts are encoded.
enum class Charset {
    kJisX0201,  // one byte a character: ASCII and half-width katakana
    kShiftJis,  // Microsoft's code page 932
    kAscii,     // seven bits; a byte over 0x7F has no mapping
};

// What a text's CR bytes become: on FAT and CP/M disks what the tools that
// copy their texts (mcopy -t, cpmcp -t) make of them, so that a file comes
// out as those give it.
enum class CarriageReturns {
    kLineEnd,  // CR LF and CR alone each end a line: the BASICs' own texts
    kDropped,  // every CR dropped, as mcopy -t does
    // CR LF ends a line; a CR before any other byte stays, as cpmcp -t
    // means to (cpmcp 2.23 loses the byte after such a CR: no byte is lost
    // here).
    kLoneKept,
};

// How --text makes a family's files host texts.
struct TextRule {
    // A family without file types takes every file as text, as mtools'
    // and cpmtools' text copies do; the others only their text-typed files.
    bool everyFile = false;
    Charset charset = Charset::kJisX0201;
    CarriageReturns carriageReturns = CarriageReturns::kLineEnd;
};

// One sector of a file that was not read as it should have been.
struct SectorDamage {
    SectorAddress address;
    std::string reason;     // "data CRC error", "missing", "deleted" ...
    bool unread = false;    // its bytes are zeros in the file
    bool doubtful = false;  // read, but its bytes may differ from what was written
};

// A problem of a file's chain or size: the codes chain-loop,
// chain-out-of-range, chain-broken, size-beyond-chain.
struct ChainProblem {
    const char* code = "";
    std::string message;
};

struct Timestamp {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

struct FileEntry {
    // As listed: directories joined with '/', characters in UTF-8, bytes
    // without a mapping (and '/' and '\' inside a name, controls, and the
    // characters that reorder text on a terminal) as \xHH, a character of a
    // long name as \xHH of each of its UTF-8 bytes.
    std::string path;
    // Each part of the path as a name that is safe on the host (hostName).
    std::vector<std::string> hostPath;
    std::string nameHex;                  // the entry's name bytes as stored, in hex
    std::string shortName;                // a FAT long-named entry's 8.3 name, else empty
    std::string longNameHex;              // and its long name's UTF-16LE units, in hex
    std::string type;                     // "bin", "bas", "asc", "dir", "file" ...
    std::vector<std::string> attributes;  // "read-only", "hidden" ...
    bool isDirectory = false;
    bool isText = false;  // of an ASCII type
    std::int64_t size = 0;
    const char* sizeRule = "";  // "size-field", "end-marker", "used-sectors", "directory-entry"
    std::int64_t load = -1;     // -1 where the family has none
    std::int64_t exec = -1;
    bool hasDate = false;
    Timestamp date;
    std::int64_t firstCluster = -1;
    // The clusters its chain reached, in order (CP/M: its blocks).
    std::vector<std::int64_t> clusters;
    // The sectors that hold the file's bytes, in order: the file is the first
    // min(size, bytes of these) bytes of them.
    std::vector<std::int64_t> sectors;
    std::vector<ChainProblem> problems;
    std::vector<SectorDamage> damaged;

    // Damage that makes its bytes other than what was written: an unread or
    // doubtful sector, or a chain or size problem. A deleted mark alone is not.
    bool isDamaged() const;
    std::int32_t unreadSectors() const;
};

// Sectors of the disk's own: "IPL", "FAT", "directory", "ID".
struct SystemArea {
    const char* name = "";
    std::int64_t firstSector = 0;
    std::int64_t sectors = 0;
};

// A deleted entry whose name is still there.
struct DeletedEntry {
    std::string path;                    // as listed; the byte that marks it deleted shown as '?'
    std::int64_t size = -1;              // -1 where the entry does not say
    std::vector<std::int64_t> clusters;  // those it would have, from its start
    bool recoverable = false;            // those clusters are free and can be read
};

// A disk's boot program as its IPL record names it (Hu-BASIC): file.path is
// "(boot) NAME", file.type "boot", file.sectors those from startSector on
// that its size needs and the disk holds, file.clusters the file clusters
// they lie in.
struct BootProgram {
    FileEntry file;
    std::string name;  // as listed, without the "Sys" of the record
    std::int64_t startSector = 0;
    std::int64_t sectorsBeyondDisk = 0;  // of those its size needs
};

// A disk's file system as its family's unit read it.
struct Volume {
    const char* family = "";  // "hu-basic", "fat12"
    std::string variant;      // "2D", "2HD" ...
    // Of its names; its texts have their own, in text.
    Charset charset = Charset::kJisX0201;
    TextRule text;
    std::int32_t clusterSize = 0;  // bytes
    std::int32_t clusters = 0;
    std::int32_t freeClusters = 0;
    std::vector<FileEntry> files;  // as on the disk; a directory before what it holds
    // Whether the table marks each cluster, from firstCluster on, as a
    // file's; empty for a family without one (CP/M).
    std::int64_t firstCluster = 0;
    std::vector<bool> allocated;
    std::vector<SystemArea> systemAreas;
    std::vector<DeletedEntry> deleted;
    std::optional<BootProgram> bootProgram;
    // No file system, only a boot program: every other member is empty.
    bool bootOnly = false;
    // The volume's own problems (an unreadable directory or FAT, copies of
    // the FAT that differ, an impossible entry) and each file's chain problems.
    std::vector<Finding> findings;
    std::unique_ptr<LogicalDisk> disk;
};

// The bytes of a file as its sectors hold them, unread sectors as zeros.
// False when a read of the image failed on the way (the reader tells why).
bool readFile(Volume& volume, const FileEntry& file, std::vector<std::uint8_t>* bytes);

// Whether --text converts the file: by its type, or, on a family without
// types, because it is a file.
bool isTakenAsText(const Volume& volume, const FileEntry& file);

// Text of a file as a host keeps it: what follows the first 0x1A dropped
// with it, CR bytes as the rule says, characters in UTF-8 (bytes without a
// mapping as \xHH).
std::string textOfFile(const std::vector<std::uint8_t>& bytes, Charset charset,
                       CarriageReturns carriageReturns = CarriageReturns::kLineEnd);

// The characters of a name or text in UTF-8, a byte without a mapping as
// \xHH, and every byte of escapeAlso (and control bytes) as \xHH too.
std::string toUtf8(const std::string& bytes, Charset charset, const char* escapeAlso = "");

// A name of the disk as a file or directory name on the host: characters in
// UTF-8; '/', ':', NUL, control bytes, '%' and bytes without a mapping as %XX;
// trailing spaces dropped; "." and ".." (and an empty name) as %2E and
// %2E%2E (and %00), so that no name leaves the directory it is written in.
std::string hostName(const std::string& bytes, Charset charset);
// The same for a name already in UTF-8, such as a FAT long name.
std::string hostNameOfUtf8(const std::string& text);

// The layout the disk's tracks suggest, when they suggest one: cylinders up
// to the highest track in the table, two heads when it has a track of head
// 1, and the count and size of records most of three tracks across the
// disk start with.
struct DiskShape {
    bool inferred = false;
    Geometry geometry;
    // Where the disk's records must end, for the logical disks made on it.
    std::int64_t dataEnd = LogicalDisk::kAskTheReader;
    // False when only the family is wanted: a family with subdirectories
    // then reads its root directory alone, all that detection looks at.
    bool walkSubdirectories = true;
    // False when only the family and its cluster counts are wanted: a
    // family whose verdict and counts come from its FAT (all but CP/M,
    // whose directory is its allocation) reads no directory.
    bool readFiles = true;
    // False when no deleted entry is wanted: a check that names no
    // recoverable file, as a change's, looks at none.
    bool readDeleted = true;
    // False when the files' names, kinds and sizes alone are wanted: FAT12
    // then walks no file's chain (a directory's it walks, to read what it
    // holds), which a change that reads no file asks for.
    bool readFileSectors = true;
};
DiskShape shapeOf(D88Image& image);

}  // namespace d88::fs
