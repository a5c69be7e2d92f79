// Output files that never destroy a user's file: each is written under a
// temporary name beside its target and renamed over it only once it is whole.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string>

namespace d88::tools {

// The step at which writing an output file failed.
enum class OutputStep { kNone, kTargetNotWritable, kCreate, kWrite, kRename };

// One output file being written. A program writes one at a time: the signal
// handlers of installOutputSignalHandling remove the temporary file of the
// one in progress.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses a target that exists and that the user may not write, as
    // opening it for writing would; then creates the temporary file.
    bool create(const std::string& target);
    bool write(const void* data, std::size_t length);
    // Closes the temporary file and renames it over the target. An existing
    // target's permission bits carry over; a new file gets 0666 less the umask.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();

    OutputStep failedStep() const { return step; }
    int error() const { return errorNumber; }
    // "Permission denied", "can't create a file in DIR: REASON", "File too large".
    std::string reason() const;

private:
    bool fail(OutputStep failed, int error);

    std::string targetPath;
    // Empty when no temporary file exists. A fixed buffer, not a string:
    // every file a program writes passes through here.
    char temporaryPath[PATH_MAX] = {};
    int descriptor = -1;
    bool keepMode = false;
    mode_t mode = 0;
    OutputStep step = OutputStep::kNone;
    int errorNumber = 0;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file being written
// before they end the program as they would have, and ignores SIGXFSZ, so
// that a file-size limit shows as a write error ("File too large").
void installOutputSignalHandling();

// Sets a signal to be ignored, as std::signal would, at less start-up cost.
void ignoreSignal(int signalNumber);

}  // namespace d88::tools
