# The test handler: a framed link for any peer that must speak the API
# framing (tests, tools, benchmarks).
add_library(framelink STATIC ${CMAKE_CURRENT_LIST_DIR}/apihandler/FrameLink.cpp)
target_include_directories(framelink PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(framelink PUBLIC tcpmsg platform)
