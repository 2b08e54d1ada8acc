// Stand-in for the management framework's parameter-service client library:
// a request channel bound to a framework connection and a response handler,
// serving the parameter file (ParameterFile.h) and answering on a thread of
// its own, as the real service does.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/zok/HiwRequestChannel.h"
#include "framework/zok/ParameterServiceResponseHandler.h"
#include "framework/zok/standin/ParameterFile.h"

namespace zok {
class ServiceChannel;
}  // namespace zok

namespace {

using zok::ConstantVector;
using zok::HiwFieldValue;

// Answers parameter requests from the parameter file: GetRequest and UpdateRequest build answers
// on the caller's thread and queue them under m_lock, and Run, on m_thread, hands them to the
// handler one at a time.
class StandinChannel : public zok::HiwRequestChannel {
public:
    // m_thread is declared last, so Run starts only after the mutex, the queues and m_stopping are
    // initialised.
    explicit StandinChannel(zok::ParameterServiceResponseHandler* handler)
        : m_handler(handler), m_thread(&StandinChannel::Run, this) {}

    // m_stopping is set under the lock so Run's wait cannot miss it; Run returns on it even with
    // answers still queued, and the join ends before the members Run uses are destroyed.
    ~StandinChannel() override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void GetRequest(const std::vector<zok::HiwField>& fields, std::uint32_t id) override {
        // A fresh ParameterFile per request picks up edits made to the file since the last
        // request.
        zok::standin::ParameterFile file;
        std::vector<HiwFieldValue> values;
        for (const zok::HiwField& field : fields) {
            HiwFieldValue value = file.Get(field.Name());
            const std::string name = file.AnswerName(field.Name());
            // When a !rekey directive renames the key, the value is rebuilt under the answer name
            // from its string, integer, type and error code.
            if (name != field.Name()) {
                value = HiwFieldValue(name, value.StrValue(), {}, value.IntValue(),
                                      value.ValueType(true), value.ErrorCode());
            }
            values.push_back(value);
        }
        // The file goes with the answer so that its !hold and !stray directives apply.
        Post(Answer{false, id, std::move(values)}, file);
    }

    void UpdateRequest(const std::vector<HiwFieldValue>& values, std::uint32_t id) override {
        zok::standin::ParameterFile file;
        std::vector<HiwFieldValue> failed;
        for (const HiwFieldValue& value : values) {
            std::int32_t error = 0;
            if (!file.Update(value.Name(), value.StrValue(), &error)) {
                failed.push_back(HiwFieldValue(value.Name(), HiwFieldValue::WithError{error}));
            }
        }
        // A request whose updates all succeed gets no answer.
        if (!failed.empty()) {
            // Post ignores the file's directives for update failures, so a freshly read file is
            // all it needs.
            Post(Answer{true, id, std::move(failed)}, zok::standin::ParameterFile());
        }
    }

private:
    struct Answer {
        bool update_failure;
        std::uint32_t id;
        std::vector<HiwFieldValue> values;
    };

    // Example with !hold 3: the first two get answers wait in m_held; the third brings its size to
    // 3, and all three move to m_ready from the back, so they are delivered third, second, first.
    // With !stray, an empty answer with the stray id is queued ahead of every get answer, held or
    // not.
    void Post(Answer answer, const zok::standin::ParameterFile& file) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::uint32_t stray_id = 0;
            if (!answer.update_failure && file.stray(&stray_id)) {
                m_ready.push_back(Answer{false, stray_id, {}});
            }
            if (!answer.update_failure && file.hold() > 1) {
                m_held.push_back(std::move(answer));
                if (m_held.size() >= file.hold()) {
                    while (!m_held.empty()) {
                        m_ready.push_back(std::move(m_held.back()));
                        m_held.pop_back();
                    }
                }
            } else {
                m_ready.push_back(std::move(answer));
            }
        }
        m_wake.notify_all();
    }

    // The lock is released while the handler runs, so requests made from inside a callback can
    // post without deadlock; it is taken again before the next wait.
    void Run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
            if (m_stopping) {
                return;
            }
            Answer answer = std::move(m_ready.front());
            m_ready.pop_front();
            lock.unlock();
            const ConstantVector<HiwFieldValue> values(std::move(answer.values));
            if (m_handler == nullptr) {
                // A channel without a handler drops its answers.
            } else if (answer.update_failure) {
                // Update failures are reported with id 0, not the request's id.
                m_handler->UpdateFailure(values, 0);
            } else {
                m_handler->Response(values, answer.id);
            }
            lock.lock();
        }
    }

    zok::ParameterServiceResponseHandler* m_handler;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Answer> m_ready;
    std::vector<Answer> m_held;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

// Null when there is no connection: no channel could be opened.
extern "C" void* OpenHiwRequestChannel(zok::ParameterServiceResponseHandler* handler,
                                       zok::ServiceChannel* connection, void*, std::uint32_t) {
    if (connection == nullptr) {
        return nullptr;
    }
    // The channel leaves as HiwRequestChannel* turned into void*, so CloseHiwRequestChannel must
    // cast back to that same type before deleting.
    return static_cast<zok::HiwRequestChannel*>(new StandinChannel(handler));
}

// Pending answers are dropped; no callback runs after this returns.
extern "C" void CloseHiwRequestChannel(zok::ServiceChannel*, void* channel) {
    delete static_cast<zok::HiwRequestChannel*>(channel);
}
