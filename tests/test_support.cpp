// Temporary directories and byte comparisons for the tests.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/d88-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "can't create a temporary directory from " << pattern;
    }
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = file(name);
    EXPECT_TRUE(writeFile(path, bytes)) << "can't write " << path;
    return path;
}

Bytes readFile(const std::string& path, bool* ok) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (ok != nullptr) {
        *ok = file != nullptr;
    }
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);
    return bytes;
}

namespace {
std::string hexLine(const Bytes& bytes, std::size_t from) {
    std::ostringstream line;
    char cell[4];
    for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, " %02x", bytes[i]);
        line << cell;
    }
    return line.str();
}
}  // namespace

::testing::AssertionResult bytesEqual(const Bytes& wanted, const Bytes& got) {
    std::size_t first = 0;
    while (first < wanted.size() && first < got.size() && wanted[first] == got[first]) {
        ++first;
    }
    if (first == wanted.size() && first == got.size()) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t row = first / 16 * 16;
    char offset[32];
    std::snprintf(offset, sizeof offset, "%08zx", row);
    return ::testing::AssertionFailure()
           << "sizes " << wanted.size() << " wanted, " << got.size() << " got; first difference at "
           << first << "\n  wanted " << offset << ":" << hexLine(wanted, row) << "\n  got    "
           << offset << ":" << hexLine(got, row);
}
