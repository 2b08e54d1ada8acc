kpx_gtest(logmask_test LABELS logging SOURCES LogmaskTest.cpp LIBS framework)
kpx_gtest(record_buffer_test LABELS logging SOURCES RecordBufferTest.cpp LIBS framework)
kpx_gtest(log_manager_test LABELS logging SOURCES LogManagerTest.cpp LIBS framework)
kpx_gtest(repository_test LABELS logging SOURCES RepositoryTest.cpp LIBS framework)
