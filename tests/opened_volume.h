// A disk built in code, written as a one-disk image and opened with its file
// system read: what the file-system tests look at.
#pragma once

#include <d88/d88_image.h>
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>

#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

class OpenedVolume {
public:
    // family and cpmFormat as openVolume takes them: null for detection.
    explicit OpenedVolume(const FlatDisk& flat, const char* family = nullptr,
                          const char* cpmFormat = nullptr);

    // The file listed as filePath, null for none.
    const d88::fs::FileEntry* file(const std::string& filePath) const;
    std::vector<std::string> paths() const;
    // The bytes of the file listed as filePath, a test failure for none.
    Bytes bytesOf(const std::string& filePath);
    // The file as --text gives it.
    std::string textOf(const d88::fs::FileEntry& entry);
    // The messages of the volume's findings of one code.
    std::vector<std::string> messagesOf(const std::string& code) const;

    TempDir directory;
    std::string path;
    d88::D88Image image;
    d88::fs::Volume volume;
    std::string reason;
    bool opened = false;
};
