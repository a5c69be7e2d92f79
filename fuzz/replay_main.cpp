// Runs a harness on saved inputs, files or directories of them, without
// libFuzzer, so that a finding can be replayed under gdb or valgrind.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "replay: %s: can't be read\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> input;
    std::uint8_t block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        input.insert(input.end(), block, block + got);
    }
    std::fclose(file);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        // Absolute, since a harness may change the working directory.
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                // Dot files are notes about the inputs, not inputs.
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
                    ok = replay(entry.path()) && ok;
                    ++replayed;
                }
            }
        } else {
            ok = replay(path) && ok;
            ++replayed;
        }
    }
    std::fprintf(stderr, "replay: %d inputs\n", replayed);
    return ok ? 0 : 1;
}
