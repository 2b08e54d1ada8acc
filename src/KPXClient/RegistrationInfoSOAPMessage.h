#pragma once

#include <cstddef>

#include "framework/ObjectPool.h"
#include "src/KPXClient/GenericSOAPMessage.h"

namespace PLUV {

// "RegistrationInfo": answers at once with the head-end table (this system
// and every handler registered since start-up). Only the header is read.
// Any client state; the job ends inside its own execute.
class RegistrationInfoSOAPMessage : public GenericSOAPMessage {
public:
    RegistrationInfoSOAPMessage(ClientCore& client, ServiceHandler* handler);

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void execute() override;

private:
    static ObjectPool s_pool;
};

}  // namespace PLUV
