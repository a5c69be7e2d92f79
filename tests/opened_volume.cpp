// A disk built in code, opened with its file system read.
#include "opened_volume.h"

#include <cstdint>

// Writes the flat disk as a D88 file, opens it, selects disk 0 and only then reads the file
// system, leaving the outcome in opened, volume and reason. A volume that can't be read is no test
// failure here, so tests can look at refusals too. The other methods search volume or read file
// contents through it.
OpenedVolume::OpenedVolume(const FlatDisk& flat, const char* family, const char* cpmFormat) {
    path = directory.write("disk.d88", d88Of(flat));
    EXPECT_TRUE(image.open(path.c_str()));
    EXPECT_TRUE(image.selectDisk(0));
    opened = d88::fs::openVolume(image, family, &volume, &reason, cpmFormat);
}

// Compares whole paths exactly and gives the first match. The pointer leads into volume.files.
const d88::fs::FileEntry* OpenedVolume::file(const std::string& filePath) const {
    for (const d88::fs::FileEntry& entry : volume.files) {
        if (entry.path == filePath) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<std::string> OpenedVolume::paths() const {
    std::vector<std::string> all;
    for (const d88::fs::FileEntry& entry : volume.files) {
        all.push_back(entry.path);
    }
    return all;
}

Bytes OpenedVolume::bytesOf(const std::string& filePath) {
    Bytes bytes;
    const d88::fs::FileEntry* entry = file(filePath);
    // Records the failure and returns no bytes, so the test goes on without using a null entry.
    if (entry == nullptr) {
        ADD_FAILURE() << "no file " << filePath;
        return bytes;
    }
    EXPECT_TRUE(d88::fs::readFile(volume, *entry, &bytes));
    return bytes;
}

std::string OpenedVolume::textOf(const d88::fs::FileEntry& entry) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(d88::fs::readFile(volume, entry, &bytes)) << entry.path;
    return d88::fs::textOfFile(bytes, volume.text.charset, volume.text.carriageReturns);
}

std::vector<std::string> OpenedVolume::messagesOf(const std::string& code) const {
    std::vector<std::string> messages;
    for (const d88::Finding& finding : volume.findings) {
        if (finding.code == code) {
            messages.push_back(finding.message);
        }
    }
    return messages;
}
