kpx_gtest(platform_file_test LABELS logging SOURCES FileTest.cpp LIBS platform)
# Its own program: it replaces write() to script short and interrupted writes.
kpx_gtest(platform_file_write_test LABELS logging SOURCES FileWriteTest.cpp LIBS platform)
kpx_gtest(platform_clock_test LABELS logging SOURCES ClockTest.cpp LIBS platform)
