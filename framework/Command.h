#ifndef FRAMEWORK_COMMAND_H_
#define FRAMEWORK_COMMAND_H_

namespace ONX {

class CommandQueue;

// One unit of work for a component: built on any thread, executed once on the
// component's own thread and then deleted. Commands are linked through
// themselves, so queueing one allocates nothing. A command is in at most one
// queue at a time; whoever builds it owns it until a queueing operation has
// returned normally, the queue from then on.
class Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() { m_next = nullptr; }

    virtual void execute() = 0;

private:
    friend class CommandQueue;
    Command* m_next = nullptr;  // next command of the queue that holds this one
};

}  // namespace ONX

#endif  // FRAMEWORK_COMMAND_H_
