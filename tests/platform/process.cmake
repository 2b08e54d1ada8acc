kpx_gtest(service_manager_test LABELS process SOURCES ServiceManagerTest.cpp LIBS platform)
kpx_gtest(system_log_test LABELS process
          SOURCES SystemLogTest.cpp SyslogCapture.cpp LIBS platform)
kpx_gtest(signals_test LABELS process SOURCES SignalsTest.cpp LIBS platform)
