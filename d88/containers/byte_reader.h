// Bounded reads of a container's bytes held in memory: every read is checked
// against the end, so that no count read from a file reaches past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88::containers {

class ByteReader {
public:
    ByteReader(const std::uint8_t* bytes, std::size_t size) : start(bytes), end(size) {}

    std::size_t position() const { return at; }
    std::size_t remaining() const { return end - at; }
    bool has(std::size_t count) const { return count <= end - at; }
    // The next count bytes, nullptr (and nothing taken) when fewer remain.
    const std::uint8_t* take(std::size_t count) {
        if (!has(count)) {
            return nullptr;
        }
        const std::uint8_t* taken = start + at;
        at += count;
        return taken;
    }
    bool seek(std::size_t position) {
        if (position > end) {
            return false;
        }
        at = position;
        return true;
    }

private:
    const std::uint8_t* start;
    std::size_t end;
    std::size_t at = 0;
};

// Says why a reader refuses its input; false, for returning.
inline bool fail(std::string* reason, const std::string& text) {
    *reason = text;
    return false;
}

inline std::uint32_t le16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

inline void appendLe16(std::vector<std::uint8_t>& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

}  // namespace d88::containers
