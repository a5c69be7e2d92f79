// Opening an image for one of the programs, and the "PROGRAM: NAME: reason"
// messages that every program of the set writes on stderr.
#pragma once

#include <d88/d88_image.h>

#include <cstdint>
#include <string>

namespace d88::tools {

// Writes "program: name: reason" on stderr, after what stdout holds so far,
// so that the two stay in order when they go to one file.
void reportProblem(const char* program, const char* name, const std::string& reason);

// Opens path as an image and tells its size. Refuses, besides what the
// reader refuses, a character device (which has no end: /dev/urandom would
// seem to hold disks). False after reporting why, which *reason, when
// given, keeps too.
bool openImageFile(D88Image& image, const char* program, const char* path, std::int64_t* fileSize,
                   std::string* reason = nullptr);

// The reason a read of the image failed, in the words of the system.
std::string readErrorText(const D88Image& image);

}  // namespace d88::tools
