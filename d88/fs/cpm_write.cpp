// CP/M 2.2 written as its BDOS writes it, with cpmtools' count of the bytes
// of a file's last record in S1: the layout of cpm_layout.h, blocks first-fit
// after the directory, deleted extents marked 0xE5.
#include <d88/fs/chain.h>
#include <d88/fs/cpm_layout.h>
#include <d88/fs/cpm_write.h>
#include <d88/fs/write_support.h>
#include <strings.h>

#include <cstring>
#include <functional>
#include <utility>

namespace d88::fs::cpm {
namespace {

// CP/M 2.2's user areas; cpmtools and later systems read 16-31 too.
constexpr std::int32_t kLastUserArea = 15;
// What the formatter fills the disk with: every directory entry deleted.
constexpr std::uint8_t kFormatFill = kDeleted;
// What ends a text in the rest of its last record.
constexpr std::uint8_t kTextEnd = 0x1A;
constexpr std::uint8_t kPadding = ' ';
// The characters CP/M's command line takes apart names at, and its
// wildcards, which no name may hold; the tilde and backslash are no JIS X
// 0201, in which names are listed.
constexpr char kNotInNames[] = " <>.,;:=?*[]|()/\\~";
// The 11 bytes of name and type lie side by side in an entry, so they are compared, copied and
// masked as one run, the type starting at byte 8 of it.
constexpr std::int32_t kDiskNameLength = kNameLength + kTypeLength;
constexpr char kMedia[] = "2D";

// Formats are matched on the physical shape alone; two rows with the same four numbers are told
// apart by name.
bool sameGeometry(const Geometry& a, const Geometry& b) {
    return a.cylinders == b.cylinders && a.heads == b.heads && a.sectors == b.sectors &&
           a.sizeCode == b.sizeCode;
}

// The table's names in its order, joined with commas, for the refusals that have to tell the user
// what can be chosen.
std::string formatNames() {
    std::string names;
    for (const CpmFormat& format : cpmFormats()) {
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

// The row named name ("" for the first of the geometry's), which must be of
// the disk's geometry.
const CpmFormat* formatOf(const std::string& name, const Geometry& geometry, std::string* refusal) {
    // With an empty name the first row of the geometry wins, so the order of the table decides the
    // default. A given name is compared exactly, case included, and a row found by name is still
    // refused when its geometry is not the disk's. The pointer returned is into the table, which
    // Parameters goes on referring to.
    for (const CpmFormat& format : cpmFormats()) {
        if (name.empty() ? sameGeometry(format.geometry, geometry) : name == format.name) {
            if (!sameGeometry(format.geometry, geometry)) {
                *refusal = "the CP/M format " + name + " is of " + geometryText(format.geometry) +
                           " disks, not of " + geometryText(geometry);
                return nullptr;
            }
            return &format;
        }
    }
    *refusal = name.empty() ? "no CP/M format is of " + geometryText(geometry) + " disks"
                            : "unknown CP/M format '" + name + "' (" + formatNames() + ")";
    return nullptr;
}

// The name made upper case 8.3, space padded. False with the reason where
// CP/M can't hold it.
bool diskNameOf(const std::string& text, std::uint8_t* bytes, std::string* refusal) {
    // The split is at the first dot, and a later one stays in the type, where it is refused as a
    // character: "A.B.C" gives the type "B.C", short enough but holding a dot. "README" and
    // "README." both give an empty type.
    const std::size_t dot = text.find('.');
    const std::string name = text.substr(0, dot);
    const std::string type = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (name.empty()) {
        *refusal = "CP/M can't hold the name '" + text + "': it needs a name before the dot";
        return false;
    }
    if (name.size() > static_cast<std::size_t>(kNameLength) ||
        type.size() > static_cast<std::size_t>(kTypeLength)) {
        *refusal = "the name is too long for CP/M (8 characters and 3 of type): " + text;
        return false;
    }
    // Both fields are filled with spaces first, so that copy need write just the characters given:
    // "a.c" becomes "A", seven spaces, "C" and two spaces.
    std::memset(bytes, kPadding, kDiskNameLength);
    const auto copy = [&](const std::string& part, std::uint8_t* into) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(part[i]);
            // The test for control characters must come before strchr, which would find a zero
            // byte as the end of kNotInNames. Bytes from 0x7F up are refused too, which keeps the
            // high bit of each stored character free for the attributes.
            if (byte <= ' ' || byte >= 0x7F || std::strchr(kNotInNames, byte) != nullptr) {
                *refusal =
                    "CP/M can't hold the character '" + part.substr(i, 1) + "' of the name " + text;
                return false;
            }
            into[i] =
                byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
        }
        return true;
    };
    // The type goes in at byte 8 however short the name is. After a refusal the buffer may be half
    // filled, and the callers then drop it.
    return copy(name, bytes) && copy(type, bytes + kNameLength);
}

// A name of 8 + 3 bytes as the reader lists it, the attributes in their
// high bits dropped.
std::string nameText(const std::uint8_t* bytes) {
    // The attributes are masked off in a local copy, since bytes may point into the directory
    // itself, where they have to stay.
    std::uint8_t name[kDiskNameLength];
    for (std::int32_t i = 0; i < kDiskNameLength; ++i) {
        name[i] = static_cast<std::uint8_t>(bytes[i] & ~kHighBit);
    }
    const std::string base = trimmed(name, kNameLength);
    const std::string type = trimmed(name + kNameLength, kTypeLength);
    return type.empty() ? base : base + "." + type;
}

// Edits the directory and data blocks of one disk copy in place. It owns neither the copy nor the
// parameters, so both must outlive it. loadDirectory has to succeed before the entries are read or
// changed; a file is then written by taking free entries, allocating blocks, and passing the same
// block list to store and to writeExtents.
class Writer {
public:
    Writer(DiskCopy& target, const Parameters& chosen) : work(target), parameters(chosen) {}

