kpx_gtest(client_settings_test LABELS client SOURCES ClientSettingsTest.cpp LIBS kpxclient)
kpx_gtest(client_thread_monitor_test LABELS client SOURCES ClientThreadMonitorTest.cpp
          LIBS kpxclient)
kpx_gtest(control_console_test LABELS client SOURCES ControlConsoleTest.cpp LIBS kpxclient)
kpx_gtest(program_test LABELS client TIMEOUT 600
          SOURCES ProgramTest.cpp support/ProgramRun.cpp)
if(TARGET program_test)
    add_dependencies(program_test KPXClient)
    target_compile_definitions(program_test PRIVATE
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>"
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
kpx_gtest(client_state_test LABELS client
          SOURCES ClientStateTest.cpp ../framework/runtime/RuntimeTestSupport.cpp LIBS kpxclient)
if(TARGET client_state_test)
    target_compile_definitions(client_state_test PRIVATE KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
