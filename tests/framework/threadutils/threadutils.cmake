kpx_gtest(threadutils_test LABELS urllib TIMEOUT 120
          SOURCES BlockingQueueTest.cpp RecursiveMutexTest.cpp SemaphoreThreadTest.cpp
          LIBS threadutils)
