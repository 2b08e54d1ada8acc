/*
 * Builds the SOAP fault envelope as one string, either fresh or appended to a reply already being
 * written; build_soap_fault only reserves room and then delegates to append_soap_fault.
 */
#include "src/KPXClient/SOAPFault.h"

namespace PLUV {

std::string build_soap_fault(const std::string& faultcode, const std::string& faultstring,
                             const std::string& details, const std::string& header) {
    std::string text;
    // The fixed markup is under 320 bytes, so with the four texts added every append below fits
    // the first allocation.
    text.reserve(320 + faultcode.size() + faultstring.size() + details.size() + header.size());
    append_soap_fault(text, faultcode, faultstring, details, header);
    return text;
}

void append_soap_fault(std::string& out, std::string_view faultcode, std::string_view faultstring,
                       std::string_view details, std::string_view header) {
    out += kSoapEnvelopeStart;
    out += "<soap:Header>";
    out += header;
    out += "</soap:Header><soap:Body><soap:Fault><faultcode>";
    out += faultcode;
    out += "</faultcode><faultstring>";
    out += faultstring;
    out += "</faultstring><details>";
    out += details;
    out += "</details></soap:Fault></soap:Body></soap:Envelope>\n";
}

}  // namespace PLUV
