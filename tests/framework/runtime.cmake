kpx_gtest(runtime_command_queue_test LABELS runtime
          SOURCES runtime/CommandQueueTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
