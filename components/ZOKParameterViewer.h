#pragma once

#include <string>

namespace zok {
class DataPositionFactory;
}

namespace PLUV {

// Reads single parameters directly from the parameter service, on the
// calling thread. Sizes are 32-bit: values of 65,535 bytes and more are read
// whole. The constructor throws zok::Error when the direct-access library
// cannot be used.
class ZOKParameterViewer {
public:
    ZOKParameterViewer();
    ~ZOKParameterViewer();
    ZOKParameterViewer(const ZOKParameterViewer&) = delete;
    ZOKParameterViewer& operator=(const ZOKParameterViewer&) = delete;

    // The value of the parameter `key` (up to its first zero byte); false,
    // leaving `value` as it was, when it cannot be read.
    bool fetch(const std::string& key, std::string& value);

private:
    zok::DataPositionFactory* m_factory;
};

}  // namespace PLUV