    // Nothing is read into memory here: the entries are used where they lie in the copy, and this
    // just makes sure their sectors are sound. The directory begins at logical sector 0 after the
    // reserved tracks, and whole blocks are checked, even where the entries end before the last
    // block does.
    bool loadDirectory(std::string* refusal) const {
        const std::int64_t sectors =
            static_cast<std::int64_t>(parameters.directoryBlocks) * parameters.sectorsPerBlock;
        for (std::int64_t index = 0; index < sectors; ++index) {
            if (!work.isSound(parameters.sectorOf(index))) {
                *refusal = "a directory sector can't be read whole: " +
                           sectorText(work.geometry, parameters.sectorOf(index));
                return false;
            }
        }
        return true;
    }

    std::int32_t entries() const { return parameters.format.directoryEntries; }

    // The entry's place in the directory is turned into a logical sector and then, through the
    // skew table, a disk sector. With 256-byte sectors entry 10 is at byte 320, so in logical
    // sector 1 at offset 64. The pointer is into the copy, and writing through it changes the disk
    // image being built.
    std::uint8_t* entry(std::int32_t index) {
        const std::int64_t at = static_cast<std::int64_t>(index) * kEntrySize;
        return work.sector(parameters.sectorOf(at / work.sectorSize())) + at % work.sectorSize();
    }

    // The extents of the file user:name, matched without regard to case.
    std::vector<std::int32_t> extentsOf(std::int32_t user, const std::string& name) {
        // The first byte is compared with the user number, which also passes over deleted entries,
        // as 0xE5 is no user area. The indices come out in ascending order, and move relies on
        // that when it compares two of these lists.
        std::vector<std::int32_t> found;
        for (std::int32_t i = 0; i < entries(); ++i) {
            const std::uint8_t* at = entry(i);
            if (at[0] == user &&
                strcasecmp(nameText(at + kNameOffset).c_str(), name.c_str()) == 0) {
                found.push_back(i);
            }
        }
        return found;
    }

    // An entry counts as free by its first byte alone; whatever else a deleted one still holds is
    // ignored.
    std::vector<std::int32_t> freeEntries() {
        std::vector<std::int32_t> found;
        for (std::int32_t i = 0; i < entries(); ++i) {
            if (entry(i)[0] == kDeleted) {
                found.push_back(i);
            }
        }
        return found;
    }

