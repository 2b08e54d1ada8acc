// Outside texts from the input -- QDT's id and handler, a handler's record
// key, result string, notice details, registration texts and field values,
// and encoded container values -- through every writer of replies, faults,
// notices, registrations and snap pushes. Each document must be
// well-formed XML for a strict parser, read by pugixml with its elements
// there, and a text that is plain must read back as it was given.
//
// Input: seven texts, each a length byte and its bytes, then encoded
// values, each a byte choosing the container type, a two-byte length and
// the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/KPXClient/fuzz/FuzzSetup.h"
#include "tests/KPXClient/support/EveryDocument.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t left() const { return m_size - m_at; }
    std::size_t number(int bytes) {
        std::size_t n = 0;
        for (int i = 0; i < bytes && m_at < m_size; ++i) {
            n = n * 256 + m_data[m_at++];
        }
        return n;
    }
    std::string bytes(std::size_t n) {
        n = n < left() ? n : left();
        std::string out(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

bool plain(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::start("kpx_document_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    everydoc::Texts texts;
    for (std::string* text : {&texts.id, &texts.handler, &texts.pux, &texts.result, &texts.details,
                              &texts.filter, &texts.value}) {
        *text = in.bytes(in.number(1));
    }
    while (in.left() >= 3) {
        const int code = 20 + static_cast<int>(in.number(1) % 11);
        texts.encoded[code] = in.bytes(in.number(2));
    }
    httptest::StubCore core;
    for (const everydoc::Document& d : everydoc::every_document(texts, core)) {
        const std::string fault = everydoc::check(d, [](const everydoc::Echo& echo) {
            return plain(*echo.text) ? std::optional<std::string>(*echo.text) : std::nullopt;
        });
        if (!fault.empty()) {
            std::fprintf(stderr, "%s\n%s\n", fault.c_str(), d.text.c_str());
            std::abort();
        }
    }
    return 0;
}
