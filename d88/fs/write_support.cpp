// What the families' writers share: wording, names and the checks of a format.
#include <d88/fs/logical_disk.h>
#include <d88/fs/write_support.h>

namespace d88::fs {

// Sectors are numbered along a track, then across the heads, then the cylinders, and R counts from
// 1. With 2 heads and 16 sectors, lsn 35 is track 2 with 3 left over, so C1 H0 R4.
std::string sectorText(const Geometry& geometry, std::int64_t lsn) {
    SectorAddress address;
    const std::int64_t track = lsn / geometry.sectors;
    address.c = static_cast<std::int32_t>(track / geometry.heads);
    address.h = static_cast<std::int32_t>(track % geometry.heads);
    address.r = static_cast<std::int32_t>(lsn % geometry.sectors) + 1;
    return addressText(address);
}

std::string withThousands(std::int64_t value) {
    std::string digits = std::to_string(value);
    // Going from the right, a comma put in never shifts the places still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. The index is signed because a two-digit number starts it at -1,
    // which ends the loop at once.
    for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

// On false, *bytes is left holding the characters converted before the bad one.
bool jisOfUtf8(const std::string& text, const char* family, std::string* bytes,
               std::string* refusal) {
    bytes->clear();
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
        std::uint32_t code = lead;
        std::size_t width = 1;
        if (lead >= 0xC0 && lead < 0xE0) {
            width = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            width = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0x80) {
            // Width 0 marks a continuation byte standing first, or a lead of 0xF0 and up; the next
            // test refuses both.
            width = 0;
        }
        // Tested before text[i + k] is read, so a name cut off inside a character is refused, not
        // read past its end.
        if (width == 0 || i + width > text.size()) {
            *refusal = "the name is not UTF-8: " + text;
            return false;
        }
        for (std::size_t k = 1; k < width; ++k) {
            const std::uint8_t next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                *refusal = "the name is not UTF-8: " + text;
                return false;
            }
            code = code << 6 | (next & 0x3Fu);
        }
        std::int32_t byte = -1;
        if (code >= 0x20 && code < 0x7F && code != '\\' && code != '~' && code != '/') {
            byte = static_cast<std::int32_t>(code);
        } else if (code == 0xA5) {
            byte = 0x5C;
        } else if (code == 0x203E) {
            byte = 0x7E;
        } else if (code >= 0xFF61 && code <= 0xFF9F) {
            // The katakana keep their order in both sets, so one offset serves: EF BD B1 decodes
            // to U+FF71, which becomes 0xB1.
            byte = static_cast<std::int32_t>(code - 0xFF61 + 0xA1);
        }
        if (byte < 0) {
            *refusal = std::string("the name has a character ") + family + " can't hold: " + text;
            return false;
        }
        bytes->push_back(static_cast<char>(byte));
        i += width;
    }
    return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isWhollySound(const DiskCopy& disk, std::string* refusal) {
    // Stops at the first unsound sector in lsn order, so the refusal names the lowest one.
    for (std::int64_t lsn = 0; lsn < disk.sectorCount(); ++lsn) {
        if (!disk.isSound(lsn)) {
            *refusal = "a sector can't be read whole: " + sectorText(disk.geometry, lsn);
            return false;
        }
    }
    return true;
}

bool canFormat(const DiskCopy& disk, const FormatRequest& request, const char* family,
               std::string* refusal) {
    // The label is tested first, as it costs nothing; the other check asks about every sector.
    if (!request.label.empty()) {
        *refusal = std::string(family) + " disks have no label";
        return false;
    }
    return isWhollySound(disk, refusal);
}

}  // namespace d88::fs
