#pragma once

#include <cstdint>

namespace zok {

// Wrappers of the parameter-service direct-access library's entries. Each
// call loads the library by name (DynamicLibLoader), finds the entry of the
// same name and calls it with the arguments unchanged.
namespace HiwDirect {

inline constexpr const char* kFileName = "libHiwDirect.so";

// Makes a data-position factory; the system passes (null, 1000).
void* DirectCreateDataPositionFactory(void* partition, std::int32_t i2);
void DirectDestroyDataPositionFactory(void* factory);
void* DirectCreateDataPositionFactoryExt1(void* partition, std::int32_t i2);

bool DirectTestServerAvailable(std::int32_t i1);
void* DirectOpenPartition(void* p1, std::int32_t i2);
void* DirectOpenPartitionExt1(void* p1, std::int32_t i2);
void* DirectCreateSequentialSearchOptimiser();
void* DirectCreateFieldArraySearchOptimiser();
void* DirectCreateTransactionalViewer();
void* DirectCreateTransactionalUpdater();
void DirectDestroySequentialSearchOptimiser(void* p1);
void DirectDestroyFieldArraySearchOptimiser(void* p1);
void DirectDestroyTransactionalViewer(void* p1);
void DirectDestroyTransactionalUpdater(void* p1);
void DirectSetInternalLogger(void* p1);
void DirectSetExternalLogger(void* p1);
void DirectDestroyPartitionIterator(void* p1);
void DirectChangeMemoryUsage(std::int32_t i1);
void DirectClearElements(void* p1, void* p2);
void DirectSetStartTransactionTimeout(std::int32_t i1, std::int64_t l2);
void* DirectCreatePartitionIterator(void* p1, void* p2);

}  // namespace HiwDirect
}  // namespace zok