    // First-fit: the lowest blocks after the directory that no entry lists
    // and whose sectors are all sound. False with the room there is.
    bool allocate(std::int64_t count, std::int64_t size, std::vector<std::int64_t>* blocks,
                  std::string* refusal) {
        // One flag for each block of the disk. Entries already marked deleted claim nothing, so
        // put has to mark a replaced file's entries before it calls this.
        std::vector<bool> used(static_cast<std::size_t>(parameters.blocks), false);
        // Whatever an entry that is not deleted lists is kept, whatever the
        // reader makes of its entry.
        for (std::int32_t i = 0; i < entries(); ++i) {
            const std::uint8_t* at = entry(i);
            for (std::int32_t k = 0; at[0] != kDeleted && k < parameters.blocksPerEntry(); ++k) {
                const std::int64_t block = parameters.blockOf(at, k);
                // A number past the end of the disk would index outside the flags, so it is passed
                // over. Unused pointers are 0 and mark block 0, which does no harm: that is a
                // directory block, and the search below starts after the directory.
                if (block < parameters.blocks) {
                    used[static_cast<std::size_t>(block)] = true;
                }
            }
        }
        // The count goes on after enough blocks are found, so that a refusal can name all the free
        // room. The list must arrive empty, as its size is what is measured against count; a count
        // of 0 succeeds and leaves it empty.
        std::int64_t available = 0;
        for (std::int64_t block = parameters.directoryBlocks; block < parameters.blocks; ++block) {
            if (!used[static_cast<std::size_t>(block)] && isUsable(block)) {
                ++available;
                if (static_cast<std::int64_t>(blocks->size()) < count) {
                    blocks->push_back(block);
                }
            }
        }
        if (static_cast<std::int64_t>(blocks->size()) < count) {
            *refusal = "no room: " + withThousands(available * parameters.format.blockSize) +
                       " bytes free, " + withThousands(size) + " needed";
            return false;
        }
        return true;
    }

    // The data into the blocks, its last record ended by 0x1A and the rest
    // of its last block as the formatter left a blank one.
    void store(const std::vector<std::uint8_t>& data, const std::vector<std::int64_t>& blocks) {
        const std::size_t sectorSize = static_cast<std::size_t>(work.sectorSize());
        // The size rounded up to a whole record. For 300 bytes it is 384: bytes 300 to 383 become
        // 0x1A and the rest of the block 0xE5. For 256 bytes it is 256, and no 0x1A is written.
        const std::size_t recordsEnd =
            (data.size() + kRecordSize - 1) / kRecordSize * static_cast<std::size_t>(kRecordSize);
        std::size_t at = 0;
        for (const std::int64_t block : blocks) {
            // The offset at runs on through all the blocks, so the data follows the order of the
            // list, not the sectors' order on the disk; blockSector applies the skew.
            for (std::int32_t i = 0; i < parameters.sectorsPerBlock; ++i, at += sectorSize) {
                std::uint8_t* sector = work.sector(parameters.blockSector(block, i));
                for (std::size_t k = 0; k < sectorSize; ++k) {
                    sector[k] = at + k < data.size()  ? data[at + k]
                                : at + k < recordsEnd ? kTextEnd
                                                      : kFormatFill;
                }
            }
        }
    }

