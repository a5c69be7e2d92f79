// Output files written beside their target and renamed into place, with the
// signal handling that keeps a killed program from leaving one behind.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace d88::tools {

namespace {

// Signals whose default action ends the program and that a program may
// catch, but for the faults, which mean a bug and are left to whatever
// reports them. SIGXFSZ is ignored instead, so that a size limit shows as
// a write error.
constexpr int kCleanupSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1,
    SIGUSR2,   SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// The signals of kCleanupSignals and the real-time ones, whose default
// action ends the program too. Filled once, by installOutputSignalHandling.
sigset_t cleanupSet;

// The temporary file in progress, for the signal handler, which may use
// nothing but these three: its path, relative to a directory held open when
// it was made by createIn. They are set only with the cleanup signals blocked.
char pendingPath[4096];
int pendingDirectory = AT_FDCWD;
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndReraise(int signalNumber) {
    if (pendingSet != 0) {
        ::unlinkat(pendingDirectory, pendingPath, 0);
    }
    // Ends the program with the same signal, so that the parent sees it.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

// Holds the cleanup signals back while the pending file and the file system
// disagree: between creating the temporary file and recording it, and while
// it is removed.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() { sigprocmask(SIG_BLOCK, &cleanupSet, &previous); }
    ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous;
};

void setPending(int directory, const char* path) {
    const std::size_t length = std::strlen(path);
    if (length < sizeof pendingPath) {
        std::memcpy(pendingPath, path, length + 1);
        pendingDirectory = directory;
        pendingSet = 1;
    }
}

std::size_t decimalDigits(long number) {
    std::size_t digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// Writes DIR/.NAME.PID-ATTEMPT.tmp into dest, false when it does not fit.
// The part taken from NAME is shortened so that the file name stays within
// NAME_MAX, as a target's own name may use all of it. Put together by hand:
// a formatted print costs more than the rest of creating the file.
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
    const std::size_t added = std::strlen("..-.tmp") + decimalDigits(pid) + decimalDigits(attempt);
    const std::size_t nameLength =
        std::min(target.size() - nameStart, NAME_MAX > added ? NAME_MAX - added : 0);
    if (!append(target.data(), nameStart) || !append(".", 1) ||
        !append(target.data() + nameStart, nameLength) || !append(".", 1) || !appendNumber(pid) ||
        !append("-", 1) || !appendNumber(attempt) || !append(".tmp", 4)) {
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

// The file a path leads to, its symbolic links followed as an open follows
// them, also when the last one dangles: that is the file to replace.
std::string followLinks(const std::string& target) {
    // As many links as the system follows in one path.
    constexpr int kMaxLinks = 40;
    std::string path = target;
    for (int link = 0; link < kMaxLinks; ++link) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        char destination[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), destination, sizeof destination - 1);
        if (length < 0) {
            return path;
        }
        destination[length] = '\0';
        const std::size_t slash = path.rfind('/');
        path = destination[0] == '/' || slash == std::string::npos
                   ? std::string(destination)
                   : path.substr(0, slash + 1) + destination;
    }
    return path;
}

}  // namespace

CreationContext currentCreationContext() {
    CreationContext context;
    context.processId = static_cast<long>(getpid());
    context.umask = ::umask(0);
    ::umask(context.umask);
    return context;
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(OutputStep failed, int error) {
    step = failed;
    errorNumber = error != 0 ? error : EIO;
    abandon();
    return false;
}

bool OutputFile::create(const std::string& target) {
    abandon();
    finalPath = target;
    directoryDescriptor = AT_FDCWD;
    process = currentCreationContext();
    step = OutputStep::kNone;
    errorNumber = 0;
    direct = false;
    struct stat existing;
    existed = ::stat(target.c_str(), &existing) == 0;
    if (!existed) {
        if (errno == ELOOP) {
            return fail(OutputStep::kTargetNotWritable, ELOOP);
        }
        // A dangling link is created through, as an open would.
        finalPath = followLinks(target);
        return createTemporary(finalPath);
    }
    if (S_ISDIR(existing.st_mode)) {
        return fail(OutputStep::kTargetNotWritable, EISDIR);
    }
    // A rename replaces a file whatever its own permissions say; the user's
    // right to write the file decides instead, as it does for an open.
    if (::access(target.c_str(), W_OK) != 0) {
        return fail(OutputStep::kTargetNotWritable, errno);
    }
    mode = existing.st_mode & 07777;
    owner = existing.st_uid;
    group = existing.st_gid;
    if (!S_ISREG(existing.st_mode)) {
        // A device, FIFO or socket is no file to replace: /dev/null stays
        // itself, and /dev/stdout is the pipe it stands for.
        direct = true;
        descriptor = ::openat(AT_FDCWD, target.c_str(), O_WRONLY | O_CLOEXEC);
        return descriptor >= 0 || fail(OutputStep::kCreate, errno);
    }
    // The file a link leads to is replaced, and the link stays a link.
    struct stat link;
    char resolved[PATH_MAX];
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::realpath(target.c_str(), resolved) != nullptr) {
        finalPath = resolved;
    }
    return createTemporary(finalPath);
}

bool OutputFile::createIn(int directory, const std::string& name, const std::string& shownAs) {
    struct stat existing;
    const bool found = ::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    return createIn(directory, name, shownAs, currentCreationContext(),
                    found ? &existing : nullptr);
}

