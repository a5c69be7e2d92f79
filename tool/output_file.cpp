// Output files written beside their target and renamed into place, with the
// signal handling that keeps a killed program from leaving one behind.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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

void setPending(const std::string& path) {
    if (path.size() < sizeof pendingPath) {
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        pendingSet = 1;
    }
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
    const std::string stem = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + "." +
                             std::to_string(getpid()) + "-";
    // A name that exists already belongs to someone else: it is never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(attempt) + ".tmp";
        CleanupSignalsBlocked blocked;
        const int opened = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened >= 0) {
            descriptor = opened;
            temporaryPath = candidate;
            setPending(temporaryPath);
            return true;
        }
        if (errno != EEXIST) {
            return fail(OutputStep::kCreate, errno);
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
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        return fail(OutputStep::kRename, errno);
    }
    pendingSet = 0;
    temporaryPath.clear();
    return true;
}

void OutputFile::abandon() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        CleanupSignalsBlocked blocked;
        ::unlink(temporaryPath.c_str());
        pendingSet = 0;
        temporaryPath.clear();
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
    std::signal(SIGXFSZ, SIG_IGN);
}