    // The entries of a file of size bytes in the blocks, in free slots.
    void writeExtents(std::int32_t user, const std::uint8_t* name, std::int64_t size,
                      const std::vector<std::int64_t>& blocks,
                      const std::vector<std::int32_t>& slots) {
        // Worked through for 40000 bytes with 2048-byte blocks and 8-bit block numbers: 313
        // records, 2 logical extents and so 256 records to an entry, and 16 records to a block.
        // The first entry takes 256 records in 16 blocks, the second the other 57 in 4. The slots
        // must be exactly as many as entriesFor gives; one more would make the records held
        // negative.
        const std::int64_t records = (size + kRecordSize - 1) / kRecordSize;
        const std::int64_t logicalExtents = parameters.extentMask + 1;
        const std::int64_t recordsPerEntry = logicalExtents * kRecordsPerExtent;
        const std::int64_t recordsPerBlock = parameters.format.blockSize / kRecordSize;
        std::size_t nextBlock = 0;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            std::uint8_t* at = entry(slots[k]);
            // Clearing the old entry matters: block pointers left from a deleted file would be
            // read as this file's, and a pointer of 0 means no block.
            std::memset(at, 0, kEntrySize);
            at[0] = static_cast<std::uint8_t>(user);
            std::memcpy(at + kNameOffset, name, kDiskNameLength);
            const std::int64_t first = static_cast<std::int64_t>(k) * recordsPerEntry;
            const std::int64_t held = std::min(recordsPerEntry, records - first);
            // EX names the last logical extent the entry holds, RC the
            // records of that one (128 when it is full), as CP/M 2.2 does.
            const std::int64_t lastLogical = held == 0 ? 0 : (held - 1) / kRecordsPerExtent;
            // In the example the first entry ends in logical extent 1 with RC 128, and the second
            // holds logical extent 2 with RC 57. An empty file has a single entry with extent 0,
            // RC 0 and no blocks.
            const std::int64_t extent = static_cast<std::int64_t>(k) * logicalExtents + lastLogical;
            at[kExtentLowOffset] = static_cast<std::uint8_t>(extent & kExtentLowMask);
            // The shift binds before the mask. Logical extent 33 is stored as EX 1 and S2 1, which
            // extentOf puts together again.
            at[kExtentHighOffset] =
                static_cast<std::uint8_t>(extent >> kExtentLowBits & kExtentHighMask);
            at[kRecordCountOffset] =
                static_cast<std::uint8_t>(held - lastLogical * kRecordsPerExtent);
            // S1 is set in the file's last entry alone; the others keep 0. It is 64 for 40000
            // bytes, and 0 where the last record is full or the file is empty.
            if (k + 1 == slots.size()) {
                at[kLastRecordBytesOffset] = static_cast<std::uint8_t>(size % kRecordSize);
            }
            const std::int64_t heldBlocks = (held + recordsPerBlock - 1) / recordsPerBlock;
            // nextBlock carries on from one entry to the next. Full entries use up all their
            // pointers, so the blocks taken here add up to what blocksFor counted.
            for (std::int64_t b = 0; b < heldBlocks; ++b, ++nextBlock) {
                const std::int64_t block = blocks[nextBlock];
                if (parameters.wideBlocks) {
                    // Low byte first, as blockOf reads it back.
                    at[kBlocksOffset + 2 * b] = static_cast<std::uint8_t>(block & 0xFF);
                    at[kBlocksOffset + 2 * b + 1] = static_cast<std::uint8_t>(block >> 8);
                } else {
                    // Narrow pointers are used for disks of at most 256 blocks, so the highest
                    // number, 255, fits the byte.
                    at[kBlocksOffset + b] = static_cast<std::uint8_t>(block);
                }
            }
        }
    }

    // At least one entry, because an empty file exists only by its directory entry. The records
    // per entry must be worked out as in writeExtents, or the slots would not match.
    std::int64_t entriesFor(std::int64_t size) const {
        const std::int64_t records = (size + kRecordSize - 1) / kRecordSize;
        const std::int64_t recordsPerEntry = (parameters.extentMask + 1) * kRecordsPerExtent;
        return std::max<std::int64_t>(1, (records + recordsPerEntry - 1) / recordsPerEntry);
    }

    // Rounded up to whole blocks, and 0 for an empty file.
    std::int64_t blocksFor(std::int64_t size) const {
        return (size + parameters.format.blockSize - 1) / parameters.format.blockSize;
    }

private:
    // One unsound sector rules out the whole block, since a directory entry can't leave out part
    // of one.
    bool isUsable(std::int64_t block) const {
        for (std::int32_t i = 0; i < parameters.sectorsPerBlock; ++i) {
            if (!work.isSound(parameters.blockSector(block, i))) {
                return false;
            }
        }
        return true;
    }

    DiskCopy& work;
    const Parameters& parameters;
};

// A change made on a copy of the disk and kept only when every step of it
// succeeds, so that a refusal leaves the disk as it was.
bool change(DiskCopy& disk, std::string* refusal, const std::function<bool(Writer&)>& steps) {
    // An empty variant picks the first format of the disk's geometry.
    const CpmFormat* format = formatOf(disk.variant, disk.geometry, refusal);
    if (format == nullptr) {
        return false;
    }
    const Parameters parameters(*format);
    // The writer works on this copy, and disk is replaced only at the end. Steps may therefore
    // edit the directory before they know whether the rest will fit.
    DiskCopy scratch = disk;
    Writer writer(scratch, parameters);
    if (!writer.loadDirectory(refusal) || !steps(writer)) {
        return false;
    }
    disk = std::move(scratch);
    return true;
}

// The user and name of a path as given, for a file of a user area.
bool fileOf(const std::string& path, std::int32_t* user, std::string* name, std::string* refusal) {
    if (path.find('/') != std::string::npos) {
        *refusal = "CP/M has no directories: " + path;
        return false;
    }
    return splitUser(path, user, name, refusal);
}

}  // namespace

