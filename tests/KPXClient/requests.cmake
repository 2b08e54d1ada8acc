kpx_gtest(record_request_test LABELS client TIMEOUT 600
          SOURCES RecordRequestTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler)
kpx_gtest(request_message_test LABELS client
          SOURCES RequestMessageTest.cpp RecordMessageTest.cpp DispatchTest.cpp
          LIBS kpxclient)
foreach(request_test_target record_request_test request_message_test)
    if(TARGET ${request_test_target})
        target_compile_definitions(${request_test_target} PRIVATE
            KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
    endif()
endforeach()
if(TARGET record_request_test)
    add_dependencies(record_request_test KPXClient)
    target_compile_definitions(record_request_test PRIVATE
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>")
endif()
