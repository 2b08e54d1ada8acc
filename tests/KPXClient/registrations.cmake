kpx_gtest(orr_test LABELS client
          SOURCES OrrTest.cpp ../framework/runtime/RuntimeTestSupport.cpp LIBS kpxclient)
# Its own binary: it replaces the global allocator to make an answer fail
# (which ThreadSanitizer's runtime replaces too).
if(NOT KPX_TSAN)
    kpx_gtest(response_log_test LABELS client
              SOURCES ResponseLogTest.cpp ../framework/runtime/RuntimeTestSupport.cpp LIBS kpxclient)
endif()
kpx_gtest(registration_program_test LABELS client TIMEOUT 600
          SOURCES RegistrationProgramTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler
                  kpx_httppeer)
kpx_gtest(vehicle_maint_program_test LABELS client TIMEOUT 600
          SOURCES VehicleMaintProgramTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler
                  kpx_httppeer)
foreach(registration_test_target registration_program_test vehicle_maint_program_test)
    if(TARGET ${registration_test_target})
        add_dependencies(${registration_test_target} KPXClient)
        target_compile_definitions(${registration_test_target} PRIVATE
            KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>"
            KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
    endif()
endforeach()
