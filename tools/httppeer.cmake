# HTTP test peers: a fake web service and the compressed-frame codec, for
# the HTTP session tests and later end-to-end tests.
if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    find_package(ZLIB REQUIRED)
    add_library(kpx_httppeer STATIC
        ${CMAKE_CURRENT_LIST_DIR}/httppeer/FrameCodec.cpp
        ${CMAKE_CURRENT_LIST_DIR}/httppeer/FakeWebService.cpp)
    target_include_directories(kpx_httppeer PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kpx_httppeer PUBLIC ZLIB::ZLIB Threads::Threads)
endif()
if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    add_executable(kpx_fake_ws ${CMAKE_CURRENT_LIST_DIR}/httppeer/main.cpp)
    target_link_libraries(kpx_fake_ws PRIVATE kpx_httppeer)
endif()
