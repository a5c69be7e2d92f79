// What the tests share besides the image builder: a temporary directory that
// cleans up after itself, and byte comparisons that show a hex dump.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "image_builder.h"

// Removed with everything in it when it goes, unless D88_KEEP_TEST_FILES is
// set, so that a failing end-to-end test can be rerun by hand.
// Whether this build runs under a sanitizer, which reserves far more
// address space than any memory limit a test sets leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }
    // Writes bytes to a file of this directory and returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::string root;
};

// The names in a directory.
std::set<std::string> entries(const std::string& dir);

// The whole file, or an empty result with ok false when it can't be read.
Bytes readFile(const std::string& path, bool* ok = nullptr);

// Compares byte for byte; on a mismatch it shows where, with a hex dump of
// wanted against got around the first difference.
::testing::AssertionResult bytesEqual(const Bytes& wanted, const Bytes& got);

std::string asText(const Bytes& bytes);

// Bytes of a fixed pseudo-random sequence: the same seed, the same bytes.
Bytes randomBytes(std::size_t size, unsigned seed);

struct RunResult {
    int status = -1;  // the exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::string command;  // how to rerun it by hand
};

// Runs program with args in workDir; its streams go to files elsewhere so
// that workDir holds only what the program made. inChild, when given, runs in
// the child just before the program starts (in workDir, streams in place), to
// change what the program starts with: limits, descriptors, user, umask.
RunResult runProgram(const char* program, const std::string& workDir,
                     const std::vector<std::string>& args,
                     const std::function<void()>& inChild = {});

// Root ignores file permissions, so a test of them runs its program as this
// unprivileged user (nobody) when the tests run as root.
constexpr int kUnprivilegedId = 65534;
bool runningAsRoot();
// In a child: becomes kUnprivilegedId when running as root, or exits 126.
void dropPrivileges();

// A program of the search path, "" when there is none of that name.
// Writes into dir the cpmtools "diskdefs" of the CP/M formats d88fs reads
// (x1turbo-2d, pc88-2d), which cpmtools looks for in its working directory.
void writeCpmDiskDefinitions(const TempDir& dir);
// The paths cpmls prints ("1:" then the names of user 1 in lower case), as
// d88fs lists them: upper case, "1:NAME" beyond user 0; sorted.
std::vector<std::string> cpmlsPaths(const std::string& out);

std::string onPath(const std::string& name);

// Where strace is found, for injecting read errors; empty when it is not.
std::string stracePath();
// strace's arguments for running command (a program and its arguments) with
// the failingRead-th read of path failing with EIO.
std::vector<std::string> withReadError(const std::string& path, int failingRead,
                                       const std::vector<std::string>& command);
