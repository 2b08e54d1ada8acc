/*
 * Tests platform::File and platform::Console against files in a fresh TempDir for each test. The
 * tests cover the mode of a created file, appending after existing content, the errno values
 * returned by open_append(), write() and rename(), and console output captured through a pipe. The
 * calls return 0 or an errno value, except write(), which returns a WriteStatus and puts errno in
 * its last argument.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Console.h"
#include "tests/platform/TempDir.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileTest : public ::testing::Test {
protected:
    // tmp_ is declared before dir_, so it already exists when dir_ is initialised from its path.
    testsupport::TempDir tmp_;
    const std::string dir_ = tmp_.path();
};

TEST_F(FileTest, CreatesWithOwnerReadWriteGroupReadOnly) {
    // A zero umask makes the file's mode exactly what open_append() asks for. The old umask is
    // restored before any assertion can end the test early. 0640 means owner read-write, group
    // read.
    mode_t old = umask(0);
    platform::File f;
    std::string path = dir_ + "/a.log";
    int err = f.open_append(path.c_str());
    umask(old);
    ASSERT_EQ(err, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileTest, AppendsToExistingContent) {
    std::string path = dir_ + "/a.log";
    {
        std::ofstream out(path);
        out << "old\n";
    }
    platform::File f;
    ASSERT_EQ(f.open_append(path.c_str()), 0);
    int err = -1;
    ASSERT_EQ(f.write("new\n", 4, &err), platform::File::WriteStatus::Ok);
    EXPECT_EQ(read_file(path), "old\nnew\n");
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(f.is_open());
}

TEST_F(FileTest, OpenInMissingDirectoryReportsErrno) {
    platform::File f;
    EXPECT_EQ(f.open_append((dir_ + "/missing/a.log").c_str()), ENOENT);
    EXPECT_FALSE(f.is_open());
}

TEST_F(FileTest, WriteErrorsAreReportedWithErrno) {
    platform::File full;
    // /dev/full accepts the open but fails every write with ENOSPC. A File that was never opened
    // fails with EBADF.
    ASSERT_EQ(full.open_append("/dev/full"), 0);
    int err = 0;
    EXPECT_EQ(full.write("x", 1, &err), platform::File::WriteStatus::Failed);
    EXPECT_EQ(err, ENOSPC);

    platform::File closed;
    err = 0;
    EXPECT_EQ(closed.write("x", 1, &err), platform::File::WriteStatus::Failed);
    EXPECT_EQ(err, EBADF);
}

TEST_F(FileTest, RenameNeverReplacesAnExistingFile) {
    std::string from = dir_ + "/a.log";
    std::string to = dir_ + "/b.log";
    {
        std::ofstream(from) << "a";
        std::ofstream(to) << "b";
    }
    // An existing target gives EEXIST and leaves both files as they were. A fresh name succeeds,
    // and the old name is gone afterwards.
    EXPECT_EQ(platform::File::rename(from.c_str(), to.c_str()), EEXIST);
    EXPECT_EQ(read_file(from), "a");
    EXPECT_EQ(read_file(to), "b");

    std::string fresh = dir_ + "/c.log";
    EXPECT_EQ(platform::File::rename(from.c_str(), fresh.c_str()), 0);
    EXPECT_EQ(read_file(fresh), "a");
    EXPECT_NE(access(from.c_str(), F_OK), 0);
}

TEST_F(FileTest, ConsoleWritesReachStandardOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Flushing first keeps earlier buffered output out of the pipe. stdout is restored before the
    // checks so the test's own output goes to the real stdout. buf is zeroed so the six bytes read
    // end in a terminator for EXPECT_STREQ.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fds[1], STDOUT_FILENO);
    int err = 0;
    platform::File::WriteStatus status = platform::Console::write_out("hello\n", 6, &err);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[1]);
    EXPECT_EQ(status, platform::File::WriteStatus::Ok);
    char buf[16] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 6);
    close(fds[0]);
    EXPECT_STREQ(buf, "hello\n");
}

}  // namespace
