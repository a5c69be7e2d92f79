// What the fuzz harnesses share: the input as an image file, always-on checks
// and buffers fenced with guard bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Makes the input the content of one reused in-memory file and returns a
// path under which it can be opened.
const char* inputAsFile(const std::uint8_t* data, std::size_t size);

// Aborts with the message when the condition fails, in every build mode.
void check(bool condition, const char* what);

// A buffer of exactly size bytes between two guard zones that are checked.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size);
    std::uint8_t* data() { return storage.data() + kGuardSize; }
    std::int32_t size() const { return static_cast<std::int32_t>(storage.size() - 2 * kGuardSize); }
    void checkGuards(const char* what) const;

private:
    static constexpr std::size_t kGuardSize = 64;
    static constexpr std::uint8_t kGuardByte = 0xA5;
    std::vector<std::uint8_t> storage;
};

// Small integers taken from the input's last bytes, so the fuzzer steers the
// arguments without a separate format.
class InputParameters {
public:
    InputParameters(const std::uint8_t* data, std::size_t size);
    std::int32_t next();

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t used = 0;
};
