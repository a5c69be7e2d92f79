// Opening an image for one of the programs, and reporting what went wrong.
#include "image_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "standard_output.h"

namespace d88::tools {

void reportProblem(const char* program, const char* name, const std::string& reason) {
    flushStdout();
    std::fprintf(stderr, "%s: %s: %s\n", program, name, reason.c_str());
}

bool openImageFile(D88Image& image, const char* program, const char* path, std::int64_t* fileSize,
                   std::string* reason) {
    auto refuse = [&](const std::string& why) {
        reportProblem(program, path, why);
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    struct stat status;
    if (stat(path, &status) != 0) {
        return refuse(std::strerror(errno));
    }
    if (S_ISCHR(status.st_mode)) {
        return refuse("not a regular file or block device");
    }
    errno = 0;
    if (!image.open(path)) {
        return refuse(errno != 0 ? std::strerror(errno) : "can't be opened");
    }
    *fileSize = image.getFileSize();
    if (image.hadReadError() || *fileSize < 0) {
        return refuse(image.hadReadError() ? readErrorText(image) : "no size");
    }
    return true;
}

std::string readErrorText(const D88Image& image) {
    return std::strerror(image.getReadError() != 0 ? image.getReadError() : EIO);
}

}  // namespace d88::tools
