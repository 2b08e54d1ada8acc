kpx_gtest(exception_test LABELS framework SOURCES ExceptionTest.cpp LIBS framework)
# Faults are thrown out of the signal handler on purpose, which
# ThreadSanitizer's own signal handling cannot follow.
if(NOT KPX_TSAN)
    kpx_gtest(structured_exception_test LABELS framework
              SOURCES StructuredExceptionTest.cpp LIBS framework)
endif()
kpx_gtest(mutex_test LABELS framework SOURCES MutexTest.cpp LIBS framework)
kpx_gtest(rwlock_test LABELS framework SOURCES RWLockTest.cpp LIBS framework)
kpx_gtest(notifier_test LABELS framework SOURCES NotifierTest.cpp LIBS framework)
kpx_gtest(smart_pointer_test LABELS framework SOURCES SmartPointerTest.cpp LIBS framework)
kpx_gtest(object_pool_test LABELS framework SOURCES ObjectPoolTest.cpp LIBS framework)
