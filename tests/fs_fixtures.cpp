// Disks with a file system for the tests: flat sectors as D88, and the
// Hu-BASIC layout.
#include "fs_fixtures.h"

#include <algorithm>
#include <cstring>

// Makes the disk in memory as one contiguous run of sectors, each byte set to fill. With 40
// cylinders, 2 heads and 16 sectors that is 1280 sectors, numbered from 0 in cylinder, head,
// sector order.
FlatDisk blankFlatDisk(std::int32_t cylinders, std::int32_t heads, std::int32_t sectors,
                       std::int32_t sizeCode, std::uint8_t fill) {
    FlatDisk disk;
    disk.cylinders = cylinders;
    disk.heads = heads;
    disk.sectors = sectors;
    disk.sizeCode = sizeCode;
    // sectorSize() is read here, so sizeCode has to be set first.
    disk.bytes.assign(static_cast<std::size_t>(cylinders * heads * sectors * disk.sectorSize()),
                      fill);
    return disk;
}

// Walks the disk by cylinder, head and sector and turns each sector present into a D88 record.
// Sector IDs start at 1 while logical numbers start at 0: cylinder 1, head 0, sector 1 on a
// two-headed disk of 16 sectors is logical sector 32.
Bytes d88Of(const FlatDisk& disk) {
    DiskBuilder builder;
    const std::size_t size = static_cast<std::size_t>(disk.sectorSize());
    for (std::int32_t c = 0; c < disk.cylinders; ++c) {
        for (std::int32_t h = 0; h < disk.heads; ++h) {
            std::vector<SectorRecord> records;
            for (std::int32_t r = 1; r <= disk.sectors; ++r) {
                const std::int32_t lsn = (c * disk.heads + h) * disk.sectors + r - 1;
                // The presence of the key is what counts, not the value stored under it.
                if (disk.missing.count(lsn) != 0) {
                    continue;
                }
                const auto first = disk.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                            static_cast<std::size_t>(lsn) * size);
                SectorRecord record = sectorRecord(
                    static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                    static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(disk.sizeCode),
                    Bytes(first, first + static_cast<std::ptrdiff_t>(size)));
                const auto status = disk.status.find(lsn);
                if (status != disk.status.end()) {
                    record.status = status->second;
                    // Status 0x10 also sets the deleted mark; other statuses leave the mark at 0.
                    record.deletedMark = status->second == 0x10 ? 0x10 : 0;
                }
                records.push_back(record);
            }
            // A track with no record is left out of the table.
            if (!records.empty()) {
                // The track number steps by 2 per cylinder even with one head, so a single-sided
                // disk fills just the even numbers.
                builder.track(2 * c + h, records);
            }
        }
    }
    return builder.bytes();
}

// Marks as missing each sector whose track is not listed. A track here is cylinder * heads + head,
// so with 16 sectors a track, sector 35 is on track 2. Sectors already missing stay missing, and
// the bytes are left as they were.
void keepTracks(FlatDisk& disk, const std::vector<std::int32_t>& tracks) {
    for (std::int32_t lsn = 0; lsn < disk.cylinders * disk.heads * disk.sectors; ++lsn) {
        if (std::find(tracks.begin(), tracks.end(), lsn / disk.sectors) == tracks.end()) {
            disk.missing[lsn] = true;
        }
    }
}

// Builds a disk with a boot record and a program but no FAT or directory: the sectors not written
// here keep the 0xE5 fill. The program size has to fit the 16-bit size field.
FlatDisk huBasicBootOnlyDisk(const Bytes& program) {
    FlatDisk flat = blankFlatDisk(40, 2, 16, 1, 0xE5);
    std::uint8_t* record = flat.sector(0);
    // The 18 bytes are the 0x01 mark, a 13-byte padded name, the 3-byte extension and a space,
    // which ends just before the size field at 0x12.
    std::memcpy(record,
                "\x01"
                "Game         Sys\x20",
                18);
    // The size, load and exec addresses, little-endian.
    const std::uint8_t fields[] = {static_cast<std::uint8_t>(program.size()),
                                   static_cast<std::uint8_t>(program.size() >> 8),
                                   0x00,
                                   0x80,
                                   0x00,
                                   0x80};
    std::memcpy(record + 0x12, fields, sizeof fields);
    // The start record, low byte first. It has to agree with the sector the program is copied to
    // below.
    record[0x1E] = 1;
    record[0x1F] = 0;
    // The sectors lie back to back in memory, so one copy can run across as many as the program
    // needs.
    std::memcpy(flat.sector(1), program.data(), program.size());
    return flat;
}

