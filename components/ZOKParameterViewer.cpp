/*
 * Reads single parameter texts from the parameter service through one data-position factory owned
 * by the viewer; each fetch opens a position for the key, reads it into a buffer sized from its
 * length, then releases the position.
 */
#include "components/ZOKParameterViewer.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "framework/zok/DataPositionFactory.h"
#include "framework/zok/HiwDirect.h"

namespace PLUV {

ZOKParameterViewer::ZOKParameterViewer()
    : m_factory(static_cast<zok::DataPositionFactory*>(
          zok::HiwDirect::DirectCreateDataPositionFactory(nullptr, 1000))) {}

ZOKParameterViewer::~ZOKParameterViewer() {
    try {
        zok::HiwDirect::DirectDestroyDataPositionFactory(m_factory);
    } catch (...) {
        // Nothing more can be done at shutdown.
    }
}

bool ZOKParameterViewer::fetch(const std::string& key, std::string& value) {
    if (m_factory == nullptr) {
        return false;
    }
    try {
        zok::DataPosition* position = m_factory->Open(key);
        if (position == nullptr) {
            return false;
        }
        // Releases the position on every later exit, early return or throw alike, ignoring any
        // throw from Release itself.
        struct Releaser {
            zok::DataPositionFactory* factory;
            zok::DataPosition* position;
            ~Releaser() {
                try {
                    factory->Release(position);
                } catch (...) {
                }
            }
        } releaser{m_factory, position};
        const std::uint32_t length = position->Length();
        // UINT32_MAX is refused because length + 1 would wrap to 0 in size below.
        if (length == UINT32_MAX) {
            return false;
        }
        // Zero-filled with one byte past length, so strnlen finds an end even when Read fills all
        // length bytes.
        std::unique_ptr<char[]> buffer(new char[std::size_t{length} + 1]());
        std::uint32_t size = length + 1;
        const bool ok = position->Read(buffer.get(), &size);
        if (ok) {
            value.assign(buffer.get(), strnlen(buffer.get(), std::size_t{length} + 1));
        }
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace PLUV
