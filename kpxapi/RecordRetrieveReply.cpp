/*
 * Encodes and decodes one retrieved record in this order: the base reply fields, the key text, the
 * domain, the field vector, then from MSG_VER_0_1_0_5 the positions of the non-editable fields.
 * The version gate is worked out once and serves both the field vector and that list.
 */
#include "kpxapi/RecordRetrieveReply.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "kpxapi/ErrorText.h"
#include "kpxapi/WireReader.h"

namespace KPXAPI {
namespace KPXClientIn {

RecordRetrieveReply::RecordRetrieveReply(int32_t correlation_id)
    : Reply(correlation_id, RECORD_REQUEST_REP) {}

RecordRetrieveReply::RecordRetrieveReply(from_wire_t, const std::string& bytes) : Reply(0, 0) {
    read_from(bytes);
}

void RecordRetrieveReply::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                           const MsgVer& peer_version) {
    Reply::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_pux, write);
    pack_value(bytes, pos, m_domain, write);
    const MsgVer gate = min_msg_ver(write, peer_version);
    pack_field_vector(s_fields, bytes, pos, write, gate);
    if (gate >= MSG_VER_0_1_0_5) {
        // A failure in the list is contained. m_resultString is replaced with the exception's
        // type, message, direction and record key, and serialisation returns normally.
        try {
            pack_non_editable(bytes, pos, write);
        } catch (const std::exception& e) {
            m_resultString = "Exception caught in KPXAPI RecordRetrieveReply::serialise_helper()";
            m_resultString += ", exception type : " + exception_type_name(e);
            m_resultString += ", details: " + std::string(e.what());
            m_resultString += write ? ", when serialising" : ", when deserialising";
            m_resultString += ", PUX: " + m_pux + ", Domain: " + std::to_string(m_domain);
        }
    }
}

void RecordRetrieveReply::pack_non_editable(std::string& bytes, msgpos_t& pos, bool write) {
    if (write) {
        // On write the list holds the index of each field whose editable is false. With four
        // fields of which 1 and 3 are locked, it is [1, 3].
        std::vector<int32_t> positions;
        for (size_t i = 0; i < s_fields.size(); ++i) {
            if (!s_fields[i].editable) {
                positions.push_back(static_cast<int32_t>(i));
            }
        }
        pack_list<uint32_t>(bytes, pos, positions, true, sizeof(int32_t), pack_value<int32_t>);
        return;
    }
    // The positions are used where they lie in the message: once the count
    // has passed its check, all of them are there.
    WireReader in(bytes, pos);
    WireReader::Commit commit(in, pos);
    const uint64_t count = in.list_count<uint32_t>(sizeof(int32_t));
    const char* list = in.skip(count * sizeof(int32_t));
    // Reads each 32-bit position with memcpy from the raw bytes, which need not be aligned for
    // int32_t.
    const auto position = [list](uint64_t i) {
        int32_t at;
        std::memcpy(&at, list + i * sizeof(int32_t), sizeof at);
        return at;
    };
    // Every position is checked before any field is marked.
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t at = position(i);
        if (at < 0 || static_cast<size_t>(at) >= s_fields.size()) {
            throw std::out_of_range("non-editable position " + std::to_string(at) +
                                    " outside the " + std::to_string(s_fields.size()) + " fields");
        }
    }
    // Reading only ever clears editable, so a field not listed keeps the value it had after
    // pack_field_vector. With three fields and positions [0, 5], the check throws on 5 and field 0
    // stays as decoded.
    for (uint64_t i = 0; i < count; ++i) {
        s_fields[static_cast<size_t>(position(i))].editable = false;
    }
}

void RecordRetrieveReply::dump() {
    Reply::dump();
    dump_out() << "m_pux: " << m_pux << '\n';
    dump_out() << "m_domain: " << m_domain << '\n';
    dump_field_vector(dump_out(), s_fields);
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