// Formats an empty disk. The layout is set before the body runs because link() and markLast() pick
// the FAT format by it, and flat must be sized before any sector pointer is taken.
HuBasicDisk::HuBasicDisk(Layout chosen) : layout(chosen) {
    flat = chosen == k2D    ? blankFlatDisk(40, 2, 16, 1)
           : chosen == k2DD ? blankFlatDisk(80, 2, 16, 1)
                            : blankFlatDisk(77, 2, 26, 1);
    std::uint8_t* fat = flat.sector(fatSector());
    // Cylinders times heads for each layout: 40 * 2, 80 * 2 and 77 * 2.
    const std::int32_t clusters = chosen == k2D ? 80 : chosen == k2DD ? 160 : 154;
    // The system area; clusters past the disk's end are marked used.
    link(0, 1);
    // Cluster 0 leads to cluster 1, which ends the chain with all 16 sectors used, stored as 0x8F.
    markLast(1, 16);
    // The loop runs for k2D alone and fills entries 80 to 255.
    for (std::int32_t cluster = clusters; chosen == k2D && cluster < 256; ++cluster) {
        fat[cluster] = 0x8F;
    }
    // An empty directory: every entry says end of directory.
    std::memset(flat.sector(directorySector()), 0xFF, 16 * 256);
    // The IPL record, which has the entry layout and points at a sector.
    std::uint8_t* ipl = flat.sector(0);
    ipl[0] = 0x01;
    std::memcpy(ipl + 1, "IPL          Sys", 16);
}

// Makes value the cluster that follows cluster. In the wide FAT, cluster 130 has its low byte at
// offset 258 and its high byte at 386; a value of 144 is stored there as 0x10 and 0x01.
void HuBasicDisk::link(std::int32_t cluster, std::uint16_t value) {
    std::uint8_t* fat = flat.sector(fatSector());
    if (layout == k2D) {
        fat[cluster] = static_cast<std::uint8_t>(value);
        return;
    }
    // The wide FAT: 128 entries a sector, the low 7 bits at n, the rest at 128 + n.
    std::uint8_t* entry = fat + cluster / 128 * 256 + cluster % 128;
    // Bit 7 stays clear in a link, which sets it apart from the end marks of markLast().
    entry[0] = static_cast<std::uint8_t>(value & 0x7F);
    entry[128] = static_cast<std::uint8_t>(value >> 7);
}

void HuBasicDisk::markLast(std::int32_t cluster, std::int32_t usedSectors) {
    // 0x80 + k for k + 1 sectors used, where the wide FAT keeps the low bits.
    std::uint8_t* fat = flat.sector(fatSector());
    std::uint8_t* entry = layout == k2D ? fat + cluster : fat + cluster / 128 * 256 + cluster % 128;
    entry[0] = static_cast<std::uint8_t>(0x80 + usedSectors - 1);
    if (layout != k2D) {
        // Clears the high bits that an earlier link() may have left in this entry.
        entry[128] = 0;
    }
}

// Finds a 32-byte entry, eight to a 256-byte sector: slot 10 is in the second sector at offset 64.
// A negative directoryCluster means the root directory, otherwise the slot is counted from the
// start of that cluster.
std::uint8_t* HuBasicDisk::entryBytes(std::int32_t slot, std::int32_t directoryCluster) {
    const std::int32_t first =
        directoryCluster < 0 ? directorySector() : directoryCluster * clusterSectors();
    return flat.sector(first + slot / 8) + (slot % 8) * 32;
}

