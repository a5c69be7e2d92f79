// Temporary directories and byte comparisons for the tests.
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

// Gives the tests their scratch directories, file and byte helpers, and a way to run a program and
// collect its exit status and output. runProgram forks, points the child's output streams at files
// in a directory of their own, and reads them back once the child has ended. Other helpers prepare
// such a run, for example with strace arguments that inject a read error, or tidy printed output
// for comparison.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/d88-test-XXXXXX";
    // mkdtemp writes the chosen name over the Xs in place, so root is taken from pattern only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "can't create a temporary directory from " << pattern;
    }
    root = pattern;
}

TempDir::~TempDir() {
    if (std::getenv("D88_KEEP_TEST_FILES") != nullptr) {
        return;
    }
    // The error_code form reports a failed removal without throwing, which inside a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = file(name);
    EXPECT_TRUE(writeFile(path, bytes)) << "can't write " << path;
    return path;
}

Bytes readFile(const std::string& path, bool* ok) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (ok != nullptr) {
        *ok = file != nullptr;
    }
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);
    return bytes;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes mt19937's output, so a seed gives the same bytes with every library.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {
std::string hexLine(const Bytes& bytes, std::size_t from) {
    std::ostringstream line;
    char cell[4];
    for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, " %02x", bytes[i]);
        line << cell;
    }
    return line.str();
}
}  // namespace

::testing::AssertionResult bytesEqual(const Bytes& wanted, const Bytes& got) {
    std::size_t first = 0;
    while (first < wanted.size() && first < got.size() && wanted[first] == got[first]) {
        ++first;
    }
    if (first == wanted.size() && first == got.size()) {
        return ::testing::AssertionSuccess();
    }
    // Rounds down to the start of a 16-byte row: a first difference at 37 shows the row at 32,
    // printed as 00000020. When one input is a prefix of the other, first is the shorter size.
    const std::size_t row = first / 16 * 16;
    char offset[32];
    std::snprintf(offset, sizeof offset, "%08zx", row);
    return ::testing::AssertionFailure()
           << "sizes " << wanted.size() << " wanted, " << got.size() << " got; first difference at "
           << first << "\n  wanted " << offset << ":" << hexLine(wanted, row) << "\n  got    "
           << offset << ":" << hexLine(got, row);
}

RunResult runProgram(const char* program, const std::string& workDir,
                     const std::vector<std::string>& args, const std::function<void()>& inChild) {
    TempDir streams;
    const std::string outPath = streams.file("stdout");
    const std::string errPath = streams.file("stderr");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workDir.c_str()) != 0) {
            // _exit leaves alone the stdio buffers and exit handlers copied from the parent, which
            // exit would flush and run a second time.
            _exit(127);
        }
        // Runs after the streams are open and the directory entered, so a hook that drops to
        // another user doesn't lose access to the private directory mkdtemp made.
        if (inChild) {
            inChild();
        }
        execv(program, argv.data());
        _exit(127);
    }
    RunResult run;
    run.command = "\n  rerun: cd " + workDir + " && " + program;
    for (const std::string& arg : args) {
        run.command += " '" + arg + "'";
    }
    run.command += "  (D88_KEEP_TEST_FILES=1 keeps the files)";
    int waitStatus = 0;
    // The status stays -1 when fork or waitpid fails or a signal ends the child. A 127 can come
    // from the setup or execv above as well as from the program.
    if (child > 0 && waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus)) {
        run.status = WEXITSTATUS(waitStatus);
    }
    // Has to be read before the return, when streams goes and may delete both files.
    run.out = asText(readFile(outPath));
    run.err = asText(readFile(errPath));
    return run;
}

bool runningAsRoot() { return geteuid() == 0; }

void dropPrivileges() {
    // Groups go first and the user last, since after setuid the process no longer has the right to
    // change its groups.
    if (runningAsRoot() && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                            setuid(kUnprivilegedId) != 0)) {
        _exit(126);
    }
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string stracePath() {
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Returns the arguments without strace itself, whose place stracePath finds. The trace goes to
// /dev/null, so stderr isn't mixed with it, and failingRead counts from 1.
std::vector<std::string> withReadError(const std::string& path, int failingRead,
                                       const std::vector<std::string>& command) {
    // LeakSanitizer can't run under ptrace; elsewhere the setting is unused.
    std::vector<std::string> args = {
        "-f", "-qq",
        "-o", "/dev/null",
        "-E", "ASAN_OPTIONS=detect_leaks=0",
        "-P", path,
        "-e", "trace=read,pread64",
        "-e", "inject=read,pread64:error=EIO:when=" + std::to_string(failingRead)};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// A program of the search path, "" when there is none of that name.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "";
    // The min turns a failed find into the end of the string, and end > start passes over empty
    // entries. For /bin:/usr/bin, start is 0, then 5, then 14, which ends the loop.
    for (std::size_t start = 0; start <= directories.size();) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

void writeCpmDiskDefinitions(const TempDir& dir) {
    const std::string definitions =
        "diskdef x1turbo-2d\n  seclen 256\n  tracks 80\n  sectrk 16\n  blocksize 2048\n"
        "  maxdir 64\n  skew 0\n  boottrk 4\n  os 2.2\nend\n\n"
        "diskdef pc88-2d\n  seclen 256\n  tracks 80\n  sectrk 16\n  blocksize 2048\n"
        "  maxdir 128\n  skew 0\n  boottrk 4\n  os 2.2\nend\n";
    dir.write("diskdefs", Bytes(definitions.begin(), definitions.end()));
}

std::vector<std::string> cpmlsPaths(const std::string& out) {
    std::vector<std::string> paths;
    std::string user = "0";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        // A line such as 1: sets the user for the names after it until the next such line; names
        // before the first belong to user 0. From 0:, foo.txt, 1:, bar.com the result is
        // 1:BAR.COM, FOO.TXT, as digits sort before letters.
        if (line.back() == ':') {
            user = line.substr(0, line.size() - 1);
            continue;
        }
        for (char& character : line) {
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        }
        paths.push_back(user == "0" ? line : user + ":" + line);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
