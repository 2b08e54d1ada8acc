/*
 * Keeps a console connection's logon state and recognises its request words. parse_command tries
 * each entry of kWords as a prefix of the text after "client ", and the first hit gives the
 * command code and the position where the arguments begin.
 */
#include "components/ConfigurationClientProducer.h"

namespace PLUV {

namespace {

struct Word {
    const char* text;
    int code;
};

// Order matters only where one word is a prefix of another, and none here is. A shorter new entry
// must still go after any longer word it is a prefix of, or it would match first.
const Word kWords[] = {{"heartbeat", ConfigurationClientProducer::HEARTBEAT},
                       {"logon", ConfigurationClientProducer::LOGON},
                       {"logoff", ConfigurationClientProducer::LOGOFF},
                       {"rqst get item", ConfigurationClientProducer::GET_ITEM},
                       {"rqst set item", ConfigurationClientProducer::SET_ITEM},
                       {"rqst get all", ConfigurationClientProducer::GET_ALL},
                       {"rqst dump reg", ConfigurationClientProducer::DUMP_REGISTRATIONS}};

}  // namespace

ConfigurationClientProducer::ConfigurationClientProducer(ONX::CommandConsumer* owner,
                                                         ONX::TCPConnection* connection,
                                                         std::uint32_t buffer_size)
    : ONX::TCPMessageProducer(owner, connection, buffer_size) {}

ConfigurationClientProducer::~ConfigurationClientProducer() = default;

void ConfigurationClientProducer::set_logged_on(const std::string& user) {
    m_logged_on = 1;
    m_user = user;
}

void ConfigurationClientProducer::clear_logon() {
    m_logged_on = 0;
    m_user.clear();
}

bool ConfigurationClientProducer::parse_command(const std::string& after_prefix, int& code,
                                                std::size_t& rest) {
    for (const Word& word : kWords) {
        const std::string text(word.text);
        if (after_prefix.compare(0, text.size(), text) == 0) {
            code = word.code;
            // Counted from the start of the line: "rqst set item" is 13 bytes, so rest is 7 + 13 =
            // 20.
            rest = kPrefixLength + text.size();
            return true;
        }
    }
    return false;
}

}  // namespace PLUV
