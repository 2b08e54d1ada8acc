kpx_gtest(runtime_command_queue_test LABELS runtime
          SOURCES runtime/CommandQueueTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
kpx_gtest(runtime_poll_list_test LABELS runtime
          SOURCES runtime/PollListTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
kpx_gtest(runtime_consumer_test LABELS runtime
          SOURCES runtime/ConsumerTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
kpx_gtest(runtime_timer_test LABELS runtime
          SOURCES runtime/TimerTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
kpx_gtest(runtime_active_object_test LABELS runtime
          SOURCES runtime/ActiveObjectTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
kpx_gtest(runtime_wakeup_gate_test LABELS runtime SOURCES runtime/WakeupGateTest.cpp LIBS framework)
kpx_gtest(runtime_adaptive_spin_test LABELS runtime SOURCES runtime/AdaptiveSpinTest.cpp LIBS framework)
kpx_gtest(runtime_wakeup_stress_test LABELS runtime
          SOURCES runtime/WakeupStressTest.cpp runtime/RuntimeTestSupport.cpp LIBS framework)
