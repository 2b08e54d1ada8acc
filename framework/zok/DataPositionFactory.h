#pragma once

#include <cstdint>
#include <string>

#include "framework/zok/DataPosition.h"

namespace zok {

// The factory that DirectCreateDataPositionFactory returns (as void*).
// Open returns null for a key it cannot open; Release takes back what Open
// returned. Both may throw zok::Error.
class DataPositionFactory {
public:
    virtual ~DataPositionFactory();
    virtual DataPosition* Open(const std::string& key) = 0;
    virtual void Release(DataPosition* position) = 0;
};

}  // namespace zok
