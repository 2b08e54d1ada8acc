/*
 * Turns the exception currently being handled into a log record and, for handle_current, into a
 * call to the consumer, so one catch (...) in run covers every type.
 */
#include "framework/HandlerGuard.h"

#include <exception>

#include "framework/CommandConsumer.h"
#include "framework/Exception.h"
#include "framework/TimerExceptions.h"

namespace ONX {

void HandlerGuard::handle_current(LogHandle& log_handle, const void* object,
                                  CommandConsumer* consumer) {
    try {
        // Rethrows the in-flight exception to sort it by type; calling either function outside a
        // catch handler would reach std::terminate.
        throw;
    } catch (Exception& e) {
        ONX_LOG_ERR(log_handle, 10532, object, e);
        consumer->process_unhandled_exception(e);
    } catch (std::exception& e) {
        ONX_LOG_ERR(log_handle, 10532, object, e.what());
        UnexpectedException unexpected(__FILE__, __LINE__);
        consumer->process_unhandled_exception(unexpected);
    } catch (...) {
        ONX_LOG_ERR(log_handle, 10532, object, "Unknown exception caught");
        UnexpectedException unexpected(__FILE__, __LINE__);
        consumer->process_unhandled_exception(unexpected);
    }
}

void HandlerGuard::log_current(LogHandle& log_handle, const void* object) {
    try {
        throw;
    } catch (Exception& e) {
        ONX_LOG_ERR(log_handle, 10532, object, e);
    } catch (std::exception& e) {
        ONX_LOG_ERR(log_handle, 10532, object, e.what());
    } catch (...) {
        ONX_LOG_ERR(log_handle, 10532, object, "Unknown exception caught");
    }
}

}  // namespace ONX
