// Writing many files below one directory: the directory is held open, and
// everything below it is looked up, made and renamed relative to its
// parent's descriptor, so that nothing lands outside it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "output_file.h"

namespace d88::tools {

// The directory a program writes into and the directories it makes below
// it. No path below the directory is ever handed to the kernel to walk: a
// name is looked at with fstatat (links not followed) before anything is
// done with it, a directory is opened with O_NOFOLLOW, a file goes through
// OutputFile::createIn. So a symbolic link planted below the directory is
// refused, never followed, and a FIFO or device is refused before anything
// could open it and wait.
class DirectoryWriter {
public:
    // A directory made or found by makeDirectory; kRoot is the one opened.
    using Directory = std::int32_t;
    static constexpr Directory kRoot = 0;
    static constexpr Directory kNone = -1;

    enum class Start { kOpen, kKept, kFailed };

    DirectoryWriter() = default;
    ~DirectoryWriter();
    DirectoryWriter(const DirectoryWriter&) = delete;
    DirectoryWriter& operator=(const DirectoryWriter&) = delete;

    // Opens the directory the user named, its links followed as any path the
    // user gives; messages show the names below it as shownAs/NAME, or NAME
    // when shownAs is empty. False with errno set when it can't be opened.
    // The umask and process ID are asked here, once for every file below.
    bool open(const std::string& path, const std::string& shownAs);

    // A file the writer must never replace, such as the image being read,
    // whatever name it has below the directory; refusal is the reason given.
    void protect(const struct stat& file, const std::string& refusal);

    // The name of an entry as messages show it: "out/SUB/NAME".
    std::string shownPath(Directory directory, const std::string& name) const;

    // The directory NAME in parent, made when it is not there; made tells
    // whether it was. kNone when it can't be had (reason() says why): a
    // symbolic link or anything else that is no directory stands there.
    Directory makeDirectory(Directory parent, const std::string& name, bool* made);

    // Starts out on a file NAME in directory: refuses a symbolic link there,
    // anything that is no regular file and the protected file; with
    // keepExisting leaves whatever exists alone (kKept). On kOpen the caller
    // writes and commits out before the next call to this writer, which
    // may close the directory it used.
    Start create(Directory directory, const std::string& name, bool keepExisting, OutputFile* out);

    // Sets the modification time of NAME in directory, not through a link.
    bool setTime(Directory directory, const std::string& name, std::time_t when);

    // Why the last call failed, kept a file, or refused one.
    const std::string& reason() const { return why; }

private:
    struct Node {
        Directory parent;
        std::string name;
        std::string shown;
        int descriptor;
    };

    int descriptorOf(Directory directory);
    void closeCached();
    bool failWith(const std::string& text);

    std::vector<Node> nodes;
    // How many descriptors below the root are open: a disk may hold more
    // directories than a process may have open, so they are closed when
    // there are too many and opened again, name by name, when needed.
    std::int32_t openBelowRoot = 0;
    // Asked once, when the directory is opened, rather than at every file.
    CreationContext process;
    bool protecting = false;
    dev_t protectedDevice = 0;
    ino_t protectedInode = 0;
    std::string protectedRefusal;
    std::string why;
};

}  // namespace d88::tools
