kpx_gtest(codec_primitives_test LABELS codec
          SOURCES FrameTest.cpp PrimitiveEncodingTest.cpp TextConversionTest.cpp
          LIBS codec)
kpx_gtest(codec_containers_test LABELS codec
          SOURCES MapVectorTest.cpp ListsTest.cpp
          LIBS codec)
kpx_fuzz(codec_primitive_fuzz LABELS codec SOURCES fuzz/PrimitiveFuzz.cpp LIBS codec
         CORPUS fuzz/primitive_corpus SECONDS 20)
kpx_fuzz(codec_container_fuzz LABELS codec SOURCES fuzz/ContainerFuzz.cpp LIBS codec
         CORPUS fuzz/container_corpus SECONDS 20)
kpx_gtest(codec_sets_test LABELS codec
          SOURCES SetEncodingsTest.cpp TransformsTest.cpp SetBlocksTest.cpp
          LIBS codec)
kpx_fuzz(codec_set_block_fuzz LABELS codec SOURCES fuzz/SetBlockFuzz.cpp LIBS codec
         CORPUS fuzz/set_block_corpus SECONDS 20)
