// Standard output that fails is a failure of the program: every write and the
// final flush and close are checked, and the first error is kept.
#pragma once

namespace d88::tools {

// Puts /dev/null on any of descriptors 0 to 2 that is closed, so that no file
// the program opens takes the place of a standard stream. A closed standard
// output fails the program only once something is written to it, and then
// with EBADF.
void guardStandardDescriptors();
// Records a failed write to standard output: call with false and errno as
// the failed call left it.
void noteStdoutResult(bool ok);
// The errno of the first failed write, flush or close, 0 when none failed.
int stdoutError();
// Flushes standard output, writing what other streams would interleave in
// order; records a failure.
bool flushStdout();
// Flushes and closes standard output at the end of the program; returns the
// first error met on it, 0 when none.
int closeStdout();
// Ends a program's run: closes standard output and returns status, or,
// after "PROGRAM: write error: REASON" on stderr, failedStatus when a write
// to standard output failed.
int finishStdout(const char* program, int status, int failedStatus);

}  // namespace d88::tools
