// The output file writer: what it leaves when a step fails and when a signal
// ends the program in the middle of a write.
#include "support/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "support/directory_writer.h"
#include "test_support.h"

namespace {

using d88::tools::DirectoryWriter;
using d88::tools::installOutputSignalHandling;
using d88::tools::OutputFile;
using d88::tools::OutputStep;

TEST(OutputFile, ReplacesTheTargetOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = dir.write("OUT", Bytes(3, 'O'));
    {
        OutputFile file;
        ASSERT_TRUE(file.create(target));
        ASSERT_TRUE(file.write("new", 3));
        EXPECT_EQ(entries(dir.path()).size(), 2u) << "the temporary file lies beside the target";
        EXPECT_TRUE(bytesEqual(Bytes(3, 'O'), readFile(target)));
        // Left without a commit: the temporary file goes, the target stays.
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"OUT"});
    EXPECT_TRUE(bytesEqual(Bytes(3, 'O'), readFile(target)));

    OutputFile file;
    ASSERT_TRUE(file.create(target));
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(asText(readFile(target)), "new");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"OUT"});
}

TEST(OutputFile, ReasonNamesTheStepThatFailed) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0755), 0);
    struct Case {
        std::string target;
        OutputStep step;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("missing/OUT"), OutputStep::kCreate,
         "can't create a file in " + dir.file("missing") + ": " + std::strerror(ENOENT)},
        {dir.file("directory"), OutputStep::kTargetNotWritable, std::strerror(EISDIR)},
        // Too long a name for the file system: the temporary name is cut to
        // fit, and the rename says so.
        {dir.file(std::string(PATH_MAX, 'a')), OutputStep::kRename, std::strerror(ENAMETOOLONG)},
    };
    for (const Case& c : cases) {
        OutputFile file;
        const bool done = file.create(c.target) && file.write("x", 1) && file.commit();
        EXPECT_FALSE(done) << c.target;
        EXPECT_EQ(file.failedStep(), c.step) << c.target;
        EXPECT_EQ(file.reason(), c.reason) << c.target;
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"directory"}) << c.target;
    }
    // A name that uses all of NAME_MAX but for a few bytes is written: its
    // temporary name is shortened to fit.
    const std::string longName(NAME_MAX - 6, 'b');
    OutputFile file;
    EXPECT_TRUE(file.create(dir.file(longName)) && file.write("x", 1) && file.commit())
        << file.reason();
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"directory", longName}));
}

// A child writes half a file and is then hit by the signal: it must die of
// that signal, leaving the old target and no temporary file.
TEST(OutputFile, SignalsRemoveTheTemporaryFileAndEndTheProgram) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                             SIGVTALRM, SIGPROF, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
        TempDir dir;
        const std::string target = dir.write("PROG", Bytes(3, 'O'));
        const pid_t child = fork();
        if (child == 0) {
            installOutputSignalHandling();
            OutputFile file;
            if (!file.create(target) || !file.write("half", 4)) {
                _exit(125);
            }
            raise(signalNumber);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << signalNumber << " status " << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"PROG"}) << signalNumber;
        EXPECT_TRUE(bytesEqual(Bytes(3, 'O'), readFile(target))) << signalNumber;
    }
}

// The same for a file made in a directory held open, while the program's
// current directory is another: the temporary file goes from the directory
// it was made in.
TEST(OutputFile, SignalsRemoveTheTemporaryFileOfADirectoryHeldOpen) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    const std::string target = dir.write("out/PROG", Bytes(3, 'O'));
    const pid_t child = fork();
    if (child == 0) {
        installOutputSignalHandling();
        const int directory = open(dir.file("out").c_str(), O_PATH | O_DIRECTORY);
        OutputFile file;
        if (directory < 0 || !file.createIn(directory, "PROG", "out/PROG") ||
            !file.write("half", 4)) {
            _exit(125);
        }
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(entries(dir.file("out")), std::set<std::string>{"PROG"});
    EXPECT_TRUE(bytesEqual(Bytes(3, 'O'), readFile(target)));
}

