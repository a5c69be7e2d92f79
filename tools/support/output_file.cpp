// Output files written beside their target and renamed into place, with the
// signal handling that keeps a killed program from leaving one behind.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace d88::tools {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file in progress, for the signal handler, which may use
// nothing but these two. Both change only with the cleanup signals blocked.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndReraise(int signalNumber) {
    if (pendingSet != 0) {
        ::unlink(pendingPath);
    }
    // Ends the program with the same signal, so that the parent sees it.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

// Holds the cleanup signals back while the pending file and the file system
// disagree: between creating the temporary file and recording it, and between
// renaming it and forgetting it.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signalNumber : kCleanupSignals) {
            sigaddset(&blocked, signalNumber);
        }
        sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous;
};

void setPending(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length < sizeof pendingPath) {
        std::memcpy(pendingPath, path, length + 1);
        pendingSet = 1;
    }
}

// Writes DIR/.NAME.PID-ATTEMPT.tmp into dest, false when it does not fit.
// Put together by hand: a formatted print costs more than the rest of
// creating the file.
bool temporaryName(const std::string& target, std::size_t nameStart, long pid, int attempt,
                   char* dest, std::size_t capacity) {
    char* const end = dest + capacity - 1;
    char* out = dest;
    const auto append = [&](const char* text, std::size_t length) {
        if (static_cast<std::size_t>(end - out) < length) {
            return false;
        }
        std::memcpy(out, text, length);
        out += length;
        return true;
    };
    const auto appendNumber = [&](long number) {
        const std::to_chars_result written = std::to_chars(out, end, number);
        if (written.ec != std::errc()) {
            return false;
        }
        out = written.ptr;
        return true;
    };
    if (!append(target.data(), nameStart) || !append(".", 1) ||
        !append(target.data() + nameStart, target.size() - nameStart) || !append(".", 1) ||
        !appendNumber(pid) || !append("-", 1) || !appendNumber(attempt) || !append(".tmp", 4)) {
        return false;
    }
    *out = '\0';
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(OutputStep failed, int error) {
    step = failed;
    errorNumber = error != 0 ? error : EIO;
    abandon();
    return false;
}

bool OutputFile::create(const std::string& target) {
    abandon();
    targetPath = target;
    step = OutputStep::kNone;
    errorNumber = 0;
    // A rename replaces a file whatever its own permissions say; the user's
    // right to write the file decides instead, as it does for an open.
    struct stat existing;
    keepMode = ::stat(target.c_str(), &existing) == 0;
    if (keepMode) {
        mode = existing.st_mode & 07777;
        if (::access(target.c_str(), W_OK) != 0) {
            return fail(OutputStep::kTargetNotWritable, errno);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A name that exists already belongs to someone else: it is never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(target, nameStart, static_cast<long>(getpid()), attempt, temporaryPath,
                           sizeof temporaryPath)) {
            temporaryPath[0] = '\0';
            return fail(OutputStep::kCreate, ENAMETOOLONG);
        }
        CleanupSignalsBlocked blocked;
        const int opened = ::open(temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened >= 0) {
            descriptor = opened;
            setPending(temporaryPath);
            return true;
        }
        const int error = errno;
        temporaryPath[0] = '\0';
        if (error != EEXIST) {
            return fail(OutputStep::kCreate, error);
        }
    }
    return fail(OutputStep::kCreate, EEXIST);
}

bool OutputFile::write(const void* data, std::size_t length) {
    if (descriptor < 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(OutputStep::kWrite, errno);
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::commit() {
    if (descriptor < 0) {
        return false;
    }
    if (keepMode && ::fchmod(descriptor, mode) != 0) {
        return fail(OutputStep::kWrite, errno);
    }
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        return fail(OutputStep::kWrite, errno);
    }
    CleanupSignalsBlocked blocked;
    if (std::rename(temporaryPath, targetPath.c_str()) != 0) {
        return fail(OutputStep::kRename, errno);
    }
    pendingSet = 0;
    temporaryPath[0] = '\0';
    return true;
}

void OutputFile::abandon() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (temporaryPath[0] != '\0') {
        CleanupSignalsBlocked blocked;
        ::unlink(temporaryPath);
        pendingSet = 0;
        temporaryPath[0] = '\0';
    }
}

std::string OutputFile::reason() const {
    const std::string text = std::strerror(errorNumber);
    if (step != OutputStep::kCreate) {
        return text;
    }
    const std::string directory = directoryOf(targetPath);
    return "can't create a file in " +
           (directory == "." ? std::string("the current directory") : directory) + ": " + text;
}

void ignoreSignal(int signalNumber) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signalNumber, &ignore, nullptr);
}

void installOutputSignalHandling() {
    struct sigaction cleanup = {};
    cleanup.sa_handler = removePendingAndReraise;
    sigemptyset(&cleanup.sa_mask);
    for (int signalNumber : kCleanupSignals) {
        sigaddset(&cleanup.sa_mask, signalNumber);
    }
    for (int signalNumber : kCleanupSignals) {
        // A signal the caller's parent had ignored stays ignored, as a shell
        // leaves SIGINT ignored for a job in the background.
        struct sigaction current;
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &cleanup, nullptr);
        }
    }
    ignoreSignal(SIGXFSZ);
}

}  // namespace d88::tools
