#pragma once

// One record as a handler returns it: its key, its fields and (from
// MSG_VER_0_1_0_5) the positions of the fields that may not be edited.

#include <string>

#include "kpxapi/InReply.h"
#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {
namespace KPXClientIn {

class RecordRetrieveReply : public Reply {
public:
    explicit RecordRetrieveReply(int32_t correlation_id);
    RecordRetrieveReply(from_wire_t, const std::string& bytes);

    void dump() override;

    std::string m_pux;
    uint16_t m_domain = 0;
    t_dbe_global_field_vector s_fields;

protected:
    // The non-editable list is packed under a guard: an error in it, a
    // position outside s_fields or a count the data cannot hold, marks no
    // field, replaces m_resultString with the error's description and lets
    // decoding go on.
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;

private:
    void pack_non_editable(std::string& bytes, msgpos_t& pos, bool write);
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
