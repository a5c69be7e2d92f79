// Running a program's body, with running out of memory and a file-size
// limit reported.
#include "program.h"

#include <csignal>
#include <cstdio>
#include <new>

#include "exit_status.h"
#include "output_file.h"

namespace d88::tools {

int runProgramBody(const char* program, int (*body)(int, char**), int argc, char** argv) {
    // By default SIGXFSZ ends the program without a word; ignored, the write
    // past the limit fails with EFBIG and is reported as any other.
    ignoreSignal(SIGXFSZ);
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        removePendingOutput();
        std::fprintf(stderr, "%s: out of memory\n", program);
        return kExitFailed;
    }
}

}  // namespace d88::tools
