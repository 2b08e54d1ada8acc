/*
 * Tests the urllib download paths against a local HTTP peer process. SetUp starts the peer for
 * each test and writes a 200,000-byte patterned file into the peer's directory, and the tests
 * fetch it by URL into a caller buffer, a message or a file. Blocking calls (the `true` argument)
 * return the request id or kRequestFailed directly. Non-blocking calls return at once and report
 * later through urllib_get_message, whose type tells buffer, message or failure apart. Other tests
 * poll the progress of a stalled transfer, fill the fixed-size request table, and read per-thread
 * error state with urllib_last_error and urllib_error_text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "framework/threadutils/Semaphore.h"
#include "framework/threadutils/Thread.h"
#include "framework/urllib/urllib.h"
#include "platform/Thread.h"
#include "tests/framework/urllib/UrllibTestSupport.h"

using namespace URLLIB;
using namespace urllib_test;

namespace {

class HttpTransfer : public ::testing::Test {
protected:
    // ASSERT_TRUE ends the test here if the peer cannot start, so no file is written and no
    // request is made against a peer that is not there.
    void SetUp() override {
        ASSERT_TRUE(http.start());
        // The payload is large enough to reach the write callback in several chunks. The
        // too-small-buffer test relies on this when it expects some, but not all, of the content
        // stored.
        content = payload(200000);
        write_file(http.dir.file("data.bin"), content);
    }

    HttpPeer http;
    std::string content;
};

TEST_F(HttpTransfer, DownloadToBufferReturnsItsSlotWhichIsThenFreeAgain) {
    std::vector<char> buffer(content.size());
    uint64_t count = 0;
    int32_t id = urllib_get_to_buffer(http.url("/data.bin"), buffer.data(), buffer.size(), &count,
                                      true, nullptr);
    ASSERT_NE(kRequestFailed, id);
    EXPECT_EQ(content.size(), count);
    EXPECT_EQ(content, std::string(buffer.data(), buffer.size()));
    // Getting the same id back shows that the first request's slot was freed by the time its
    // blocking call returned. The count pointer may be nullptr when the caller does not want the
    // count.
    EXPECT_EQ(id, urllib_get_to_buffer(http.url("/data.bin"), buffer.data(), buffer.size(), nullptr,
                                       true, nullptr));
}

TEST_F(HttpTransfer, BufferOneByteTooSmallFailsAndKeepsTheChunksThatFitted) {
    // Every byte of the buffer differs from the content to begin with.
    std::vector<char> buffer(content.size() - 1);
    for (size_t i = 0; i < buffer.size(); ++i) {
        // Complementing a byte always changes it, so the scan below can tell exactly where the
        // stored data stops.
        buffer[i] = static_cast<char>(~content[i]);
    }
    // A sentinel value: the failed call must leave it alone.
    uint64_t count = 12345;
    EXPECT_EQ(kRequestFailed, urllib_get_to_buffer(http.url("/data.bin"), buffer.data(),
                                                   buffer.size(), &count, true, nullptr));
    // libcurl's write error means that the write callback refused a chunk, here the one that no
    // longer fit.
    EXPECT_EQ(CURLE_WRITE_ERROR, urllib_last_error());
    EXPECT_EQ(12345u, count);  // not finished, not stored
    // Whole chunks arrived before the one that did not fit, and nothing after.
    size_t filled = 0;
    // filled becomes the length of the prefix that matches the downloaded content.
    while (filled < buffer.size() && buffer[filled] == content[filled]) {
        ++filled;
    }
    EXPECT_GT(filled, 0u);
    EXPECT_LT(filled, buffer.size());
    // Every byte past that prefix still holds its complement, so the chunk that overflowed was not
    // partly copied.
    for (size_t i = filled; i < buffer.size(); ++i) {
        ASSERT_EQ(static_cast<char>(~content[i]), buffer[i]) << i;
    }
}

TEST_F(HttpTransfer, DownloadToMessageCarriesCountAndBytes) {
    int32_t id = urllib_get_to_message(http.url("/data.bin"), nullptr);
    ASSERT_NE(kRequestFailed, id);
    MessagePtr message;
    urllib_get_message(&message);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(kTypeMessage, message->type);
    EXPECT_EQ(id, message->id);
    // The message data holds 8 bytes ahead of the downloaded bytes, 200,008 in all, and
    // byte_count() must agree with the 200,000 that follow them.
    ASSERT_EQ(content.size() + 8, message->data.size());
    EXPECT_EQ(content.size(), message->byte_count());
    EXPECT_EQ(content, std::string(message->data.data() + 8, content.size()));
}

TEST_F(HttpTransfer, DownloadNobodyWaitsForPostsCountOrFailure) {
    std::vector<char> buffer(content.size());
    int32_t ok_id = urllib_get_to_buffer(http.url("/data.bin"), buffer.data(), buffer.size(),
                                         nullptr, false, nullptr);
    ASSERT_NE(kRequestFailed, ok_id);
    MessagePtr message;
    urllib_get_message(&message);
    EXPECT_EQ(kTypeBuffer, message->type);
    EXPECT_EQ(ok_id, message->id);
    EXPECT_EQ(content.size(), message->byte_count());

    // A missing path still gets an id, because a non-blocking request is only queued. The HTTP
    // error arrives later as a failure message with no data.
    int32_t bad_id = urllib_get_to_buffer(http.url("/missing"), buffer.data(), buffer.size(),
                                          nullptr, false, nullptr);
    ASSERT_NE(kRequestFailed, bad_id);
    urllib_get_message(&message);
    EXPECT_EQ(kTypeFailure, message->type);
    EXPECT_EQ(bad_id, message->id);
    EXPECT_TRUE(message->data.empty());
}

TEST_F(HttpTransfer, DownloadToFileReplacesLongerContentAndIsPrivate) {
    const std::string target = http.dir.file("copy.bin");
    // If the download wrote over the file without truncating it, 5,000 trailing 'z' bytes would be
    // left at its end.
    write_file(target, std::string(content.size() + 5000, 'z'));
    ASSERT_NE(kRequestFailed, urllib_get_to_file(http.url("/data.bin"), target, true, nullptr));
    EXPECT_EQ(content, read_file(target));

    const std::string fresh = http.dir.file("fresh.bin");
    ASSERT_NE(kRequestFailed, urllib_get_to_file(http.url("/data.bin"), fresh, true, nullptr));
    struct stat st;
    ASSERT_EQ(0, stat(fresh.c_str(), &st));
    // Only the permission bits are compared. A file the download creates must be readable and
    // writable by its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(HttpTransfer, DataThatCannotBeStoredIsAFailure) {
    // A full disk.
    EXPECT_EQ(kRequestFailed,
              urllib_get_to_file(http.url("/data.bin"), "/dev/full", true, nullptr));
    // A place where no file can be made.
    EXPECT_EQ(kRequestFailed, urllib_get_to_file(http.url("/data.bin"),
                                                 http.dir.file("no/such/dir/f"), true, nullptr));
    // A missing document is not a download.
    std::vector<char> buffer(1000);
    // An HTTP error status counts as a failure with libcurl's HTTP-returned-error code, not as a
    // download of the error page.
    EXPECT_EQ(kRequestFailed, urllib_get_to_buffer(http.url("/missing"), buffer.data(),
                                                   buffer.size(), nullptr, true, nullptr));
    EXPECT_EQ(CURLE_HTTP_RETURNED_ERROR, urllib_last_error());
}

TEST_F(HttpTransfer, StalledDownloadIsAbortedAndShowedItsProgress) {
    // This sets a limit of 1 with a 3-second window. The setting outlives the test, so it is set
    // back at the end.
    urllib_set_low_speed(1, 3);
    std::vector<char> buffer(1000);
    auto start = std::chrono::steady_clock::now();
    int32_t id = urllib_get_to_buffer(http.url("/stall"), buffer.data(), buffer.size(), nullptr,
                                      false, nullptr);
    ASSERT_NE(kRequestFailed, id);
    // The first ten of a hundred bytes arrive, then nothing.
    double total = 0, now = 0;
    auto deadline = start + std::chrono::seconds(60);
    bool seen = false;
    // Polled until seen, or until the request has gone (it is aborted after
    // three seconds of stalling).
    while (!(seen && now == 10) && std::chrono::steady_clock::now() < deadline) {
        // A false result before any true one is waited out. A false result after a true one means
        // the request has ended and its slot is gone.
        bool running = urllib_get_progress(id, &total, &now);
        if (seen && !running) {
            break;
        }
        seen = seen || running;
        platform::Thread::sleep_ms(5);
    }
    // The /stall peer announces 100 bytes and sends only the first 10.
    EXPECT_EQ(100, total);
    EXPECT_EQ(10, now);
    MessagePtr message;
    urllib_get_message(&message);
    EXPECT_EQ(kTypeFailure, message->type);
    EXPECT_EQ(id, message->id);
    auto took = std::chrono::steady_clock::now() - start;
    // The abort cannot come before the 3-second low-speed window has passed.
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_LT(took, std::chrono::seconds(60));
    // The slot is given back by the request's thread right after it posts the
    // failure message, so it may take a moment to go.
    auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (urllib_get_progress(id, &total, &now) && std::chrono::steady_clock::now() < gone_by) {
        platform::Thread::sleep_ms(5);
    }
    EXPECT_FALSE(urllib_get_progress(id, &total, &now));
    // Restores the window used outside this test.
    urllib_set_low_speed(1, 60);
}

// 1,000 requests at once fill the table: all but one wait on the session that
// a held request occupies. The 1,001st call fails without a transfer.
TEST_F(HttpTransfer, AFullRequestTableRefusesTheNextRequest) {
    SessionId session = urllib_create_session();
    ASSERT_NE(nullptr, session);
    char hold_buffer[64];
    int32_t held = urllib_get_to_buffer(http.url("/hold"), hold_buffer, sizeof hold_buffer, nullptr,
                                        false, &session);
    ASSERT_NE(kRequestFailed, held);
    // The peer prints "held" once it is holding the request. From then on the session is busy, so
    // every request queued below has to wait for it.
    ASSERT_TRUE(http.peer.wait_for_line("held"));

    // Index 0 is never used. The held request already fills one of the kMaxRequests slots, so the
    // loop fills the remaining kMaxRequests - 1.
    static char buffers[kMaxRequests][8];
    for (int i = 1; i < kMaxRequests; ++i) {
        ASSERT_NE(kRequestFailed,
                  urllib_get_to_buffer("nosuch://x/", buffers[i], 8, nullptr, false, &session))
            << i;
    }
    const std::string never = http.dir.file("never.bin");
    // With every slot taken, the call fails before anything is set up, so the target file is never
    // even created.
    EXPECT_EQ(kRequestFailed, urllib_get_to_file(http.url("/data.bin"), never, true, nullptr));
    EXPECT_FALSE(file_exists(never));  // not even prepared

    http.peer.send_line("release");
    int failures = 0, successes = 0;
    // Exactly kMaxRequests messages are due: one failure for each unsupported-protocol request
    // once it gets the session, and one success for the held request.
    for (int i = 0; i < kMaxRequests; ++i) {
        MessagePtr message;
        urllib_get_message(&message);
        if (message->type == kTypeFailure) {
            ++failures;
        } else if (message->id == held) {
            ++successes;
        }
    }
    EXPECT_EQ(kMaxRequests - 1, failures);
    EXPECT_EQ(1, successes);
    // The peer answers /hold with a body that starts with the 8 bytes "released".
    EXPECT_EQ("released", std::string(hold_buffer, 8));
    urllib_close_session(session);
    // The table has room again.
    std::vector<char> buffer(content.size());
    // The blocking call returns only after its slot is freed, so the table has room for later
    // tests.
    EXPECT_NE(kRequestFailed, urllib_get_to_buffer(http.url("/data.bin"), buffer.data(),
                                                   buffer.size(), nullptr, true, nullptr));
}

// One probe per thread. Both probes share the two semaphores, which order the threads as follows:
// the first thread fails, then the second fails, then the first reads its error.
struct ErrorProbe {
    std::string url;
    threadUtilsNs::Semaphore* failed_first = nullptr;
    threadUtilsNs::Semaphore* failed_second = nullptr;
    int32_t result = 0;
    int32_t error = 0;
    std::string text;
};

void fail_first_then_read(void* arg) {
    auto* p = static_cast<ErrorProbe*>(arg);
    char buffer[8];
    // An 8-byte buffer cannot hold the 200,000-byte file, so this request fails with a write
    // error.
    p->result = urllib_get_to_buffer(p->url, buffer, sizeof buffer, nullptr, true, nullptr);
    threadUtilsNs::release_semaphore(p->failed_first);
    threadUtilsNs::get_semaphore(p->failed_second);
    // This read happens only after the other thread has failed with an unsupported protocol. An
    // error kept process-wide would show that later code here.
    p->error = urllib_last_error();
    p->text = urllib_error_text();
}

void fail_second(void* arg) {
    auto* p = static_cast<ErrorProbe*>(arg);
    threadUtilsNs::get_semaphore(p->failed_first);
    char buffer[8];
    // This request starts only after the first thread has failed and released failed_first.
    p->result = urllib_get_to_buffer(p->url, buffer, sizeof buffer, nullptr, true, nullptr);
    p->error = urllib_last_error();
    p->text = urllib_error_text();
    threadUtilsNs::release_semaphore(p->failed_second);
}

// Each thread sees its own failure even when another thread failed later.
TEST_F(HttpTransfer, ErrorsAreKeptPerRequestNotProcessWide) {
    threadUtilsNs::Semaphore* first = threadUtilsNs::create_semaphore();
    threadUtilsNs::Semaphore* second = threadUtilsNs::create_semaphore();
    ErrorProbe too_small;
    too_small.url = http.url("/data.bin");
    ErrorProbe unsupported;
    unsupported.url = "nosuch://x/";
    for (ErrorProbe* p : {&too_small, &unsupported}) {
        p->failed_first = first;
        p->failed_second = second;
    }
    threadUtilsNs::Thread* threads[2] = {
        threadUtilsNs::create_thread(fail_first_then_read, &too_small),
        threadUtilsNs::create_thread(fail_second, &unsupported)};
    // Both threads must finish before their probes are read.
    threadUtilsNs::wait_all_thread(threads, 2);
    EXPECT_EQ(kRequestFailed, too_small.result);
    EXPECT_EQ(kRequestFailed, unsupported.result);
    EXPECT_EQ(CURLE_WRITE_ERROR, too_small.error);
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, unsupported.error);
    // The two failures must also produce different texts, not just different codes.
    EXPECT_NE(too_small.text, unsupported.text);
    threadUtilsNs::close_semaphore(first);
    threadUtilsNs::close_semaphore(second);
}

}  // namespace
