kpx_gtest(config_component_test LABELS config SOURCES ConfigComponentTest.cpp LIBS components)
