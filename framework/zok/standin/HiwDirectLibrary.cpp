// Stand-in for the management framework's parameter-service direct-access
// library: data-position factories over a partition.

#include <cstdint>

namespace {

struct DataPositionFactory {
    void* partition;
    std::int32_t size;
};

}  // namespace

extern "C" void* DirectCreateDataPositionFactory(void* partition, std::int32_t size) {
    return new DataPositionFactory{partition, size};
}

extern "C" void DirectDestroyDataPositionFactory(void* factory) {
    delete static_cast<DataPositionFactory*>(factory);
}
