kpx_gtest(fault_translator_test LABELS framework SOURCES FaultTranslatorTest.cpp LIBS platform)
kpx_gtest(system_info_test LABELS framework SOURCES SystemInfoTest.cpp LIBS platform)
