/*
 * Wrappers of the direct-reading client library's entries, built the same way as the
 * parameter-service wrappers. Each call loads kFileName by name through a fresh DynamicLibLoader,
 * finds the entry spelled like the wrapper and calls it through the wrapper's own type. The
 * wrapper's parameter and result types must therefore match the exported entry. Handles travel as
 * void* and come back unchanged; nothing here checks them for null. A missing library or entry
 * throws zok::Error at the call that needs it.
 */
#include "framework/zok/HiwDirect.h"

#include "framework/zok/CallEntry.h"

namespace zok::HiwDirect {

void* DirectCreateDataPositionFactory(void* partition, std::int32_t i2) {
    // The handle returned here is the DataPositionFactory, passed as void*, and must be cast back
    // to DataPositionFactory* before Open or Release is called on it.
    return CallEntry<decltype(DirectCreateDataPositionFactory)>(
        kFileName, "DirectCreateDataPositionFactory", partition, i2);
}

void DirectDestroyDataPositionFactory(void* factory) {
    CallEntry<decltype(DirectDestroyDataPositionFactory)>(
        kFileName, "DirectDestroyDataPositionFactory", factory);
}

void* DirectCreateDataPositionFactoryExt1(void* partition, std::int32_t i2) {
    return CallEntry<decltype(DirectCreateDataPositionFactoryExt1)>(
        kFileName, "DirectCreateDataPositionFactoryExt1", partition, i2);
}

bool DirectTestServerAvailable(std::int32_t i1) {
    // The answer is the entry's own result. A library that cannot be loaded throws instead of
    // giving false.
    return CallEntry<decltype(DirectTestServerAvailable)>(kFileName, "DirectTestServerAvailable",
                                                          i1);
}

void* DirectOpenPartition(void* p1, std::int32_t i2) {
    return CallEntry<decltype(DirectOpenPartition)>(kFileName, "DirectOpenPartition", p1, i2);
}

void* DirectOpenPartitionExt1(void* p1, std::int32_t i2) {
    return CallEntry<decltype(DirectOpenPartitionExt1)>(kFileName, "DirectOpenPartitionExt1", p1,
                                                        i2);
}

void* DirectCreateSequentialSearchOptimiser() {
    // Entries with no arguments are still looked up through a new loader on every call.
    return CallEntry<decltype(DirectCreateSequentialSearchOptimiser)>(
        kFileName, "DirectCreateSequentialSearchOptimiser");
}

void* DirectCreateFieldArraySearchOptimiser() {
    return CallEntry<decltype(DirectCreateFieldArraySearchOptimiser)>(
        kFileName, "DirectCreateFieldArraySearchOptimiser");
}

void* DirectCreateTransactionalViewer() {
    return CallEntry<decltype(DirectCreateTransactionalViewer)>(kFileName,
                                                                "DirectCreateTransactionalViewer");
}

void* DirectCreateTransactionalUpdater() {
    return CallEntry<decltype(DirectCreateTransactionalUpdater)>(
        kFileName, "DirectCreateTransactionalUpdater");
}

void DirectDestroySequentialSearchOptimiser(void* p1) {
    // Each Destroy wrapper only forwards its pointer; which object that pointer must be is left to
    // the entry.
    CallEntry<decltype(DirectDestroySequentialSearchOptimiser)>(
        kFileName, "DirectDestroySequentialSearchOptimiser", p1);
}

void DirectDestroyFieldArraySearchOptimiser(void* p1) {
    CallEntry<decltype(DirectDestroyFieldArraySearchOptimiser)>(
        kFileName, "DirectDestroyFieldArraySearchOptimiser", p1);
}

void DirectDestroyTransactionalViewer(void* p1) {
    CallEntry<decltype(DirectDestroyTransactionalViewer)>(kFileName,
                                                          "DirectDestroyTransactionalViewer", p1);
}

void DirectDestroyTransactionalUpdater(void* p1) {
    CallEntry<decltype(DirectDestroyTransactionalUpdater)>(kFileName,
                                                           "DirectDestroyTransactionalUpdater", p1);
}

void DirectSetInternalLogger(void* p1) {
    CallEntry<decltype(DirectSetInternalLogger)>(kFileName, "DirectSetInternalLogger", p1);
}

void DirectSetExternalLogger(void* p1) {
    CallEntry<decltype(DirectSetExternalLogger)>(kFileName, "DirectSetExternalLogger", p1);
}

void DirectDestroyPartitionIterator(void* p1) {
    CallEntry<decltype(DirectDestroyPartitionIterator)>(kFileName, "DirectDestroyPartitionIterator",
                                                        p1);
}

void DirectChangeMemoryUsage(std::int32_t i1) {
    CallEntry<decltype(DirectChangeMemoryUsage)>(kFileName, "DirectChangeMemoryUsage", i1);
}

void DirectClearElements(void* p1, void* p2) {
    CallEntry<decltype(DirectClearElements)>(kFileName, "DirectClearElements", p1, p2);
}

void DirectSetStartTransactionTimeout(std::int32_t i1, std::int64_t l2) {
    // The timeout goes through as a 64-bit value, so the entry must take a parameter of the same
    // width.
    CallEntry<decltype(DirectSetStartTransactionTimeout)>(
        kFileName, "DirectSetStartTransactionTimeout", i1, l2);
}

void* DirectCreatePartitionIterator(void* p1, void* p2) {
    // The entry's result is handed back unchanged, null included.
    return CallEntry<decltype(DirectCreatePartitionIterator)>(
        kFileName, "DirectCreatePartitionIterator", p1, p2);
}

}  // namespace zok::HiwDirect
