// vornask: copies the program and the music data, five fixed runs of 256-byte
// sectors, off the first disk of a D88 image into files of the current directory.
#include <d88/d88_image.h>

#include <csignal>
#include <cstdio>

#include "extraction.h"
#include "support/output_file.h"
#include "support/program.h"
#include "support/standard_output.h"

namespace d88::tools {
namespace {

constexpr int kExitComplete = 0;
constexpr int kExitUsage = 1;
constexpr int kExitIncomplete = 2;

constexpr char kUsageMessage[] = "Usage: vornask [d88file]\n";
// "The file can't be opened." in Shift-JIS, as bytes, so that no editor or
// compiler re-encodes it; the full stop is ASCII.
constexpr char kOpenFailureMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
static_assert(sizeof kOpenFailureMessage - 1 == 30, "the message is 30 bytes");

// Lives from start-up to exit, and closes the image file when destroyed there.
D88Image image;

// Everything a run does, from the checks of the standard streams to the
// exit status.
int runProgram(int argc, char** argv) {
    guardStandardDescriptors();
    installOutputSignalHandling();
    // A reader of the progress lines that goes away must not stop the
    // extraction half-way: the failed write is reported instead.
    ignoreSignal(SIGPIPE);
    if (argc != 2) {
        std::fputs(kUsageMessage, stderr);
        return kExitUsage;
    }
    if (!image.open(argv[1])) {
        std::fwrite(kOpenFailureMessage, 1, sizeof kOpenFailureMessage - 1, stderr);
        return kExitUsage;
    }
    // A failed selection leaves no track present, so every run reports itself
    // as incomplete. A read error in the scan or the selection leaves the disk
    // unknown, and every run reports that instead.
    ImageSource source{argv[1], image.getReadError()};
    image.selectDisk(0);
    if (source.earlierError == 0) {
        source.earlierError = image.getReadError();
    }
    image.setSectorRange(kFirstSector, kLastSector);
    const bool complete = extractAll(image, source);
    return finishStdout("vornask", complete ? kExitComplete : kExitIncomplete, kExitIncomplete);
}

}  // namespace
}  // namespace d88::tools

int main(int argc, char** argv) {
    return d88::tools::runProgramBody("vornask", d88::tools::runProgram, argc, argv);
}
