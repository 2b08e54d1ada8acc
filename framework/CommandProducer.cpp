/*
 * Every queueing call goes through forward. Under the producer's mutex, forward either hands the
 * command to the component's remote high or low queue, or deletes it once consumer_is_dead has
 * cleared the alive flag. Because consumer_is_dead takes the same mutex, a forward already in
 * progress finishes before the flag drops. The producer can therefore outlive its component and
 * keep accepting calls.
 */
#include "framework/CommandProducer.h"

#include "framework/ArgCommand.h"
#include "framework/CommandConsumer.h"
#include "framework/MutexGuard.h"
#include "framework/NullPointerException.h"

namespace ONX {

namespace {
const logmask_t kMask(1ULL << 5, 0, 0);  // bit 6
}

CommandProducer::CommandProducer(CommandConsumer* consumer, std::string interface_name,
                                 std::string interface_type)
    : Interface(std::move(interface_name), std::move(interface_type)),
      m_consumer(consumer),
      m_log_handle("CommandProducer") {
    ONX_LOG_DEBUG(m_log_handle, kMask, this, "Constructing");
    if (consumer == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10528, this, "Valid pointer to command consumer is required.");
        throw NullPointerException(__FILE__, __LINE__);
    }
}

CommandProducer::~CommandProducer() {
    ONX_LOG_DEBUG(m_log_handle, kMask, this, "Destructing");
}

void CommandProducer::forward(Command* command, Queueing how) {
    // The lock is held through the consumer's queueing call, so the component cannot be marked
    // dead, and so deleted, while that call is still inside it.
    MutexGuard guard(m_mutex);
    if (m_consumer_alive) {
        switch (how) {
            case Queueing::HIGH:
                m_consumer->queue_priority_command(command);
                break;
            case Queueing::LOW_NOTIFIED:
                m_consumer->queue_command(command, true);
                break;
            case Queueing::LOW:
                m_consumer->queue_command(command, false);
                break;
        }
        return;
    }
    // Only the first refusal is logged; the flag is read and set under the same mutex as the alive
    // flag.
    if (!m_dead_reported) {
        ONX_LOG_ERR(m_log_handle, 10538, this,
                    "Consumer is dead, command cannot be sent. Producer name is " << get_name());
        m_dead_reported = true;
    }
    // A refused command is still consumed: queueing always takes ownership, so callers never free
    // a command themselves.
    delete command;
}

void CommandProducer::queue_command(Command* command) {
    forward(command, Queueing::LOW);
}

void CommandProducer::queue_command_with_notification(Command* command) {
    forward(command, Queueing::LOW_NOTIFIED);
}

// Same path as queue_command: low priority with no wake-up.
void CommandProducer::queue_command_no_notification(Command* command) {
    forward(command, Queueing::LOW);
}

void CommandProducer::queue_priority_command(Command* command) {
    forward(command, Queueing::HIGH);
}

void CommandProducer::stop() {
    // The stop travels like any other command, so a producer whose component is gone deletes it
    // instead of calling stop.
    queue_priority_command(new NoArgCommand<CommandConsumer>(m_consumer, &CommandConsumer::stop));
}

bool CommandProducer::consumer_is_dead() {
    {
        // The lock is released before logging, and only the flag change needs it.
        MutexGuard guard(m_mutex);
        m_consumer_alive = false;
    }
    ONX_LOG_INFO(m_log_handle, kMask, this, "Consumer is dead");
    return true;
}

}  // namespace ONX
