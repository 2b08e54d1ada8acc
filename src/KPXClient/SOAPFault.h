#pragma once

#include <string>

namespace PLUV {

// The SOAP 1.1 envelope of a fault:
//   <?xml version="1.0"?><soap:Envelope xmlns:soap="..."><soap:Header>header
//   </soap:Header><soap:Body><soap:Fault><faultcode>..</faultcode>
//   <faultstring>..</faultstring><details>..</details></soap:Fault>
//   </soap:Body></soap:Envelope> and a line feed.
// The texts are inserted as given: callers escape what came from outside.
std::string build_soap_fault(const std::string& faultcode, const std::string& faultstring,
                             const std::string& details, const std::string& header);

// The opening of every SOAP document the system writes.
extern const char* const kSoapEnvelopeStart;

}  // namespace PLUV
