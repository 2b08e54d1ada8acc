#pragma once

// What the messages of both directions share: the 13-byte header (writer's
// version, type code, correlation identifier, reply-expected flag), the one
// routine that writes or reads a message, the gate version and the dump
// stream.
//
// A class's serialise_helper first runs its base's, then packs its own fields,
// so the wire order is always header, base body, own body. Decoding
// constructors start from the class's initial values and read the whole
// message from position 0 with CURRENT_MSG_VER as the version.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "kpxapi/MessageTypes.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/Packing.h"

namespace KPXAPI {

// Selects a message's decoding constructor: X(from_wire, bytes) reads the
// whole message from the bytes.
struct from_wire_t {
    explicit from_wire_t() = default;
};
inline constexpr from_wire_t from_wire{};

class MessageBase {
public:
    static constexpr size_t kHeaderSize = 13;

    MessageBase(int32_t correlation_id, t_msgtype type, bool reply_expected);
    MessageBase(const MessageBase&) = delete;
    MessageBase& operator=(const MessageBase&) = delete;

    // Writes the whole message at `pos` for a peer at `peer_version`, or reads
    // it from there. Reading replaces the version with the writer's, takes the
    // gate version from it and ignores `peer_version`; it throws
    // std::out_of_range or std::length_error for data that cannot be this
    // message (Packing.h). Moves `pos` past the message.
    virtual void serialise(std::string& bytes, msgpos_t& pos, bool write,
                           const MsgVer& peer_version);
    virtual ~MessageBase();
    // Empties the dump stream and writes the message as labelled text lines.
    virtual void dump();
    virtual std::ostringstream& dump_stream() { return dump_out(); }
    // The name of the type code in this message's direction.
    virtual std::string get_msgtype_string() const = 0;

    // CURRENT_MSG_VER when built; the writer's version after reading.
    const MsgVer& get_version() const { return m_version; }
    // The gate version: writing, the lower of the peer's version and ours;
    // reading, the lower of the header's version and ours.
    MsgVer min_msg_ver(bool write, const MsgVer& peer_version) const;

    t_msgtype m_msgtype;
    int32_t m_correlation_id;
    bool m_reply_expected;

protected:
    virtual void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                  const MsgVer& peer_version);
    // The body of a decoding constructor.
    void read_from(const std::string& bytes);
    // The dump stream, made on first use: most messages are never dumped,
    // and a string stream is dear to build and destroy.
    std::ostringstream& dump_out();

    MsgVer m_version = CURRENT_MSG_VER;

private:
    std::unique_ptr<std::ostringstream> m_dump;
};

}  // namespace KPXAPI
