// Stand-in for the management framework's parameter-service direct-access
// library: data-position factories reading the parameter file
// (ParameterFile.h).

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/zok/DataPositionFactory.h"
#include "framework/zok/standin/ParameterFile.h"

namespace {

class StandinPosition : public zok::DataPosition {
public:
    explicit StandinPosition(std::string text) : m_text(std::move(text)) {}
    std::uint32_t Length() override { return static_cast<std::uint32_t>(m_text.size()); }
    // *size holds the buffer's capacity on entry and the text length on return; no terminator is
    // written. Example: text "42" with *size 10 copies 2 bytes and sets *size to 2; with *size 1
    // it fails and writes nothing.
    bool Read(char* buffer, std::uint32_t* size) override {
        if (*size < m_text.size()) {
            return false;
        }
        std::memcpy(buffer, m_text.data(), m_text.size());
        *size = static_cast<std::uint32_t>(m_text.size());
        return true;
    }

private:
    std::string m_text;
};

class StandinFactory : public zok::DataPositionFactory {
public:
    zok::DataPosition* Open(const std::string& key) override {
        std::string text;
        // Null for an absent key or one of type int64, double or error.
        if (!zok::standin::ParameterFile().GetText(key, text)) {
            return nullptr;
        }
        return new StandinPosition(text);
    }
    void Release(zok::DataPosition* position) override { delete position; }
};

}  // namespace

extern "C" void* DirectCreateDataPositionFactory(void*, std::int32_t) {
    // Cast to the base before void*, matching the cast DirectDestroyDataPositionFactory makes to
    // delete it.
    return static_cast<zok::DataPositionFactory*>(new StandinFactory);
}

extern "C" void DirectDestroyDataPositionFactory(void* factory) {
    delete static_cast<zok::DataPositionFactory*>(factory);
}
