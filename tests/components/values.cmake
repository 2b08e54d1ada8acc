kpx_gtest(config_nested_list_test LABELS config SOURCES NestedListTest.cpp LIBS components)
kpx_gtest(config_item_test LABELS config SOURCES ConfigItemTest.cpp LIBS components)
kpx_gtest(config_statistic_test LABELS config SOURCES StatisticTest.cpp LIBS components)
kpx_fuzz(config_nested_list_fuzz LABELS config SOURCES NestedListFuzz.cpp LIBS components)
