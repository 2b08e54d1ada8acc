kpx_gtest(extract_reply_test LABELS http
    SOURCES ExtractFilterTest.cpp ExtractReplyTest.cpp
    LIBS kpxclient)
if(TARGET extract_reply_test)
    target_compile_definitions(extract_reply_test PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
