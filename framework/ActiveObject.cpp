#include "framework/ActiveObject.h"

#include <cxxabi.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "framework/SchedulerExceptions.h"
#include "framework/StructuredExceptionGuard.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 31, 0, 0);  // bit 32

// How long the exit handler waits for threads that are still running.
const std::uint32_t kExitJoinMs = 10000;

// Thread priority levels and the nice values that stand for them.
struct PriorityLevel {
    short level;
    int nice;
};
const PriorityLevel kLevels[] = {{-15, 19}, {-2, 10}, {-1, 5},  {0, 0},
                                 {1, -5},   {2, -10}, {15, -20}};

bool nice_of(short level, int* nice) {
    for (const PriorityLevel& entry : kLevels) {
        if (entry.level == level) {
            *nice = entry.nice;
            return true;
        }
    }
    return false;
}

bool level_of(int nice, int* level) {
    for (const PriorityLevel& entry : kLevels) {
        if (entry.nice == nice) {
            *level = entry.level;
            return true;
        }
    }
    return false;
}

}  // namespace

// A thread start() created, its name, and whether the object's run() has
// returned.
struct ActiveObject::Started {
    platform::Thread thread;
    std::string name;
    bool ended = false;  // under the list's lock
};

// Every thread started and not yet joined.
struct ActiveObject::StartedThreads {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Started*> threads;
};

ActiveObject::StartedThreads& ActiveObject::started_threads() {
    // Never destroyed: a thread may end while the process's statics go.
    // Made with the first thread; the exit handler then runs before the
    // statics made so far (the log's lock among them) are destroyed, and
    // gives a thread still ending (a scheduler deleting itself) time to do
    // so. A process that ends through ~Process has joined them all already.
    static StartedThreads* const list = [] {
        auto* made = new StartedThreads;
        std::atexit([] { join_all(kExitJoinMs); });
        return made;
    }();
    return *list;
}

ActiveObject::ActiveObject() : m_log_handle("ActiveObject") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

ActiveObject::~ActiveObject() {
    delete m_se_guard;
    m_se_guard = nullptr;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
}

void ActiveObject::start() {
    // A long-running process starts threads again and again: those that
    // have ended are joined here, so that none of them is kept.
    reap();
    auto* started = new Started;
    started->name = thread_name();
    m_start_gate.lock();
    const int rc = started->thread.start(&ActiveObject::thread_routine, this);
    if (rc != 0) {
        m_start_gate.unlock();
        delete started;
        ONX_LOG_ERR(m_log_handle, 10537, this, "Failed to create thread, ret = [" << rc << "]");
        throw ThreadCreateException(__FILE__, __LINE__, rc);
    }
    m_started = started;
    {
        StartedThreads& list = started_threads();
        std::lock_guard<std::mutex> hold(list.lock);
        list.threads.push_back(started);
    }
    // The new thread waits for this: the handle is in place before run() can
    // delete the object, and nothing below touches the object.
    m_start_gate.unlock();
}

void ActiveObject::thread_routine(void* object) {
    ActiveObject* self = static_cast<ActiveObject*>(object);
    self->m_start_gate.lock();
    Started* const started = self->m_started;
    self->m_start_gate.unlock();
    self->m_se_guard = new StructuredExceptionGuard();
    self->run();
    // The object may be gone: only the list entry is touched from here on.
    StartedThreads& list = started_threads();
    std::lock_guard<std::mutex> hold(list.lock);
    started->ended = true;
    list.changed.notify_all();
}

void ActiveObject::reap() {
    std::list<Started*> ended;
    {
        StartedThreads& list = started_threads();
        std::lock_guard<std::mutex> hold(list.lock);
        for (auto it = list.threads.begin(); it != list.threads.end();) {
            if ((*it)->ended) {
                ended.splice(ended.end(), list.threads, it++);
            } else {
                ++it;
            }
        }
    }
    for (Started* started : ended) {
        started->thread.join();
        delete started;
    }
}

bool ActiveObject::join_all(std::uint32_t timeout_ms) {
    std::list<Started*> ended;
    std::vector<std::string> running;
    {
        StartedThreads& list = started_threads();
        std::unique_lock<std::mutex> hold(list.lock);
        const auto all_ended = [&list] {
            for (const Started* started : list.threads) {
                if (!started->ended) {
                    return false;
                }
            }
            return true;
        };
        if (timeout_ms == platform::Thread::kInfinite) {
            list.changed.wait(hold, all_ended);
        } else if (!list.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), all_ended)) {
            for (const Started* started : list.threads) {
                if (!started->ended) {
                    running.push_back(started->name);
                }
            }
        }
        if (running.empty()) {
            ended.swap(list.threads);
        }
    }
    if (!running.empty()) {
        // Outside the list's lock: a thread that logs as it ends must not
        // wait for it.
        name_running(running, timeout_ms);
        return false;
    }
    for (Started* started : ended) {
        started->thread.join();
        delete started;
    }
    return true;
}

void ActiveObject::name_running(const std::vector<std::string>& names, std::uint32_t timeout_ms) {
    try {
        LogHandle log("ActiveObject");
        for (const std::string& name : names) {
            ONX_LOG_WRN(log, 0, nullptr,
                        "Thread still running after " << timeout_ms << " ms: " << name);
        }
    } catch (...) {
        // No log manager (any more): nobody to tell.
    }
}

std::string ActiveObject::thread_name() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? plain : mangled;
    std::free(plain);
    return name;
}

int ActiveObject::set_thread_priority(short priority) {
    int nice = 0;
    if (!nice_of(priority, &nice)) {
        m_last_error = EINVAL;
        return -1;
    }
    if (m_started == nullptr) {
        m_last_error = EINVAL;
        return -1;
    }
    int rc = m_started->thread.set_nice(nice);
    int now = 0;
    if (rc == 0) {
        rc = m_started->thread.get_nice(&now);
    }
    if (rc != 0) {
        m_last_error = rc;
        return -1;
    }
    return now == nice ? 0 : -1;
}

int ActiveObject::get_thread_priority() {
    int nice = 0;
    int level = 0;
    if (m_started == nullptr || m_started->thread.get_nice(&nice) != 0 || !level_of(nice, &level)) {
        return 0;
    }
    return level;
}

int ActiveObject::set_thread_affinity(unsigned short ideal_processor,
                                      unsigned short affinity_mask) {
    if (ideal_processor >= 1 && ideal_processor <= 64 && m_started == nullptr) {
        m_last_error = EINVAL;
        return -1;
    }
    if (affinity_mask != 0) {
        const int rc =
            m_started == nullptr ? EINVAL : m_started->thread.set_affinity(affinity_mask);
        if (rc != 0) {
            m_last_error = rc;
            return -1;
        }
    }
    return 0;
}

}  // namespace ONX