void HuBasicDisk::entry(std::int32_t slot, std::uint8_t attribute, const std::string& name,
                        const std::string& extension, std::uint16_t size,
                        std::uint16_t startCluster, std::int32_t directoryCluster) {
    std::uint8_t* bytes = entryBytes(slot, directoryCluster);
    std::memset(bytes, 0, 32);
    bytes[0] = attribute;
    // Blanks both the 13-byte name and the 3-byte extension, so that shorter strings end up padded
    // and longer ones are cut.
    std::memset(bytes + 1, ' ', 16);
    std::memcpy(bytes + 1, name.data(), std::min<std::size_t>(name.size(), 13));
    std::memcpy(bytes + 0x0E, extension.data(), std::min<std::size_t>(extension.size(), 3));
    bytes[0x11] = 0x20;
    bytes[0x12] = static_cast<std::uint8_t>(size & 0xFF);
    bytes[0x13] = static_cast<std::uint8_t>(size >> 8);
    bytes[0x14] = 0x00;
    bytes[0x15] = 0x30;  // load 0x3000
    bytes[0x16] = 0x00;
    bytes[0x17] = 0x30;  // exec 0x3000
    bytes[0x18] = 0x86;  // 1986
    bytes[0x19] = 0x42;  // April, a Tuesday
    bytes[0x1A] = 0x01;
    bytes[0x1B] = 0x12;
    bytes[0x1C] = 0x34;
    // In groups of 7 bits.
    bytes[0x1E] = static_cast<std::uint8_t>(startCluster & 0x7F);
    bytes[0x1F] = static_cast<std::uint8_t>(startCluster >> 7 & 0x7F);
    // The next slot still says end of directory unless written.
}

// Spreads data over the clusters in the order given and chains them in the FAT. It writes no
// directory entry, so entry() must be given the first cluster. Data past the last listed cluster
// is dropped.
void HuBasicDisk::store(const std::vector<std::int32_t>& clusters, const Bytes& data) {
    const std::size_t clusterBytes = static_cast<std::size_t>(clusterSectors()) * 256;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t from = i * clusterBytes;
        // Clusters past the end of the data get length 0: they are chained but their sectors are
        // not written.
        const std::size_t length =
            data.size() > from ? std::min(clusterBytes, data.size() - from) : 0;
        if (length > 0) {
            std::memcpy(flat.sector(clusters[i] * clusterSectors()), data.data() + from, length);
        }
        if (i + 1 < clusters.size()) {
            link(clusters[i], static_cast<std::uint16_t>(clusters[i + 1]));
        } else {
            // Counts sectors rounded up, and at least one even for empty data. 300 bytes in the
            // last cluster count as 2 sectors and give 0x81.
            markLast(clusters[i],
                     static_cast<std::int32_t>(std::max<std::size_t>(1, (length + 255) / 256)));
        }
    }
}

Fat12Disk::Fat12Disk(std::int32_t cylinders) {
    flat = blankFlatDisk(cylinders, 2, 18, 2);
    std::uint8_t* boot = flat.sector(0);
    const std::uint8_t bpb[] = {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00,
                                0x40, 0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02};
    // This copy covers offsets 0x13 and 0x14 too, so the sector count must be written after it.
    std::memcpy(boot + 0x0B, bpb, sizeof bpb);
    // The BPB counts the sectors of the cylinders built, so that a small
    // fixture is a whole disk and not one cut short.
    const std::int32_t sectors = cylinders * 2 * 18;
    // For 80 cylinders the count is 2880, or 0x0B40, stored as 0x40 then 0x0B.
    boot[0x13] = static_cast<std::uint8_t>(sectors & 0xFF);
    boot[0x14] = static_cast<std::uint8_t>(sectors >> 8);
    // FAT entries 0 and 1 are reserved; the first data cluster is 2.
    setFat(0, 0xFF0);
    setFat(1, 0xFFF);
}

