#include "src/KPXClient/SOAPFault.h"

namespace PLUV {

const char* const kSoapEnvelopeStart =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";

std::string build_soap_fault(const std::string& faultcode, const std::string& faultstring,
                             const std::string& details, const std::string& header) {
    std::string text;
    text.reserve(320 + faultcode.size() + faultstring.size() + details.size() + header.size());
    text += kSoapEnvelopeStart;
    text += "<soap:Header>";
    text += header;
    text += "</soap:Header><soap:Body><soap:Fault><faultcode>";
    text += faultcode;
    text += "</faultcode><faultstring>";
    text += faultstring;
    text += "</faultstring><details>";
    text += details;
    text += "</details></soap:Fault></soap:Body></soap:Envelope>\n";
    return text;
}

}  // namespace PLUV
