// The fuzz harnesses' input file, checks and guarded buffers.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
// A negative value means the file doesn't exist yet. Once created it stays open, because the path
// in inputPath refers to this descriptor.
int inputDescriptor = -1;
char inputPath[64];
}  // namespace

const char* inputAsFile(const std::uint8_t* data, std::size_t size) {
    if (inputDescriptor < 0) {
        inputDescriptor = memfd_create("d88-fuzz-input", 0);
        check(inputDescriptor >= 0, "memfd_create");
        std::snprintf(inputPath, sizeof inputPath, "/proc/self/fd/%d", inputDescriptor);
    }
    // Emptying the file first keeps the tail of a longer earlier input from remaining after a
    // shorter one.
    check(ftruncate(inputDescriptor, 0) == 0, "ftruncate");
    std::size_t written = 0;
    while (written < size) {
        // A write may be partial, so the loop continues at the explicit offset; empty input writes
        // nothing.
        const ssize_t count =
            pwrite(inputDescriptor, data + written, size - written, static_cast<off_t>(written));
        check(count > 0, "pwrite");
        written += static_cast<std::size_t>(count);
    }
    return inputPath;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// A size of 100 allocates 228 bytes, with data() starting at byte 64.
GuardedBuffer::GuardedBuffer(std::size_t size) : storage(size + 2 * kGuardSize, kGuardByte) {}

void GuardedBuffer::checkGuards(const char* what) const {
    for (std::size_t i = 0; i < kGuardSize; ++i) {
        check(storage[i] == kGuardByte, what);
        check(storage[storage.size() - 1 - i] == kGuardByte, what);
    }
}

// Only the pointer is kept, so the input must outlive this object.
InputParameters::InputParameters(const std::uint8_t* bytes, std::size_t length)
    : data(bytes), size(length) {}

std::int32_t InputParameters::next() {
    // Reads backwards from the end, two bytes at a time, as a signed value so
    // that negative arguments come up too.
    std::uint32_t value = 0;
    // The last byte becomes the high one: input ending in 0x05 0x80 gives 0x8005 - 0x8000 = 5.
    // Missing bytes count as 0.
    for (int i = 0; i < 2; ++i) {
        value <<= 8;
        if (used < size) {
            value |= data[size - 1 - used];
            ++used;
        }
    }
    return static_cast<std::int32_t>(value) - 0x8000;
}
