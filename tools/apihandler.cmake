# The test handler: a framed link for any peer that must speak the API
# framing, a scripted handler built on it (tests, benchmarks) and a program
# around that for trying the server by hand.
add_library(framelink STATIC ${CMAKE_CURRENT_LIST_DIR}/apihandler/FrameLink.cpp)
target_include_directories(framelink PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(framelink PUBLIC tcpmsg platform)

add_library(apihandler STATIC ${CMAKE_CURRENT_LIST_DIR}/apihandler/FakeHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apihandler/HandlerScript.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apihandler/HandlerCommands.cpp)
target_include_directories(apihandler PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(apihandler PUBLIC framelink kpxapi)

add_executable(kpx_fake_handler ${CMAKE_CURRENT_LIST_DIR}/apihandler/main.cpp)
target_link_libraries(kpx_fake_handler PRIVATE apihandler)
