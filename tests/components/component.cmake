kpx_gtest(config_component_test LABELS config SOURCES ConfigComponentTest.cpp LIBS components)
kpx_gtest(config_console_test LABELS config SOURCES ConfigConsoleTest.cpp LIBS components)
