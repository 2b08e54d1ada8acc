#pragma once

#include <string>
#include <string_view>

namespace PLUV {

// The SOAP 1.1 envelope of a fault:
//   <?xml version="1.0"?><soap:Envelope xmlns:soap="..."><soap:Header>header
//   </soap:Header><soap:Body><soap:Fault><faultcode>..</faultcode>
//   <faultstring>..</faultstring><details>..</details></soap:Fault>
//   </soap:Body></soap:Envelope> and a line feed.
// The texts are inserted as given: callers escape what came from outside.
std::string build_soap_fault(const std::string& faultcode, const std::string& faultstring,
                             const std::string& details, const std::string& header);
// The same envelope appended to out.
void append_soap_fault(std::string& out, std::string_view faultcode, std::string_view faultstring,
                       std::string_view details, std::string_view header);

// The opening of every SOAP document the system writes.
inline constexpr std::string_view kSoapEnvelopeStart =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";

}  // namespace PLUV
