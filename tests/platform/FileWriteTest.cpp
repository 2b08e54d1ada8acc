// Scripts the results of write() on one descriptor to check how a block write
// continues after short and interrupted calls. The definition of write() below
// takes the place of the C library's for this program.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/File.h"

namespace {

// One scripted call: write at most `max` bytes, or fail with `error`.
struct Step {
    // Upper bound on what the real write may take; kAll lets the whole remaining length through.
    size_t max;
    // Nonzero makes the call fail with this errno without writing anything.
    int error;
};

// Only writes to this descriptor follow the script; -1 leaves every write unscripted, gtest's own
// output included.
int g_fd = -1;
std::deque<Step> g_script;
int g_calls = 0;

// Goes straight to the system call, so the replacement write below does not call itself.
ssize_t real_write(int fd, const void* data, size_t length) {
    return syscall(SYS_write, fd, data, length);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t length) {
    // Once the script is used up, writes to g_fd also pass through unchanged and are not counted
    // in g_calls.
    if (fd != g_fd || g_script.empty()) {
        return real_write(fd, data, length);
    }
    ++g_calls;
    // Each scripted call takes exactly one step, in order.
    Step step = g_script.front();
    g_script.pop_front();
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    // A short write: upto(3) on the 10-byte block writes "012" and returns 3.
    return real_write(fd, data, std::min(length, step.max));
}

namespace {

// The largest size_t, so min(length, kAll) is always length.
constexpr size_t kAll = ~size_t{0};
Step upto(size_t n) {
    return {n, 0};
}
Step fail(int e) {
    return {0, e};
}

struct Case {
    const char* name;
    std::vector<Step> script;
    platform::File::WriteStatus status;
    int error;
    size_t written;  // bytes of the block that reach the pipe
    // Number of write calls expected to reach the script.
    int calls;
};

TEST(FileWrite, ContinuesShortAndInterruptedCallsUntilARealError) {
    using S = platform::File::WriteStatus;
    const std::string block = "0123456789";
    // Progress case: four EINTR, 4 bytes, four EINTR, then the rest gives ten calls and Ok, so the
    // interruption count starts over once bytes are written; five EINTR in a row give up with
    // nothing written. upto(0) returns 0 without errno and gives Failed with error 0.
    const Case cases[] = {
        {"one call", {upto(kAll)}, S::Ok, 0, 10, 1},
        {"short writes continue", {upto(3), upto(2), upto(kAll)}, S::Ok, 0, 10, 3},
        {"interruptions are repeated", {fail(EINTR), fail(EINTR), upto(kAll)}, S::Ok, 0, 10, 3},
        {"progress resets the interruption count",
         {fail(EINTR), fail(EINTR), fail(EINTR), fail(EINTR), upto(4), fail(EINTR), fail(EINTR),
          fail(EINTR), fail(EINTR), upto(kAll)},
         S::Ok,
         0,
         10,
         10},
        {"five interruptions in a row give up",
         {fail(EINTR), fail(EINTR), fail(EINTR), fail(EINTR), fail(EINTR), upto(kAll)},
         S::Interrupted,
         EINTR,
         0,
         5},
        {"a real error after a short write", {upto(4), fail(EIO)}, S::Failed, EIO, 4, 2},
        {"no progress without an error", {upto(0)}, S::Failed, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        g_fd = fds[1];
        g_script.assign(c.script.begin(), c.script.end());
        g_calls = 0;
        // Starts at -1 so any status other than Ok must have set it; it is checked only then.
        int err = -1;
        platform::File::WriteStatus status =
            platform::File::write_descriptor(fds[1], block.data(), block.size(), &err);
        g_fd = -1;
        g_script.clear();
        // Closing the write end lets the read loop stop at end of file; the 10-byte block fits in
        // the pipe buffer, so no write blocks.
        close(fds[1]);
        std::string got;
        char buf[64];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        EXPECT_EQ(status, c.status);
        if (status != S::Ok) {
            EXPECT_EQ(err, c.error);
        }
        // The pipe holds exactly the first `written` bytes of the block.
        EXPECT_EQ(got, block.substr(0, c.written));
        EXPECT_EQ(g_calls, c.calls);
    }
}

}  // namespace
