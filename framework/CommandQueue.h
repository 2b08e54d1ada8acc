#ifndef FRAMEWORK_COMMANDQUEUE_H_
#define FRAMEWORK_COMMANDQUEUE_H_

#include <cstdint>

#include "framework/Command.h"
#include "framework/LogHandle.h"

namespace ONX {

// First-in first-out list of commands linked through the commands
// themselves. Whole queues are spliced in constant time. The queue has no
// lock: its owner serialises every access. Clearing or destroying a queue
// deletes the commands still in it.
class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    std::uint32_t count() const { return m_count; }

    // The first command, left in the queue; null when empty.
    Command* peep_head() const { return m_head; }

    // Removes and returns the first command; null when empty.
    Command* read_head();

    // Append or prepend one command; a null command is ignored.
    void write_tail(Command* command);
    void write_head(Command* command);

    // Move every command of other behind this queue's last (or ahead of its
    // first), keeping their order; other is left empty. Null or empty other
    // changes nothing.
    void write_tail(CommandQueue* other);
    void write_head(CommandQueue* other);

    // Takes the command out wherever it stands and returns it; null when it
    // is null or not in the queue.
    Command* remove(Command* command);

    // Deletes every command, first to last, and leaves the queue empty.
    void clear();

private:
    static void empty(CommandQueue* queue);

    LogHandle m_log_handle;
    std::uint32_t m_count = 0;
    Command* m_head = nullptr;
    Command* m_tail = nullptr;
};

}  // namespace ONX

#endif  // FRAMEWORK_COMMANDQUEUE_H_
