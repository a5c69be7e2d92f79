// The first error met on standard output.
#include "standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace d88::tools {

namespace {
int firstError = 0;
// Standard output was closed when the program started. It is then
// /dev/full, so that a write to it fails, and only a write: a program with
// nothing to print does not fail for want of a place to print it, as with
// gnulib's close_stdout.
bool stdoutWasClosed = false;
}  // namespace

void guardStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        if (descriptor == 1) {
            stdoutWasClosed = true;
        }
        // The lowest free descriptor is this one, since those below are open.
        ::open(descriptor == 1 ? "/dev/full" : "/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    }
}

void noteStdoutResult(bool ok) {
    if (!ok && firstError == 0) {
        firstError = stdoutWasClosed ? EBADF : errno != 0 ? errno : EIO;
    }
}

int stdoutError() { return firstError; }

bool flushStdout() {
    const bool ok = std::fflush(stdout) == 0;
    noteStdoutResult(ok);
    return ok;
}

int closeStdout() {
    flushStdout();
    noteStdoutResult(std::fclose(stdout) == 0);
    return firstError;
}

int finishStdout(const char* program, int status, int failedStatus) {
    if (const int error = closeStdout(); error != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
        return failedStatus;
    }
    return status;
}

}  // namespace d88::tools