bool OutputFile::createIn(int directory, const std::string& name, const std::string& shownAs,
                          const CreationContext& context, const struct stat* found) {
    abandon();
    finalPath = shownAs;
    directoryDescriptor = directory;
    process = context;
    step = OutputStep::kNone;
    errorNumber = 0;
    direct = false;
    // Only a regular file is looked into: a link, FIFO or device there is
    // an entry that the rename replaces, never a file to open.
    existed = found != nullptr && S_ISREG(found->st_mode);
    if (existed) {
        if (::faccessat(directory, name.c_str(), W_OK, 0) != 0) {
            return fail(OutputStep::kTargetNotWritable, errno);
        }
        mode = found->st_mode & 07777;
        owner = found->st_uid;
        group = found->st_gid;
    }
    return createTemporary(name);
}

bool OutputFile::openStandardOutput() {
    abandon();
    finalPath = "standard output";
    step = OutputStep::kNone;
    errorNumber = 0;
    existed = true;
    direct = true;
    descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return descriptor >= 0 || fail(OutputStep::kCreate, errno);
}

bool OutputFile::createTemporary(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    targetName = path;
    // A name that exists already belongs to someone else: it is never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(path, nameStart, process.processId, attempt, temporaryPath,
                           sizeof temporaryPath)) {
            temporaryPath[0] = '\0';
            return fail(OutputStep::kCreate, ENAMETOOLONG);
        }
        CleanupSignalsBlocked blocked;
        // Only its owner reads it until it is whole and has its final mode.
        const int opened = ::openat(directoryDescriptor, temporaryPath,
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (opened >= 0) {
            descriptor = opened;
            setPending(directoryDescriptor, temporaryPath);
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
    if (!direct) {
        // Root replacing another's file gives it back to its owner, as an
        // editor does; anyone else may give it no other owner, and keeps
        // it (EPERM). The change of owner clears set-ID bits, so the mode
        // follows it.
        struct stat made;
        if (existed && ::fstat(descriptor, &made) == 0 &&
            (made.st_uid != owner || made.st_gid != group) &&
            ::fchown(descriptor, owner, group) != 0 && errno != EPERM) {
            return fail(OutputStep::kWrite, errno);
        }
        const mode_t finalMode = existed ? mode : (0666 & ~process.umask);
        if (::fchmod(descriptor, finalMode) != 0) {
            return fail(OutputStep::kWrite, errno);
        }
    }
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        return fail(OutputStep::kWrite, errno);
    }
    if (direct) {
        return true;
    }
    // No signal is held back here: one that comes after the rename and
    // before the file is forgotten removes a name that is gone, which
    // carries this process's ID and which nothing else makes.
    if (::renameat(directoryDescriptor, temporaryPath, directoryDescriptor, targetName.c_str()) !=
        0) {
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
        ::unlinkat(directoryDescriptor, temporaryPath, 0);
        pendingSet = 0;
        temporaryPath[0] = '\0';
    }
}

std::string OutputFile::reason() const {
    const std::string text = std::strerror(errorNumber);
    if (step != OutputStep::kCreate || direct) {
        return text;
    }
    // The file is there and may be written, but nothing can be put beside it.
    if (existed && (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS)) {
        return "can't replace it: the directory is not writable (" + text + ")";
    }
    const std::string directory = directoryOf(finalPath);
    return "can't create a file in " +
           (directory == "." ? std::string("the current directory") : directory) + ": " + text;
}

bool sameFile(const char* first, const char* second) {
    struct stat a;
    struct stat b;
    return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void removePendingOutput() {
    CleanupSignalsBlocked blocked;
    if (pendingSet != 0) {
        ::unlinkat(pendingDirectory, pendingPath, 0);
        pendingSet = 0;
    }
}

void ignoreSignal(int signalNumber) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signalNumber, &ignore, nullptr);
}

void installOutputSignalHandling() {
    const int firstRealTime = SIGRTMIN;
    const int lastRealTime = SIGRTMAX;
    sigemptyset(&cleanupSet);
    for (int signalNumber : kCleanupSignals) {
        sigaddset(&cleanupSet, signalNumber);
    }
    for (int signalNumber = firstRealTime; signalNumber <= lastRealTime; ++signalNumber) {
        sigaddset(&cleanupSet, signalNumber);
    }
    struct sigaction cleanup = {};
    cleanup.sa_handler = removePendingAndReraise;
    cleanup.sa_mask = cleanupSet;
    // Held back until every handler is in place, so that none arrives at
    // one set for a moment over an ignored signal.
    CleanupSignalsBlocked blocked;
    // One call sets the handler and tells the one before: a signal the
    // caller's parent had ignored is put back to ignored, as a shell leaves
    // SIGINT ignored for a job in the background.
    const auto install = [&cleanup](int signalNumber) {
        struct sigaction previous;
        if (sigaction(signalNumber, &cleanup, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signalNumber, &previous, nullptr);
        }
    };
    for (int signalNumber : kCleanupSignals) {
        install(signalNumber);
    }
    for (int signalNumber = firstRealTime; signalNumber <= lastRealTime; ++signalNumber) {
        install(signalNumber);
    }
    ignoreSignal(SIGXFSZ);
}

}  // namespace d88::tools
