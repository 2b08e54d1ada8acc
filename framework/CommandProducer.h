#ifndef FRAMEWORK_COMMANDPRODUCER_H_
#define FRAMEWORK_COMMANDPRODUCER_H_

#include <string>

#include "framework/Command.h"
#include "framework/Interface.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"

namespace ONX {

class CommandConsumer;

// The interface through which any thread hands commands to one component;
// the base of every component interface. It outlives its component when
// others still hold it: once the component is gone, every command is
// refused and deleted, and the first refusal is logged (ERR_10538).
// Queueing returns without waiting for the command to run.
class CommandProducer : public Interface {
public:
    // Throws NullPointerException (ERR_10528) for a null consumer.
    CommandProducer(CommandConsumer* consumer, std::string interface_name,
                    std::string interface_type);
    ~CommandProducer() override;

    // Asks the component to stop, as a high-priority command.
    void stop();

protected:
    // Low priority; the component runs it at its scheduler's next wake-up,
    // within 5 ms.
    void queue_command(Command* command);
    // Low priority, waking the scheduler at once.
    void queue_command_with_notification(Command* command);
    void queue_command_no_notification(Command* command);
    // High priority, waking the scheduler at once.
    void queue_priority_command(Command* command);

private:
    friend class CommandConsumer;

    enum class Queueing { LOW, LOW_NOTIFIED, HIGH };
    void forward(Command* command, Queueing how);

    // Marks the producer dead, waiting for a thread that is queueing through
    // it at that moment, so that the component is never entered afterwards.
    bool consumer_is_dead();

    CommandConsumer* m_consumer;
    LogHandle m_log_handle;
    bool m_consumer_alive = true;
    bool m_dead_reported = false;
    Mutex m_mutex;
};

}  // namespace ONX

#endif  // FRAMEWORK_COMMANDPRODUCER_H_
