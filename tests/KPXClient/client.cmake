kpx_gtest(client_settings_test LABELS client SOURCES ClientSettingsTest.cpp LIBS kpxclient)
kpx_gtest(client_thread_monitor_test LABELS client SOURCES ClientThreadMonitorTest.cpp
          LIBS kpxclient)
kpx_gtest(control_console_test LABELS client SOURCES ControlConsoleTest.cpp LIBS kpxclient)
kpx_gtest(program_test LABELS client TIMEOUT 600
          SOURCES ProgramTest.cpp support/ProgramRun.cpp)
kpx_gtest(program_session_test LABELS client TIMEOUT 600
          SOURCES ProgramSessionTest.cpp support/ProgramRun.cpp LIBS apihandler)
foreach(program_test_target program_test program_session_test)
    if(TARGET ${program_test_target})
        add_dependencies(${program_test_target} KPXClient)
        target_compile_definitions(${program_test_target} PRIVATE
            KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>"
            KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
endforeach()
kpx_gtest(client_state_test LABELS client
          SOURCES ClientStateTest.cpp ../framework/runtime/RuntimeTestSupport.cpp LIBS kpxclient)
kpx_gtest(client_job_test LABELS client
          SOURCES ClientJobTest.cpp support/ProgramRun.cpp
                  ../framework/runtime/RuntimeTestSupport.cpp
          LIBS kpxclient)
foreach(fake_test_target client_state_test client_job_test)
    if(TARGET ${fake_test_target})
        target_compile_definitions(${fake_test_target} PRIVATE KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
endforeach()
