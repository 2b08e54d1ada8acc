/*
 * Reads a web-service answer with pugixml and takes job_id, category and executionstatus from the
 * RegisterHeadendResponse element under soap:Body. A child that is absent leaves its default in
 * place (0, "UNKNOWN" or false). A buffer that cannot be parsed returns true with nothing marked
 * present. Parse exceptions are logged along with the start of the buffer.
 */
#include "src/KPXClient/RegisterHeadendResponse.h"

#include <strings.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

ObjectPool RegisterHeadendResponse::s_pool(sizeof(RegisterHeadendResponse));

RegisterHeadendResponse::RegisterHeadendResponse() : m_log_handle("RegisterHeadendResponse") {}

bool RegisterHeadendResponse::process_message(const char* body, std::uint32_t length) {
    // Only the start of a web service's body is logged, control bytes made
    // visible: it is outside input and may be large.
    const std::string shown = GenericSOAPMessage::dump_bytes(body, length);
    try {
        pugi::xml_document document;
        const pugi::xml_parse_result loaded = document.load_buffer(body, length);
        if (!loaded) {
            ONX_LOG_WRN(
                m_log_handle, 0, this,
                "pugixml:load_buffer() failed, error description: " << loaded.description());
            // Text that cannot be parsed is only logged, and m_present stays false.
            return true;
        }
        // The envelope's header children (id, version, expected state, strip
        // whitespace) say nothing the answer needs; only its body counts.
        const pugi::xml_node envelope = document.first_child();
        const pugi::xml_node answer = envelope.child("soap:Body").child("RegisterHeadendResponse");
        if (answer) {
            if (const pugi::xml_node id = answer.child("job_id")) {
                // strtoul reads base 10; text that is not a number gives 0, and the value is cut
                // to 32 bits.
                m_job_id = static_cast<std::uint32_t>(std::strtoul(id.text().get(), nullptr, 10));
            }
            if (const pugi::xml_node category = answer.child("category")) {
                m_category = category.text().get();
            }
            if (const pugi::xml_node status = answer.child("executionstatus")) {
                // Only "true", in any case, counts as true, so "1" reads as false.
                m_execution_status = strcasecmp(status.text().get(), "true") == 0;
            }
            // The answer is marked present even when all three children are missing.
            m_present = true;
        }
        return true;
    } catch (const SOAPMessageParseFailed& e) {
        m_error_text = e.get_info();
        m_present = false;
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "RegisterHeadendResponse::process_message SOAPMessageParseFailed exception "
                        << " Exception:" << m_error_text << " Length:" << length
                        << "  Buffer:" << shown);
        return false;
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "Exception caught in RegisterHeadendResponse::process_message() xml parsing"
                        << ", exception type: " << exception_type(e)
                        << ", details: " << exception_details(e) << ", buffer length:" << length
                        << ", buffer content:" << shown);
        return false;
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 0, this,
                    "Exception caught in RegisterHeadendResponse::process_message() xml parsing"
                        << kUnexpectedException << " Buffer length:" << length
                        << ", buffer content:" << shown);
        // After the critical log, an unknown exception is rethrown to the caller.
        throw;
    }
}

}  // namespace PLUV
