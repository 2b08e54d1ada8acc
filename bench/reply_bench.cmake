# RecordReply writing and query evaluation over fields of the sample
# dictionary, against pugixml building and printing the same document.
if(KPX_BUILD_BENCH AND NOT KPX_FUZZ)
    # The record fields are made by the tests' field helpers, which check
    # their steps with GoogleTest's expectations.
    find_package(GTest REQUIRED)
    kpx_bench(reply_bench SOURCES reply/ReplyBench.cpp LIBS kpxclient GTest::gtest)
    target_compile_definitions(reply_bench PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