// Writes a 12-bit entry to both FAT copies, at sectors 1 and 10. Two entries share three bytes, so
// the neighbour's half of the middle byte is kept: cluster 2 takes byte 3 and the low half of byte
// 4, cluster 3 the high half of byte 4 and byte 5. The value must not exceed 0xFFF, or an even
// entry spills into its neighbour.
void Fat12Disk::setFat(std::int32_t cluster, std::uint16_t value) {
    for (std::int32_t copy = 0; copy < 2; ++copy) {
        std::uint8_t* fat = flat.sector(1 + copy * 9);
        const std::size_t at = static_cast<std::size_t>(cluster * 3 / 2);
        if ((cluster & 1) != 0) {
            fat[at] = static_cast<std::uint8_t>((fat[at] & 0x0F) | (value & 0x0F) << 4);
            fat[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            fat[at] = static_cast<std::uint8_t>(value & 0xFF);
            fat[at + 1] = static_cast<std::uint8_t>((fat[at + 1] & 0xF0) | (value >> 8));
        }
    }
}

// Writes a 32-byte entry, 16 to a sector. The sector is the start of the directory, and slots past
// 15 run on into the sectors after it.
void Fat12Disk::entry(std::int32_t sector, std::int32_t slot, const std::string& name,
                      std::uint8_t attribute, std::uint16_t cluster, std::uint32_t size) {
    std::uint8_t* bytes = flat.sector(sector + slot / 16) + (slot % 16) * 32;
    std::memset(bytes, 0, 32);
    // The name is the raw 11-byte field, without a dot. The caller pads it with spaces, since a
    // shorter one is followed by zeros.
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 11));
    bytes[0x0B] = attribute;
    bytes[0x18] = 0x21;  // 1980-01-01
    bytes[0x1A] = static_cast<std::uint8_t>(cluster & 0xFF);
    bytes[0x1B] = static_cast<std::uint8_t>(cluster >> 8);
    // putLe32 takes an offset into the whole disk, so the pointer is turned back into one.
    putLe32(flat.bytes, static_cast<std::size_t>(bytes + 0x1C - flat.bytes.data()), size);
}

FBasicDisk::FBasicDisk() : flat(blankFlatDisk(40, 2, 16, 1)) {
    std::memcpy(flat.sector(2), "S  ", 3);
    std::uint8_t* table = flat.sector(32);
    std::memset(table, 0xFF, 256);
    table[0] = 0x00;
    // Covers sectors 35 to 63, up to the data area that store() starts at sector 64.
    std::memset(flat.sector(35), 0xFF, 29 * 256);
}

void FBasicDisk::entry(std::int32_t slot, const std::string& name, std::uint8_t type, bool ascii,
                       std::uint8_t cluster) {
    std::uint8_t* bytes = entryBytes(slot);
    std::memset(bytes, 0, 32);
    std::memset(bytes, ' ', 8);
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    bytes[0x0B] = type;
    bytes[0x0C] = ascii ? 0xFF : 0x00;
    bytes[0x0E] = cluster;
}

// Chains clusters of 8 sectors, 2048 bytes each. The last entry is 0xC0 plus the sectors used
// minus one: 2500 bytes over two clusters leave 452 in the second, which is 2 sectors and gives
// 0xC1.
void FBasicDisk::store(const std::vector<std::int32_t>& clusters, const Bytes& data) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t from = i * 8 * 256;
        const std::size_t length =
            data.size() > from ? std::min<std::size_t>(8 * 256, data.size() - from) : 0;
        if (length > 0) {
            std::memcpy(flat.sector(64 + 8 * clusters[i]), data.data() + from, length);
        }
        fat()[clusters[i]] = i + 1 < clusters.size()
                                 ? static_cast<std::uint8_t>(clusters[i + 1])
                                 : static_cast<std::uint8_t>(
                                       0xC0 + std::max<std::size_t>(1, (length + 255) / 256) - 1);
    }
}

N88BasicDisk::N88BasicDisk(Layout chosen) : layout(chosen) {
    flat = chosen == k2D    ? blankFlatDisk(40, 2, 16, 1)
           : chosen == k1D  ? blankFlatDisk(40, 1, 16, 1)
           : chosen == k2DD ? blankFlatDisk(80, 2, 16, 1)
                            : blankFlatDisk(77, 2, 26, 1);
    // The directory fills the start of the system track and the three FAT copies its last three
    // sectors: 13 to 15 of 16, or 23 to 25 of 26, counted from 0.
    const std::int32_t directorySectors = chosen == k2HD ? 22 : 12;
    std::memset(flat.sector(systemSector()), 0xFF,
                static_cast<std::size_t>(directorySectors) * 256);
    for (std::int32_t copy = 0; copy < 3; ++copy) {
        std::memset(flat.sector(fatSector(copy)), 0xFF, 256);
    }
    const std::int32_t first = systemSector() / clusterSectors();
    const std::int32_t last = (systemSector() + flat.sectors - 1) / clusterSectors();
    // Reserves the clusters the system track lies in, after the FAT fill that would wipe the
    // marks. For k2D the track is sectors 592 to 607, so clusters 74 and 75; for k2HD it is
    // cluster 70 alone.
    for (std::int32_t cluster = first; cluster <= last; ++cluster) {
        setFat(cluster, 0xFE);
    }
}

