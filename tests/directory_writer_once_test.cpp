// What a writer of many files asks of the process once, when its directory
// is opened, rather than at every file it creates.
#include <sys/stat.h>

#include "support/directory_writer.h"
#include "test_support.h"

namespace {

using d88::tools::DirectoryWriter;
using d88::tools::OutputFile;

// A new file's mode comes from the umask the directory was opened under: the
// program never changes its umask between files, so it is asked once.
TEST(DirectoryWriterOnce, NewFilesTakeTheUmaskOfTheOpening) {
    struct Case {
        mode_t atOpen;
        mode_t atCreate;
        mode_t mode;
    };
    const Case cases[] = {{022, 077, 0644}, {077, 022, 0600}, {027, 027, 0640}};
    const mode_t before = umask(022);
    for (const Case& c : cases) {
        TempDir dir;
        umask(c.atOpen);
        DirectoryWriter writer;
        ASSERT_TRUE(writer.open(dir.path(), ""));
        umask(c.atCreate);
        OutputFile file;
        ASSERT_EQ(writer.create(DirectoryWriter::kRoot, "NEW", false, &file),
                  DirectoryWriter::Start::kOpen)
            << writer.reason();
        ASSERT_TRUE(file.write("x", 1) && file.commit()) << file.reason();
        struct stat status;
        ASSERT_EQ(stat(dir.file("NEW").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode) << std::oct << c.atOpen << " then " << c.atCreate;
    }
    umask(before);
}

}  // namespace
