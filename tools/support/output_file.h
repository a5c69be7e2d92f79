// Output files that never destroy a user's file: each is written under a
// temporary name beside its target and renamed over it only once it is whole.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string>

namespace d88::tools {

// What creating a file asks of the process rather than of the file system:
// a writer of many files asks once and hands it to every file it creates.
struct CreationContext {
    long processId = 0;  // names the temporary files
    mode_t umask = 0;    // taken from a new file's mode
};
CreationContext currentCreationContext();

// The step at which writing an output file failed.
enum class OutputStep { kNone, kTargetNotWritable, kCreate, kWrite, kRename };

// One output file being written. A program writes one at a time: the signal
// handlers of installOutputSignalHandling remove the temporary file of the
// one in progress.
//
// The target is what the user named: a symbolic link is followed (the file
// it leads to is replaced and the link stays; a dangling link is created
// through), and an existing device, FIFO or socket is written directly, with
// no temporary file and no rename, as cp does. A directory is refused.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses a target that exists and that the user may not write, as
    // opening it for writing would; then creates the temporary file, which
    // only its owner may read until it is whole.
    bool create(const std::string& target);
    // Creates the temporary file for NAME in a directory held open, for
    // writing many files below one directory (DirectoryWriter): nothing
    // there is opened or followed, the rename replaces the entry itself.
    // The descriptor must stay open until commit or abandon; shownAs names
    // the target in reason().
    bool createIn(int directory, const std::string& name, const std::string& shownAs);
    // The same with the process asked beforehand and NAME looked at by the
    // caller just before (fstatat, links not followed): found is what stands
    // there, null when nothing does.
    bool createIn(int directory, const std::string& name, const std::string& shownAs,
                  const CreationContext& context, const struct stat* found);
    // Writes to standard output instead, directly, as to a device.
    bool openStandardOutput();
    bool write(const void* data, std::size_t length);
    // Closes the temporary file and renames it over the target. An existing
    // target's permission bits, and for root its owner and group, carry
    // over; a new file gets 0666 less the umask (the context's, for createIn).
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();

    // The temporary file while it is written, for reading it back before
    // commit; relative to the directory of createIn. Empty when there is none.
    const char* pendingPath() const { return temporaryPath; }

    OutputStep failedStep() const { return step; }
    int error() const { return errorNumber; }
    // "Permission denied", "can't create a file in DIR: REASON", "File too
    // large", "can't replace it: the directory is not writable (REASON)".
    std::string reason() const;

private:
    bool fail(OutputStep failed, int error);
    bool createTemporary(const std::string& path);

    // The file that is replaced: the target the user named, its links
    // followed; for createIn, the target as messages show it.
    std::string finalPath;
    // The directory that temporaryPath and targetName are relative to, and
    // the name renamed over.
    int directoryDescriptor = AT_FDCWD;
    std::string targetName;
    // Empty when no temporary file exists. A fixed buffer, not a string:
    // every file a program writes passes through here.
    char temporaryPath[PATH_MAX] = {};
    int descriptor = -1;
    bool direct = false;  // a device, FIFO or socket, written in place
    bool existed = false;
    CreationContext process;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    OutputStep step = OutputStep::kNone;
    int errorNumber = 0;
};

// Whether two paths name one file (device and inode, links followed); false
// when either can't be told.
bool sameFile(const char* first, const char* second);

// Makes every signal that would end the program and can be caught (INT,
// TERM, HUP, QUIT, ALRM, USR1, USR2, XCPU, VTALRM, PROF, PIPE, the real-time
// ones ...) remove the temporary file being written before it ends the
// program as it would have, and ignores SIGXFSZ, so that a file-size limit
// shows as a write error ("File too large"). A signal ignored when the
// program starts stays ignored. Faults (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS)
// are left to whatever reports them. SIGKILL can't be caught: a program
// killed by it may leave its .NAME.PID-K.tmp, whose name tells the process.
void installOutputSignalHandling();

// Removes the temporary file being written, if any: for a program that ends
// on an error that no destructor sees, such as running out of memory.
void removePendingOutput();

// Sets a signal to be ignored, as std::signal would, at less start-up cost.
void ignoreSignal(int signalNumber);

}  // namespace d88::tools