// Splits "3:GAME.BAS" into user 3 and "GAME.BAS". Without such a prefix the user is 0 and the name
// is the whole path.
bool splitUser(const std::string& path, std::int32_t* user, std::string* name,
               std::string* refusal) {
    const std::size_t colon = path.find(':');
    *user = 0;
    *name = path;
    // A prefix counts as a user area only when it is one or two digits, so std::stoi below can't
    // fail. "123:A" and "B:A" stay whole as names, and diskNameOf then refuses the colon where a
    // new name is wanted.
    if (colon == std::string::npos || colon == 0 || colon > 2 ||
        path.find_first_not_of("0123456789") != colon) {
        return true;
    }
    *user = std::stoi(path.substr(0, colon));
    *name = path.substr(colon + 1);
    if (*user > kLastUserArea) {
        *refusal = "CP/M 2.2's user areas are 0 to 15, not " + std::to_string(*user) + ": " + path;
        return false;
    }
    return true;
}

// The reverse of splitUser: user 0 is shown without a prefix, as a path without one means user 0.
std::string listedPath(std::int32_t user, const std::string& name) {
    return user > 0 ? std::to_string(user) + ":" + name : name;
}

bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal) {
    std::int32_t user = 0;
    std::string name;
    if (!request.directory.empty()) {
        *refusal = "CP/M has no directories: " + request.directory;
        return false;
    }
    if (!fileOf(request.name, &user, &name, refusal)) {
        return false;
    }
    // A negative request.user means none was given. The colon is looked for because splitUser also
    // reports user 0 for a name that has no prefix, which must not clash with the one requested.
    if (request.user >= 0 && request.name.find(':') != std::string::npos && request.user != user) {
        *refusal = "two user areas for one file, " + std::to_string(request.user) + " and " +
                   std::to_string(user) + ": " + request.name;
        return false;
    }
    if (request.user > kLastUserArea) {
        *refusal = "CP/M 2.2's user areas are 0 to 15, not " + std::to_string(request.user);
        return false;
    }
    user = request.user >= 0 ? request.user : user;
    std::uint8_t diskName[kDiskNameLength];
    if (!diskNameOf(name, diskName, refusal)) {
        return false;
    }
    const std::int64_t size = static_cast<std::int64_t>(request.data.size());
    return change(disk, refusal, [&](Writer& writer) {
        const std::string shown = listedPath(user, nameText(diskName));
        // The new name is looked up in its listed form, rebuilt from the padded bytes, so
        // "readme." finds an existing README.
        const std::vector<std::int32_t> taken = writer.extentsOf(user, nameText(diskName));
        if (!taken.empty()) {
            if (!request.replace) {
                *refusal = "name taken: " + shown;
                return false;
            }
            // Done before the free entries and blocks are counted, so the new data may take the
            // old file's place even on a full disk. If it still does not fit, change drops the
            // copy and the old file remains.
            for (const std::int32_t index : taken) {
                writer.entry(index)[0] = kDeleted;
            }
        }
        std::vector<std::int32_t> slots = writer.freeEntries();
        const std::int64_t needed = writer.entriesFor(size);
        if (static_cast<std::int64_t>(slots.size()) < needed) {
            *refusal = "the directory is full";
            return false;
        }
        // writeExtents fills all the slots it is handed, so the list is cut to the lowest free
        // ones needed.
        slots.resize(static_cast<std::size_t>(needed));
        std::vector<std::int64_t> blocks;
        if (!writer.allocate(writer.blocksFor(size), size, &blocks, refusal)) {
            return false;
        }
        writer.store(request.data, blocks);
        writer.writeExtents(user, diskName, size, blocks, slots);
        return true;
    });
}

