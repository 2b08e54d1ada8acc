kpx_gtest(client_settings_test LABELS client SOURCES ClientSettingsTest.cpp LIBS kpxclient)
kpx_gtest(client_thread_monitor_test LABELS client SOURCES ClientThreadMonitorTest.cpp
          LIBS kpxclient)
kpx_gtest(control_console_test LABELS client SOURCES ControlConsoleTest.cpp LIBS kpxclient)