std::int32_t N88BasicDisk::clusterSectors() const {
    // A cluster is a whole track for k2HD and k2DD, and half a track of 16 sectors for the others.
    return layout == k2HD ? 26 : layout == k2DD ? 16 : 8;
}

std::int32_t N88BasicDisk::systemSector() const {
    // Tracks count both heads of a cylinder in turn, so 37 is cylinder 18, head 1, while on the
    // one-headed k1D 18 is cylinder 18.
    const std::int32_t track = layout == k2D ? 37 : layout == k1D ? 18 : layout == k2DD ? 80 : 70;
    return track * flat.sectors;
}

std::int32_t N88BasicDisk::fatSector(std::int32_t copy) const {
    return systemSector() + (layout == k2HD ? 23 : 13) + copy;
}

void N88BasicDisk::entry(std::int32_t slot, const std::string& name, const std::string& extension,
                         std::uint8_t attribute, std::uint8_t cluster) {
    std::uint8_t* bytes = flat.sector(systemSector() + slot / 16) + (slot % 16) * 16;
    // Bytes 11 to 15 keep this 0xFF; the next line blanks the 6-byte name and 3-byte extension.
    std::memset(bytes, 0xFF, 16);
    std::memset(bytes, ' ', 9);
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 6));
    std::memcpy(bytes + 6, extension.data(), std::min<std::size_t>(extension.size(), 3));
    bytes[9] = attribute;
    bytes[10] = cluster;
}

// Keeps the three FAT copies identical, so change entries through here.
void N88BasicDisk::setFat(std::int32_t cluster, std::uint8_t value) {
    for (std::int32_t copy = 0; copy < 3; ++copy) {
        flat.sector(fatSector(copy))[cluster] = value;
    }
}

void N88BasicDisk::store(const std::vector<std::int32_t>& clusters, const Bytes& data) {
    const std::size_t clusterBytes = static_cast<std::size_t>(clusterSectors()) * 256;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const std::size_t from = i * clusterBytes;
        const std::size_t length =
            data.size() > from ? std::min(clusterBytes, data.size() - from) : 0;
        if (length > 0) {
            std::memcpy(flat.sector(clusters[i] * clusterSectors()), data.data() + from, length);
        }
        // The end mark is 0xC0 plus the sectors used, without the minus one of FBasicDisk: 300
        // bytes in the last cluster give 0xC2.
        setFat(clusters[i], i + 1 < clusters.size()
                                ? static_cast<std::uint8_t>(clusters[i + 1])
                                : static_cast<std::uint8_t>(
                                      0xC0 + std::max<std::size_t>(1, (length + 255) / 256)));
    }
}

// CP/M takes a directory entry starting with 0xE5 as unused, so this fill also makes an empty
// directory.
CpmDisk::CpmDisk() : flat(blankFlatDisk(40, 2, 16, 1, 0xE5)) {}

void CpmDisk::entry(std::int32_t slot, std::uint8_t user, const std::string& name,
                    std::int32_t extent, std::uint8_t records,
                    const std::vector<std::uint8_t>& blocks) {
    std::uint8_t* bytes = entryBytes(slot);
    std::memset(bytes, 0, 32);
    bytes[0] = user;
    std::memset(bytes + 1, ' ', 11);
    std::memcpy(bytes + 1, name.data(), std::min<std::size_t>(name.size(), 11));
    // The extent number is split, low five bits here and the rest in byte 14: extent 33 is stored
    // as 1 and 1.
    bytes[12] = static_cast<std::uint8_t>(extent & 0x1F);
    bytes[14] = static_cast<std::uint8_t>(extent >> 5);
    bytes[15] = records;
    // At most 16 block numbers fit; the places left over stay 0, which means no block.
    std::copy_n(blocks.begin(), std::min<std::size_t>(16, blocks.size()), bytes + 16);
}

// Copies data in blocks of 2048 bytes and stops when either the blocks or the data run out: 5000
// bytes take two full blocks and 904 bytes of a third. No allocation is recorded here, so entry()
// must be given the same blocks.
void CpmDisk::store(const std::vector<std::uint8_t>& blocks, const Bytes& data) {
    for (std::size_t i = 0; i < blocks.size() && i * 2048 < data.size(); ++i) {
        std::memcpy(flat.sector(sectorOf(blocks[i])), data.data() + i * 2048,
                    std::min<std::size_t>(2048, data.size() - i * 2048));
    }
}

