// Any bytes as the body of a POST, taken by the message class of one of the
// served SOAPActions (the first byte picks it) the whole way a request goes:
// envelope, header and body parse, checks, the job's start and the reply
// text. Whatever the bytes, the message answers or starts its job and its
// reply is a finished text; nothing reads or writes outside the data.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "src/KPXClient/NEWUtilitySOAPMessage.h"
#include "src/KPXClient/NOOPSOAPMessage.h"
#include "src/KPXClient/RPCSOAPMessage.h"
#include "src/KPXClient/RecordSOAPMessage.h"
#include "src/KPXClient/RegistrationInfoSOAPMessage.h"
#include "src/KPXClient/SnapSOAPMessage.h"
#include "src/KPXClient/StateEnquirySOAPMessage.h"
#include "tests/KPXClient/fuzz/FuzzSetup.h"
#include "tests/KPXClient/support/StubCore.h"

namespace {

template <class M>
PLUV::GenericSOAPMessage* make(PLUV::ClientCore& core) {
    return new M(core, nullptr);
}

using Factory = PLUV::GenericSOAPMessage* (*)(PLUV::ClientCore&);

const Factory kMessages[] = {
    make<PLUV::RecordSOAPMessage>,
    make<PLUV::NEWUtilitySOAPMessage>,
    make<PLUV::NOOPSOAPMessage>,
    make<PLUV::RPCSOAPMessage>,
    make<PLUV::SnapSOAPMessage>,
    make<PLUV::StateEnquirySOAPMessage>,
    make<PLUV::RegistrationInfoSOAPMessage>,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::start("kpx_soap_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    httptest::StubCore core;
    // Writes are allowed, so the parse reaches the writing requests' checks.
    core.write_hosts.insert("");
    const Factory factory = kMessages[data[0] % (sizeof kMessages / sizeof kMessages[0])];
    std::unique_ptr<PLUV::GenericSOAPMessage> message(factory(core));
    // The session hands the body over where it lies in its buffer.
    std::vector<char> body(data + 1, data + size);
    message->process_message(body.data(), static_cast<std::uint32_t>(body.size()));
    std::uint16_t status = 0;
    const std::string reply = message->get_reply(status);
    if (status != 0 && status != 200 && status != 500) {
        std::abort();
    }
    return 0;
}
