kpx_gtest(extract_reply_test LABELS http
    SOURCES ExtractFilterTest.cpp ExtractReplyTest.cpp
    LIBS kpxclient)
kpx_gtest(notification_test LABELS http
    SOURCES NotificationTest.cpp RegistrationForwardTest.cpp support/TestClient.cpp
    LIBS kpxclient kpx_httppeer)
foreach(t extract_reply_test notification_test)
    if(TARGET ${t})
        target_compile_definitions(${t} PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
    endif()
endforeach()
