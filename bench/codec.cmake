kpx_bench(codec_bench SOURCES codec/PrimitiveBench.cpp LIBS codec)
