#ifndef FRAMEWORK_HANDLERGUARD_H_
#define FRAMEWORK_HANDLERGUARD_H_

#include "framework/LogHandle.h"

namespace ONX {

class CommandConsumer;

// Every call from a scheduler into a component's code runs inside this
// guard: an escaping exception is logged as ERR_10532 through the given
// handle and handed to the component's process_unhandled_exception (an
// ONX::Exception as it is, anything else as an ONX::UnexpectedException);
// the caller then carries on as if the call had returned. What
// process_unhandled_exception itself throws passes out of the guard.
class HandlerGuard {
public:
    template <class F>
    static bool run(LogHandle& log_handle, const void* object, CommandConsumer* consumer,
                    F&& call) {
        try {
            call();
            return true;
        } catch (...) {
            handle_current(log_handle, object, consumer);
            return false;
        }
    }

    // Logs the exception being handled and hands it to the consumer.
    static void handle_current(LogHandle& log_handle, const void* object,
                               CommandConsumer* consumer);

    // Logs the exception being handled as ERR_10532, handing it to nobody.
    static void log_current(LogHandle& log_handle, const void* object);
};

}  // namespace ONX

#endif  // FRAMEWORK_HANDLERGUARD_H_
