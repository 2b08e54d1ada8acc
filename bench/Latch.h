#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace benchsupport {

// Counts up to a target and wakes the benchmark thread when it is reached.
class Latch {
public:
    void arm(std::int64_t target) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
        m_target = target;
    }
    void count_one() {
        if (++m_count == m_target) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.notify_all();
        }
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_count.load() >= m_target; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::atomic<std::int64_t> m_count{0};
    std::int64_t m_target = 0;
};

}  // namespace benchsupport
