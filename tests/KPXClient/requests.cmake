kpx_gtest(record_request_test LABELS client TIMEOUT 600
          SOURCES RecordRequestTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler)
kpx_gtest(request_message_test LABELS client
          SOURCES RequestMessageTest.cpp RecordMessageTest.cpp DispatchTest.cpp
          LIBS kpxclient)
kpx_gtest(inbound_pump_test LABELS client SOURCES InboundPumpTest.cpp LIBS kpxclient)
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
kpx_gtest(state_requests_test LABELS client TIMEOUT 600
          SOURCES StateRequestsTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler)
if(TARGET state_requests_test)
    add_dependencies(state_requests_test KPXClient)
    target_compile_definitions(state_requests_test PRIVATE
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>"
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
kpx_gtest(utility_message_test LABELS client
          SOURCES UtilityMessageTest.cpp RpcMessageTest.cpp
          LIBS kpxclient)
if(TARGET utility_message_test)
    target_compile_definitions(utility_message_test PRIVATE
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
kpx_gtest(utility_request_test LABELS client TIMEOUT 600
          SOURCES UtilityRequestTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler)
if(TARGET utility_request_test)
    add_dependencies(utility_request_test KPXClient)
    target_compile_definitions(utility_request_test PRIVATE
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc"
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>")
endif()
