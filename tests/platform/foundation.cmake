# Faults are thrown out of the signal handler on purpose, which
# ThreadSanitizer's own signal handling cannot follow.
if(NOT KPX_TSAN)
    kpx_gtest(fault_translator_test LABELS framework SOURCES FaultTranslatorTest.cpp LIBS platform)
endif()
kpx_gtest(system_info_test LABELS framework SOURCES SystemInfoTest.cpp LIBS platform)
