// The directory a program writes many files into, held open with every
// directory made below it, each reached from its parent's descriptor.
#include "directory_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace d88::tools {

namespace {

// O_PATH: a directory that may be written but not listed can still be held.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Well below the 1024 a process may usually have open.
constexpr std::int32_t kMostOpenDirectories = 64;

constexpr char kSymbolicLink[] = "is a symbolic link; not followed";

// DIR/NAME with one slash between, however many DIR ends with.
std::string joinedPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// "out//" as "out/", "/" as it is: the slashes a user typed after a
// directory are not in the names below it.
std::string withoutTrailingSlashes(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    return path.substr(0, end);
}

}  // namespace

DirectoryWriter::~DirectoryWriter() {
    for (const Node& node : nodes) {
        if (node.descriptor >= 0) {
            ::close(node.descriptor);
        }
    }
}

bool DirectoryWriter::open(const std::string& path, const std::string& shownAs) {
    const int descriptor = ::openat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    nodes.push_back({kNone, path, withoutTrailingSlashes(shownAs), descriptor});
    process = currentCreationContext();
    return true;
}

void DirectoryWriter::protect(const struct stat& file, const std::string& refusal) {
    protecting = true;
    protectedDevice = file.st_dev;
    protectedInode = file.st_ino;
    protectedRefusal = refusal;
}

std::string DirectoryWriter::shownPath(Directory directory, const std::string& name) const {
    return joinedPath(nodes[static_cast<std::size_t>(directory)].shown, name);
}

bool DirectoryWriter::failWith(const std::string& text) {
    why = text;
    return false;
}

void DirectoryWriter::closeCached() {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (nodes[i].descriptor >= 0) {
            ::close(nodes[i].descriptor);
            nodes[i].descriptor = -1;
        }
    }
    openBelowRoot = 0;
}

// Opens a closed directory again from its nearest open ancestor, each name
// on the way with O_NOFOLLOW, keeping only the last one open.
int DirectoryWriter::descriptorOf(Directory directory) {
    Node& wanted = nodes[static_cast<std::size_t>(directory)];
    if (wanted.descriptor >= 0) {
        return wanted.descriptor;
    }
    if (openBelowRoot >= kMostOpenDirectories) {
        closeCached();
    }
    std::vector<Directory> chain;
    Directory at = directory;
    for (; nodes[static_cast<std::size_t>(at)].descriptor < 0;
         at = nodes[static_cast<std::size_t>(at)].parent) {
        chain.push_back(at);
    }
    int descriptor = nodes[static_cast<std::size_t>(at)].descriptor;
    bool owned = false;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        const int next = ::openat(descriptor, nodes[static_cast<std::size_t>(*step)].name.c_str(),
                                  kDirectoryFlags);
        const int error = errno;
        if (owned) {
            ::close(descriptor);
        }
        if (next < 0) {
            why = std::strerror(error);
            return -1;
        }
        descriptor = next;
        owned = true;
    }
    wanted.descriptor = descriptor;
    ++openBelowRoot;
    return descriptor;
}

DirectoryWriter::Directory DirectoryWriter::makeDirectory(Directory parent, const std::string& name,
                                                          bool* made) {
    *made = false;
    if (openBelowRoot >= kMostOpenDirectories) {
        closeCached();
    }
    const int parentDescriptor = descriptorOf(parent);
    if (parentDescriptor < 0) {
        return kNone;
    }
    struct stat status;
    if (::fstatat(parentDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            failWith(kSymbolicLink);
            return kNone;
        }
        if (!S_ISDIR(status.st_mode)) {
            failWith("exists and is no directory");
            return kNone;
        }
    } else if (errno != ENOENT) {
        failWith(std::strerror(errno));
        return kNone;
    } else if (::mkdirat(parentDescriptor, name.c_str(), 0777) == 0) {
        *made = true;
    } else if (errno != EEXIST) {
        failWith(std::strerror(errno));
        return kNone;
    }
    // What was looked at may have been swapped for a link since: the open
    // refuses to follow one.
    const int descriptor = ::openat(parentDescriptor, name.c_str(), kDirectoryFlags);
    if (descriptor < 0) {
        failWith(errno == ELOOP     ? kSymbolicLink
                 : errno == ENOTDIR ? "exists and is no directory"
                                    : std::strerror(errno));
        return kNone;
    }
    nodes.push_back({parent, name, shownPath(parent, name), descriptor});
    ++openBelowRoot;
    return static_cast<Directory>(nodes.size() - 1);
}

DirectoryWriter::Start DirectoryWriter::create(Directory directory, const std::string& name,
                                               bool keepExisting, OutputFile* out) {
    const int descriptor = descriptorOf(directory);
    if (descriptor < 0) {
        return Start::kFailed;
    }
    // Looked at, never opened: opening a FIFO would wait for a writer, and
    // a device would be written into.
    struct stat status;
    const bool found = ::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (found) {
        if (keepExisting) {
            why = "exists; kept";
            return Start::kKept;
        }
        if (S_ISLNK(status.st_mode)) {
            failWith(kSymbolicLink);
            return Start::kFailed;
        }
        if (S_ISDIR(status.st_mode)) {
            failWith(std::strerror(EISDIR));
            return Start::kFailed;
        }
        if (!S_ISREG(status.st_mode)) {
            failWith("not a regular file; not replaced");
            return Start::kFailed;
        }
        if (protecting && status.st_dev == protectedDevice && status.st_ino == protectedInode) {
            failWith(protectedRefusal);
            return Start::kFailed;
        }
    } else if (errno != ENOENT) {
        failWith(std::strerror(errno));
        return Start::kFailed;
    }
    if (!out->createIn(descriptor, name, shownPath(directory, name), process,
                       found ? &status : nullptr)) {
        failWith(out->reason());
        return Start::kFailed;
    }
    return Start::kOpen;
}

bool DirectoryWriter::setTime(Directory directory, const std::string& name, std::time_t when) {
    const int descriptor = descriptorOf(directory);
    if (descriptor < 0) {
        return false;
    }
    const timespec stamps[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::utimensat(descriptor, name.c_str(), stamps, AT_SYMLINK_NOFOLLOW) != 0) {
        return failWith(std::strerror(errno));
    }
    return true;
}

}  // namespace d88::tools
