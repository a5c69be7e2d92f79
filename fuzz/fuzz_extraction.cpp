// Runs vornask's whole extraction on the input as an image file, in a
// directory of its own, and checks what it leaves there.
#include <d88/d88_image.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extraction.h"
#include "fuzz_support.h"

namespace {

using d88::tools::extractAll;
using d88::tools::Extraction;
using d88::tools::ImageSource;
using d88::tools::kExtractions;
using d88::tools::kFirstSector;
using d88::tools::kLastSector;

// mkdtemp replaces the six X's in place, so this must be a writable array; afterwards it holds the
// real path that rmdir needs at exit.
char workDirectory[] = "/tmp/d88-fuzz-extraction-XXXXXX";

// The row names are relative, so the unlinks have to come before the chdir. Their results are
// ignored, but a leftover file makes rmdir fail.
void removeWorkDirectory() {
    for (const Extraction& row : kExtractions) {
        ::unlink(row.name);
    }
    check(chdir("/") == 0 && rmdir(workDirectory) == 0, "work directory removed");
}

// Runs its body once per process: later inputs extract into the same directory, over the files of
// the earlier ones.
void enterWorkDirectory() {
    static bool entered = false;
    if (entered) {
        return;
    }
    check(mkdtemp(workDirectory) != nullptr, "mkdtemp");
    check(chdir(workDirectory) == 0, "chdir");
    std::atexit(removeWorkDirectory);
    // The progress lines are the tool's business, not the fuzzer's.
    check(std::freopen("/dev/null", "w", stdout) != nullptr, "stdout to /dev/null");
    entered = true;
}

// The warnings go to /dev/null while the extraction runs; the fuzzer's own
// reports keep the real stderr.
int silenceStderr() {
    // Text still buffered belongs to the real stderr, so it is flushed before descriptor 2
    // changes.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    check(saved >= 0 && null >= 0 && dup2(null, 2) == 2, "stderr to /dev/null");
    ::close(null);
    return saved;
}

void restoreStderr(int saved) {
    // Pushes buffered warnings to /dev/null before descriptor 2 is the real stderr again.
    std::fflush(stderr);
    check(dup2(saved, 2) == 2, "stderr restored");
    ::close(saved);
}

void checkOutputFiles() {
    for (const Extraction& row : kExtractions) {
        struct stat status;
        check(stat(row.name, &status) == 0, "every output file exists");
        // A file may be shorter than its run, even empty, but not longer.
        check(S_ISREG(status.st_mode) && status.st_size <= row.length, "output within its run");
    }
    DIR* directory = opendir(".");
    check(directory != nullptr, "opendir");
    int entries = 0;
    while (const dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            ++entries;
        }
    }
    closedir(directory);
    check(entries == 5, "no temporary file left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    enterWorkDirectory();
    static d88::D88Image image;
    check(image.open(inputAsFile(input, size)), "open");
    // The result is ignored on purpose: an input without a disk is still extracted, and must still
    // leave every output file.
    image.selectDisk(0);
    image.setSectorRange(kFirstSector, kLastSector);
    const int saved = silenceStderr();
    const bool complete = extractAll(image, ImageSource{"input", image.getReadError()});
    // Comes before the checks below, so that their reports are seen.
    restoreStderr(saved);
    checkOutputFiles();
    check(!complete || image.getDiskCount() > 0, "complete only with a disk");
    return 0;
}