// Writes the long name entries and returns the slot after them, where the caller must put the
// short entry. shortName must be the same 11 bytes as in that entry, because the checksum ties the
// two together.
std::int32_t Fat12Disk::longName(std::int32_t sector, std::int32_t slot, const std::u16string& name,
                                 const std::string& shortName) {
    std::uint8_t sum = 0;
    for (const char character : shortName) {
        // Rotates the 8-bit sum right by one and adds the next character, dropping any carry.
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                        static_cast<std::uint8_t>(character));
    }
    // Where the 13 UTF-16 units of an entry go. The gaps hold the attribute, checksum and cluster
    // fields.
    const std::int32_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const std::int32_t entries = static_cast<std::int32_t>(name.size() + 13) / 13;
    for (std::int32_t order = entries; order >= 1; --order) {
        // The pieces are stored last one first: with 20 entries from slot 0, piece 20 is in slot 0
        // and piece 1 in slot 19.
        const std::int32_t at = slot + entries - order;
        std::uint8_t* entry = flat.sector(sector + at / 16) + (at % 16) * 32;
        // Units after the terminating zero keep this 0xFFFF padding.
        std::memset(entry, 0xFF, 32);
        // Bit 0x40 marks the final piece of the name, which comes first on the disk.
        entry[0] = static_cast<std::uint8_t>(order | (order == entries ? 0x40 : 0));
        entry[0x0B] = 0x0F;
        entry[0x0C] = 0;
        entry[0x0D] = sum;
        entry[0x1A] = entry[0x1B] = 0;
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t unit = static_cast<std::size_t>(order - 1) * 13 + i;
            if (unit <= name.size()) {
                const char16_t value = unit < name.size() ? name[unit] : u'\0';
                entry[offsets[i]] = static_cast<std::uint8_t>(value & 0xFF);
                entry[offsets[i] + 1] = static_cast<std::uint8_t>(value >> 8);
            }
        }
    }
    return slot + entries;
}

// Builds a chain of directories, each holding the next one under a long name. A depth of 0 gives
// an empty disk, and each level takes two clusters, so the disk's size limits the depth.
Fat12Disk nestedFat12Disk(std::int32_t depth) {
    Fat12Disk disk;
    // 255 units take 20 long name entries, so a level has 23 entries with the short one and the
    // two dot entries. That is more than the 16 in one sector.
    const std::u16string name(255, u'n');
    std::int32_t parent = 0;
    std::int32_t sector = Fat12Disk::kRootSector;
    std::int32_t slot = 0;
    for (std::int32_t level = 0; level < depth; ++level) {
        // Level 0 gets clusters 2 and 3, level 1 gets 4 and 5. The pair must be adjacent because
        // entry() and longName() step to the next sector without reading the FAT.
        const std::int32_t cluster = 2 + 2 * level;
        disk.entry(sector, disk.longName(sector, slot, name, "D          "), "D          ", 0x10,
                   static_cast<std::uint16_t>(cluster), 0);
        disk.setFat(cluster, static_cast<std::uint16_t>(cluster + 1));
        disk.setFat(cluster + 1, 0xFFF);
        sector = Fat12Disk::sectorOf(cluster);
        disk.entry(sector, 0, ".          ", 0x10, static_cast<std::uint16_t>(cluster), 0);
        // For the first level parent is 0, which is how FAT names the root directory.
        disk.entry(sector, 1, "..         ", 0x10, static_cast<std::uint16_t>(parent), 0);
        parent = cluster;
        // The next level's name goes after the two dot entries.
        slot = 2;
    }
    return disk;
}

// Adds a file with a long name to the root directory and moves *slot past it, so that calls can
// follow one another. A 20-unit name from slot 0 takes two long entries, the short one goes in
// slot 2 and *slot becomes 3.
void longNamedEntry(Fat12Disk& disk, std::int32_t* slot, const std::u16string& name,
                    const std::string& shortName, std::uint16_t cluster, std::uint32_t size) {
    *slot = disk.longName(Fat12Disk::kRootSector, *slot, name, shortName);
    disk.entry(Fat12Disk::kRootSector, (*slot)++, shortName, 0x20, cluster, size);
}