// The bool is ignored. Deleting changes the first byte of the file's entries; their block pointers
// and the data stay until reused, and the blocks are free because allocate passes over deleted
// entries.
bool remove(DiskCopy& disk, const std::string& path, bool, std::string* refusal) {
    std::int32_t user = 0;
    std::string name;
    if (!fileOf(path, &user, &name, refusal)) {
        return false;
    }
    return change(disk, refusal, [&](Writer& writer) {
        // The name is not put through diskNameOf, so a listed file can be deleted even if its name
        // holds characters that a new name may not.
        const std::vector<std::int32_t> extents = writer.extentsOf(user, name);
        if (extents.empty()) {
            *refusal = "no such file: " + path;
            return false;
        }
        for (const std::int32_t index : extents) {
            writer.entry(index)[0] = kDeleted;
        }
        return true;
    });
}

bool makeDirectory(DiskCopy&, const std::string& path, const Timestamp&, std::string* refusal) {
    *refusal = "CP/M has no directories (its user areas 0 to 15 take a file's \"N:\"): " + path;
    return false;
}

// Renames a file, moves it to another user area, or both, by rewriting the first 12 bytes of its
// entries; no data moves. A target without a prefix means user 0, so "3:A" moved to "B" leaves
// user area 3.
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal) {
    std::int32_t user = 0;
    std::string name;
    std::int32_t newUser = 0;
    std::string newName;
    std::uint8_t diskName[kDiskNameLength];
    if (!fileOf(from, &user, &name, refusal) || !fileOf(to, &newUser, &newName, refusal) ||
        !diskNameOf(newName, diskName, refusal)) {
        return false;
    }
    return change(disk, refusal, [&](Writer& writer) {
        const std::vector<std::int32_t> extents = writer.extentsOf(user, name);
        if (extents.empty()) {
            *refusal = "no such file: " + from;
            return false;
        }
        const std::vector<std::int32_t> taken = writer.extentsOf(newUser, nameText(diskName));
        // When the new name differs from the old just in case, both searches find the same
        // entries, and that is no clash.
        if (!taken.empty() && taken != extents) {
            *refusal = "name taken: " + listedPath(newUser, nameText(diskName));
            return false;
        }
        for (const std::int32_t index : extents) {
            std::uint8_t* at = writer.entry(index);
            at[0] = static_cast<std::uint8_t>(newUser);
            // The attributes stay with the file.
            for (std::int32_t i = 0; i < kDiskNameLength; ++i) {
                // diskName holds plain 7-bit characters, so the high bit of the result is the old
                // byte's.
                at[kNameOffset + i] =
                    static_cast<std::uint8_t>(diskName[i] | (at[kNameOffset + i] & kHighBit));
            }
        }
        return true;
    });
}

bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal) {
    if (request.cpmFormat.empty()) {
        *refusal = "a CP/M disk is formatted with a parameter set: --cpm-format NAME (" +
                   formatNames() + ")";
        return false;
    }
    const CpmFormat* format = formatOf(request.cpmFormat, disk.geometry, refusal);
    if (format == nullptr) {
        return false;
    }
    if (!request.media.empty() && strcasecmp(request.media.c_str(), kMedia) != 0) {
        *refusal = "the CP/M formats are of 2D disks, not " + request.media;
        return false;
    }
    if (!request.label.empty()) {
        *refusal = "CP/M 2.2 disks have no label";
        return false;
    }
    // Checked last, before the first byte is changed, so a refused format leaves the disk as it
    // was.
    if (!isWhollySound(disk, refusal)) {
        return false;
    }
    // The fill is all the formatting there is: a directory of 0xE5 bytes is one of deleted
    // entries. The reserved tracks are filled as well.
    std::fill(disk.bytes.begin(), disk.bytes.end(), kFormatFill);
    // Nothing on the blank disk tells which format it has, so the name is kept here for change to
    // find the same row later, not just the first of the geometry.
    disk.variant = format->name;
    return true;
}

// Takes the geometry of the table's first row, so the table must not be empty. For other media
// geometry is left untouched.
bool geometryOfMedia(const std::string& media, Geometry* geometry) {
    if (strcasecmp(media.c_str(), kMedia) != 0) {
        return false;
    }
    *geometry = cpmFormats().front().geometry;
    return true;
}

}  // namespace d88::fs::cpm
