kpx_gtest(config_file_image_test LABELS config SOURCES ConfigFileImageTest.cpp LIBS components)
kpx_fuzz(config_file_parse_fuzz LABELS config SOURCES ConfigFileParseFuzz.cpp LIBS components)
