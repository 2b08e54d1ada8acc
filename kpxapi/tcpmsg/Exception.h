#pragma once

#include <exception>
#include <string>

namespace TCPMSG {

// What every operation of the library throws: a text and a code (the
// system's error number for socket failures, else 0 or the offending value).
// Subclasses differ only in their name.
class Exception : public std::exception {
public:
    explicit Exception(const std::string& text, int code = 0) : m_text(text), m_code(code) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return m_text.c_str(); }
    virtual const char* name() const noexcept { return "Exception"; }

    int code() const noexcept { return m_code; }
    // name + " - " + text + " (" + code + ")"
    std::string to_string() const;

private:
    std::string m_text;
    int m_code;
};

#define TCPMSG_EXCEPTION(cls)                                                          \
    class cls : public Exception {                                                     \
    public:                                                                            \
        explicit cls(const std::string& text, int code = 0) : Exception(text, code) {} \
        const char* name() const noexcept override { return #cls; }                    \
    }

TCPMSG_EXCEPTION(InitException);
// Sending on a closed connection.
TCPMSG_EXCEPTION(NotConnectedException);
// A message that cannot be framed, or a received frame that fails its check.
TCPMSG_EXCEPTION(InvalidMsgException);
// Sending after the disconnect notice; disconnecting a closed connection.
TCPMSG_EXCEPTION(ProtocolException);
// A failed socket call; the code is the system's error number.
TCPMSG_EXCEPTION(SocketException);
TCPMSG_EXCEPTION(AlreadyConnectedException);
TCPMSG_EXCEPTION(AlreadyListeningException);
TCPMSG_EXCEPTION(NotListeningException);

#undef TCPMSG_EXCEPTION

}  // namespace TCPMSG
