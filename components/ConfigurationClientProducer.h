#pragma once

#include <cstdint>
#include <string>

#include "framework/TCPMessageProducer.h"

namespace PLUV {

// The newline reader of one configuration console connection, which also
// holds the connection's logon state (nobody logged on at first). Lines go
// to the owning component's process_tcp_message.
class ConfigurationClientProducer : public ONX::TCPMessageProducer {
public:
    // Command codes of the console's request words.
    enum Command {
        HEARTBEAT = 0,
        LOGON = 1,
        GET_ITEM = 2,
        SET_ITEM = 3,
        DUMP_REGISTRATIONS = 4,
        GET_ALL = 5,
        LOGOFF = 6
    };
    static constexpr std::size_t kPrefixLength = 7;  // "client "

    ConfigurationClientProducer(ONX::CommandConsumer* owner, ONX::TCPConnection* connection,
                                std::uint32_t buffer_size);
    ~ConfigurationClientProducer() override;

    bool is_logged_on() const { return m_logged_on == 1; }
    std::string user_name() const { return m_user; }
    void set_logged_on(const std::string& user);
    void clear_logon();

    // Matches the bytes after "client " against the request words, in table
    // order, as prefixes. On a match sets the code and the position of the
    // rest (counted from the start of the line) and returns true.
    static bool parse_command(const std::string& after_prefix, int& code, std::size_t& rest);

private:
    std::int32_t m_logged_on = 0;
    std::string m_user;
};

}  // namespace PLUV
