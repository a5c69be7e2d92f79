// Runs the real d88fs mkfs, put, rm and mv on F-BASIC images: what is put
// lists and gets back as the disk holds it, check and d88ls --check find
// nothing new, and every refusal leaves the image byte-identical.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Runs d88fs as a separate program in a temporary directory and judges it by exit status, output
// and the bytes of the image. One test puts five files on a fresh F-BASIC disk, reads each back
// through ls, cat and get, then renames one and removes another. The other fills a disk until one
// large file no longer fits and goes through commands that must be refused. The image file carries
// the state from one command to the next, so the steps within a test depend on their order.
class D88fsFBasicWriteTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }

    // A blank disk as mkfs writes it.
    std::string blankImage(const std::string& name) {
        const RunResult made = run({"mkfs", "--fs", "f-basic", name});
        // An ASSERT cannot stand in a function that returns a value, so a failed mkfs is recorded
        // here and the test runs on with the path.
        EXPECT_EQ(made.status, 0) << made.command << "\n" << made.err;
        return dir.file(name);
    }

    TempDir dir;
};

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Rounds up to whole 256-byte units filled with zeros, and never to none: 300 bytes become 512,
// 256 stay 256, and an empty file becomes 256.
Bytes padded(Bytes bytes) {
    bytes.resize(std::max<std::size_t>(1, (bytes.size() + 255) / 256) * 256, 0);
    return bytes;
}

TEST_F(D88fsFBasicWriteTest, WhatIsPutListsAndGetsBackAsTheDiskHoldsIt) {
    const std::string image = blankImage("disk.d88");
    // Taken before the first put as the baseline: whatever d88ls --check reports on an empty disk
    // is not held against the later steps.
    const RunResult blankCheck = runProgram(D88LS_PATH, dir.path(), {"--check", image});
    const Bytes program = randomBytes(300, 1);
    const Bytes code = {0x3E, 0x41, 0xC9};
    // The code bytes as the disk holds them: 00, the length 0003 and the load address 6000, high
    // byte first, then the three bytes, then FF 00 00 and the exec address 6002. That is 5 + 3 + 5
    // = 13 bytes, the size ls must show.
    const Bytes frame = {0x00, 0x00, 0x03, 0x60, 0x00, 0x3E, 0x41,
                         0xC9, 0xFF, 0x00, 0x00, 0x60, 0x02};
    dir.write("prog.bas", program);
    dir.write("notes.txt", {'1', '0', ' ', 'E', 'N', 'D', '\r', '\n'});
    dir.write("code", code);
    dir.write("own.bin", frame);
    dir.write("DATA", {});
    struct Case {
        std::vector<std::string> put;
        const char* name;
        const char* listed;  // the ls line
        Bytes got;
    };
    // Expected sizes follow from the stored form: the 8 bytes of text gain a closing 0x1A and list
    // as 9, while own.bin already carries its frame and must not get a second one.
    const Case kCases[] = {
        {{dir.file("prog.bas")}, "prog.bas", "bas         512  prog.bas", padded(program)},
        {{"--ascii", "--as", "NOTES", dir.file("notes.txt")},
         "NOTES",
         "dat           9  NOTES",
         {'1', '0', ' ', 'E', 'N', 'D', '\r', '\n', 0x1A}},
        {{"--type", "bin", "--load", "0x6000", "--exec", "0x6002", "--as", "CODE",
          dir.file("code")},
         "CODE",
         "bin          13  CODE",
         frame},
        {{dir.file("own.bin")}, "own.bin", "bin          13  own.bin", frame},
        {{dir.file("DATA")}, "DATA", "dat         256  DATA", Bytes(256, 0)},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> args = {"put", image};
        args.insert(args.end(), test.put.begin(), test.put.end());
        const RunResult put = run(args);
        ASSERT_EQ(put.status, 0) << put.command << "\n" << put.err;
        // The added newline pins the end of the line, so a longer name that merely begins with the
        // expected one does not match.
        EXPECT_TRUE(contains(run({"ls", image}).out, std::string(test.listed) + "\n"))
            << run({"ls", image}).out;
        const RunResult shown = run({"cat", image, test.name});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_TRUE(bytesEqual(test.got, Bytes(shown.out.begin(), shown.out.end())));
    }
    const RunResult got = run({"get", "-o", "out", image});
    ASSERT_EQ(got.status, 0) << got.command << "\n" << got.err;
    // Reads every file again once all are on the disk, which catches a later put that damaged an
    // earlier file after its own cat had passed.
    for (const Case& test : kCases) {
        EXPECT_TRUE(bytesEqual(test.got, readFile(dir.file(std::string("out/") + test.name))))
            << test.name;
    }
    const RunResult checked = run({"check", image});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const RunResult listCheck = runProgram(D88LS_PATH, dir.path(), {"--check", image});
    EXPECT_EQ(listCheck.status, blankCheck.status);
    EXPECT_EQ(listCheck.out, blankCheck.out);

    ASSERT_EQ(run({"mv", image, "NOTES", "README"}).status, 0);
    ASSERT_EQ(run({"rm", image, "prog.bas"}).status, 0);
    const RunResult listed = run({"ls", image});
    EXPECT_FALSE(contains(listed.out, "prog.bas")) << listed.out;
    EXPECT_FALSE(contains(listed.out, "NOTES")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "dat           9  README\n")) << listed.out;
    // The system clears the name's first byte and frees the chain only, so
    // the file can still be had back.
    const RunResult afterRemove = run({"check", image});
    EXPECT_TRUE(contains(afterRemove.out, "deleted-file-recoverable")) << afterRemove.out;
    // The first character is gone from the directory entry, so check shows a question mark in its
    // place.
    EXPECT_TRUE(contains(afterRemove.out, "?rog.bas")) << afterRemove.out;
    EXPECT_FALSE(contains(afterRemove.out, "error")) << afterRemove.out;
    EXPECT_EQ(runProgram(D88LS_PATH, dir.path(), {"--check", image}).out, blankCheck.out);
}

