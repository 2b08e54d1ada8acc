#pragma once

#include <cstddef>
#include <string>

#include "framework/ObjectPool.h"
#include "src/KPXClient/GenericSOAPMessage.h"

namespace PLUV {

// "RegistrationInfo": answers at once with the head-end table (only the
// request's header is read). The job ends inside its own execute, so
// process_message returns false with the reply already sent. Any client
// state; no write access needed.
class RegistrationInfoSOAPMessage : public GenericSOAPMessage {
public:
    RegistrationInfoSOAPMessage(ClientCore& client, ServiceHandler* handler);
    ~RegistrationInfoSOAPMessage() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void execute() override;

private:
    static ObjectPool s_pool;
};

}  // namespace PLUV