// A disk may hold more directories than a process may have open: those the
// writer closed are opened again, name by name, when a file goes into them.
TEST(DirectoryWriter, ReopensDirectoriesItHadToClose) {
    TempDir dir;
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit lowered = {128, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    DirectoryWriter writer;
    ASSERT_TRUE(writer.open(dir.path(), "top"));
    constexpr int kDirectories = 300;
    std::vector<DirectoryWriter::Directory> inner;
    for (int i = 0; i < kDirectories; ++i) {
        bool made = false;
        const DirectoryWriter::Directory outer =
            writer.makeDirectory(DirectoryWriter::kRoot, "D" + std::to_string(i), &made);
        ASSERT_NE(outer, DirectoryWriter::kNone) << i << ": " << writer.reason();
        inner.push_back(writer.makeDirectory(outer, "IN", &made));
        ASSERT_NE(inner.back(), DirectoryWriter::kNone) << i << ": " << writer.reason();
        EXPECT_TRUE(made);
    }
    for (int i = 0; i < kDirectories; ++i) {
        OutputFile file;
        const std::string number = std::to_string(i);
        ASSERT_EQ(writer.create(inner[static_cast<std::size_t>(i)], "F", false, &file),
                  DirectoryWriter::Start::kOpen)
            << i << ": " << writer.reason();
        ASSERT_TRUE(file.write(number.data(), number.size()) && file.commit()) << file.reason();
    }
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(writer.shownPath(inner[7], "F"), "top/D7/IN/F");
    for (int i = 0; i < kDirectories; ++i) {
        EXPECT_EQ(asText(readFile(dir.file("D" + std::to_string(i) + "/IN/F"))), std::to_string(i));
    }
}

// A signal ignored before the program starts (nohup, a job in the
// background) stays ignored: the program goes on and writes its file.
TEST(OutputFile, SignalsIgnoredAtTheStartStayIgnored) {
    TempDir dir;
    const std::string target = dir.file("PROG");
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGINT, SIG_IGN);
        installOutputSignalHandling();
        OutputFile file;
        if (!file.create(target) || !file.write("half", 4)) {
            _exit(125);
        }
        raise(SIGINT);
        _exit(file.write("ok", 2) && file.commit() ? 0 : 124);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(asText(readFile(target)), "halfok");
}

// Until it is whole, only its owner may read the file; then it gets the
// mode a new file gets, or the replaced file's.
TEST(OutputFile, TheTemporaryFileIsPrivateUntilCommitted) {
    TempDir dir;
    const mode_t mask = umask(022);
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("NEW")) && file.write("x", 1));
    std::string temporary;
    for (const std::string& name : entries(dir.path())) {
        temporary = name;
    }
    struct stat status;
    ASSERT_EQ(stat(dir.file(temporary).c_str(), &status), 0) << temporary;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << temporary;
    ASSERT_TRUE(file.commit());
    ASSERT_EQ(stat(dir.file("NEW").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    umask(mask);
}

// What the user named is what is written: the file behind a link, a device
// or FIFO in place.
TEST(OutputFile, TargetsAreWhatTheUserNamed) {
    TempDir dir;
    const std::string real = dir.write("real", Bytes(3, 'O'));
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("made", dir.file("dangling").c_str()), 0);
    for (const char* name : {"link", "dangling"}) {
        OutputFile file;
        ASSERT_TRUE(file.create(dir.file(name)) && file.write("new", 3) && file.commit()) << name;
        struct stat status;
        ASSERT_EQ(lstat(dir.file(name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << name << " stays a link";
    }
    EXPECT_EQ(asText(readFile(real)), "new");
    EXPECT_EQ(asText(readFile(dir.file("made"))), "new");

    OutputFile null;
    EXPECT_TRUE(null.create("/dev/null") && null.write("x", 1) && null.commit()) << null.reason();
    struct stat status;
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));

    // A FIFO is written in place: what is read from it is the file's bytes.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        const Bytes got = readFile(dir.file("fifo"));
        _exit(asText(got) == "through" ? 0 : 1);
    }
    OutputFile fifo;
    EXPECT_TRUE(fifo.create(dir.file("fifo")) && fifo.write("through", 7) && fifo.commit());
    int readerStatus = 0;
    ASSERT_EQ(waitpid(reader, &readerStatus, 0), reader);
    EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0);
    EXPECT_EQ(entries(dir.path()),
              (std::set<std::string>{"real", "link", "dangling", "made", "fifo"}));
}

// Root replacing another user's file gives the new file that user's
// owner and group, as editors and install do.
TEST(OutputFile, RootKeepsTheOwnerOfAReplacedFile) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    TempDir dir;
    const std::string target = dir.write("OWNED", Bytes(3, 'O'));
    ASSERT_EQ(chown(target.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    OutputFile file;
    ASSERT_TRUE(file.create(target) && file.write("new", 3) && file.commit()) << file.reason();
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kUnprivilegedId);
    EXPECT_EQ(status.st_gid, kUnprivilegedId);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(asText(readFile(target)), "new");
}

}  // namespace