TEST_F(D88fsFBasicWriteTest, RefusalsExitOneAndLeaveTheImageByteIdentical) {
    const std::string image = blankImage("disk.d88");
    dir.write("small", {1});
    // 150 * 2048 is 307,200 bytes. With both files on the disk 2,048 bytes are left: too few for a
    // second large file but enough for another small one, so refusals that put the small file are
    // not for want of room.
    dir.write("large", Bytes(150 * 2048, 2));
    ASSERT_EQ(run({"put", image, dir.file("small")}).status, 0);
    ASSERT_EQ(run({"put", image, dir.file("large")}).status, 0);
    Bytes protectedImage = readFile(image);
    // Sets the write-protect byte of the D88 header in a copy, leaving the first image writable
    // for the other cases.
    protectedImage[0x1A] = 0x10;
    const std::string writeProtected = dir.write("protected.d88", protectedImage);
    // Each refusal, and the arguments that meet it; the image an argument
    // names must stay byte-identical, and an image mkfs refuses is not made.
    const std::vector<std::pair<const char*, std::vector<std::string>>> kRefusals = {
        {"no room: 2,048 bytes free, 307,200 needed",
         {"put", "--as", "MORE", image, dir.file("large")}},
        {"name taken: SMALL", {"put", "--as", "SMALL", image, dir.file("small")}},
        {"the name is too long for F-BASIC (8 characters): TOO-LONG-NAME",
         {"put", "--as", "TOO-LONG-NAME", image, dir.file("small")}},
        {"F-BASIC disks have no directories", {"mkdir", image, "SUB"}},
        {"F-BASIC disks have no directories", {"put", "--to", "SUB", image, dir.file("small")}},
        {"not an F-BASIC file type: asc (bas, dat or bin)",
         {"put", "--type", "asc", "--as", "X", image, dir.file("small")}},
        {"a machine-code file needs both its load and its exec address",
         {"put", "--type", "bin", "--load", "0x100", "--as", "X", image, dir.file("small")}},
        {"write-protected", {"put", "--as", "X", writeProtected, dir.file("small")}},
        {"name taken: LARGE", {"mv", image, "small", "LARGE"}},
        {"not found", {"rm", image, "NONE"}},
        {"no f-basic layout for the media '2DD'",
         {"mkfs", "--fs", "f-basic", "--media", "2DD", "new.d88"}},
        {"F-BASIC disks have no label", {"mkfs", "--fs", "f-basic", "--label", "X", "new.d88"}},
    };
    // The files went on as small and large, so the refusals of SMALL and LARGE also show that
    // names differing only in case collide.
    for (const auto& [reason, args] : kRefusals) {
        SCOPED_TRACE(reason);
        std::map<std::string, Bytes> images;
        for (const std::string& arg : args) {
            // The length test comes first because compare throws when size() - 4 wraps around on a
            // shorter argument such as "rm".
            if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".d88") == 0) {
                // Paths from dir.file and dir.write are absolute, while new.d88 is relative to the
                // directory the program runs in.
                images[arg] = readFile(arg[0] == '/' ? arg : dir.file(arg));
            }
        }
        const RunResult refused = run(args);
        EXPECT_EQ(refused.status, 1) << refused.command;
        EXPECT_TRUE(contains(refused.err, reason)) << refused.err;
        for (const auto& [path, before] : images) {
            EXPECT_TRUE(bytesEqual(before, readFile(path[0] == '/' ? path : dir.file(path))))
                << path;
        }
        // Checked after every case, so a refused mkfs that left a file behind fails under its own
        // trace.
        EXPECT_EQ(entries(dir.path()).count("new.d88"), 0u);
    }
}

}  // namespace
