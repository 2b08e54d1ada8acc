kpx_gtest(platform_thread_test LABELS urllib TIMEOUT 120
          SOURCES ThreadTest.cpp SemaphoreTest.cpp LIBS platform)
