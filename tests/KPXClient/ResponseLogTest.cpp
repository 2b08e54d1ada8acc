// A web service's registration answer that fails while it is read is logged
// with at most its first 1,024 bytes, control bytes made visible, whatever
// the body's size. The failure is a real one: the test's allocator refuses
// the large allocation the answer's huge category text needs.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src/KPXClient/RegisterHeadendResponse.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

// Allocations of at least this many bytes fail while it is not 0.
std::atomic<std::size_t> g_refuse_from{0};

void* allocate(std::size_t size) {
    const std::size_t limit = g_refuse_from.load();
    if (limit != 0 && size >= limit) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// The log line holding text, without its line end (CR LF); empty when none does.
std::string log_line_with(const std::string& text) {
    std::istringstream lines(runtime_test::log_text());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(text) != std::string::npos) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
    }
    return std::string();
}

TEST(ResponseLogTest, AFailedAnswerIsLoggedCutAndWithControlBytesShown) {
    runtime_test::ensure_log_manager();
    const std::string head =
        "<?xml version=\"1.0\"?>\r\n<soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n<soap:Body>\t"
        "<RegisterHeadendResponse><job_id>5</job_id><category>";
    const std::size_t huge = 800000;
    const std::string body = head + std::string(huge, 'C') +
                             "</category><executionstatus>true</executionstatus>"
                             "</RegisterHeadendResponse></soap:Body></soap:Envelope>";
    // The head's four control bytes each become "-N-".
    const std::string shown_head =
        "<?xml version=\"1.0\"?>-13--10-<soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">-10-<soap:Body>-9-"
        "<RegisterHeadendResponse><job_id>5</job_id><category>";
    const std::string shown = shown_head + std::string(1024 - head.size(), 'C');

    std::unique_ptr<PLUV::RegisterHeadendResponse> answer(new PLUV::RegisterHeadendResponse());
    g_refuse_from = huge / 2;
    const bool read = answer->process_message(body.data(), static_cast<std::uint32_t>(body.size()));
    g_refuse_from = 0;
    EXPECT_FALSE(read);
    EXPECT_FALSE(answer->is_response_present());

    const std::string line =
        log_line_with("Exception caught in RegisterHeadendResponse::process_message() xml parsing");
    ASSERT_FALSE(line.empty()) << runtime_test::log_text();
    EXPECT_NE(line.find("buffer length:" + std::to_string(body.size()) + ","), std::string::npos)
        << line;
    const std::string marker = ", buffer content:";
    const std::size_t at = line.find(marker);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at + marker.size()), shown);
}

}  // namespace
