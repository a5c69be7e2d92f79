// The entry every program shares: its body run so that running out of
// memory or past a file-size limit ends it as a reported failure, not an
// abort or a silent kill.
#pragma once

namespace d88::tools {

// Runs body(argc, argv) and returns its status, with SIGXFSZ ignored first,
// so that a write past the file-size limit fails with "File too large"
// instead of ending the program. On std::bad_alloc the
// temporary file being written is removed, "PROGRAM: out of memory" goes to
// stderr and the status is 1.
int runProgramBody(const char* program, int (*body)(int, char**), int argc, char** argv);

}  // namespace d88::tools
