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

// "not a D88 image", and what the file looks like where that is cheap to
// tell ("not a D88 image (a gzip file)"), when the first disk header of the
// open image is no D88 header; "" when it is one, or when the file holds no
// disk header at all.
std::string notD88Reason(D88Image& image, std::int64_t fileSize);

// Opens path as openImageFile does, and then refuses, reporting
// notD88Reason, a file that is no D88 image.
bool openD88ImageFile(D88Image& image, const char* program, const char* path,
                      std::int64_t* fileSize, std::string* reason = nullptr);

// Why the open image has no disk number disk: "no disk 5 (the image holds
// 1 disk)".
std::string noDiskText(const D88Image& image, std::int32_t disk);

// The reason a read of the image failed, in the words of the system.
std::string readErrorText(const D88Image& image);

}  // namespace d88::tools
