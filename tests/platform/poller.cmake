kpx_gtest(poller_test LABELS runtime SOURCES PollerTest.cpp LIBS platform)
