// Opening an image for one of the programs, and reporting what went wrong.
#include "image_input.h"

#include <d88/text.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standard_output.h"

namespace d88::tools {

void reportProblem(const char* program, const char* name, const std::string& reason) {
    flushStdout();
    std::fprintf(stderr, "%s: %s: %s\n", program, printableText(name).c_str(), reason.c_str());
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
    if (S_ISFIFO(status.st_mode)) {
        // A pipe given as /dev/stdin leads to no path of its own.
        char resolved[PATH_MAX];
        if (::realpath(path, resolved) == nullptr) {
            const std::string name = std::string(path) + " (a pipe)";
            reportProblem(program, name.c_str(), "images are read by position");
            if (reason != nullptr) {
                *reason = "a pipe: images are read by position";
            }
            return false;
        }
        return refuse("not a regular file or block device");
    }
    if (S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode)) {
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
