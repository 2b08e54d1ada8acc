# Codec benchmarks; the container ones compare against Protocol Buffers,
# whose message code is generated here at build time.
if(KPX_BUILD_BENCH AND NOT KPX_FUZZ)
    find_package(Protobuf REQUIRED)
    set(_proto ${CMAKE_CURRENT_LIST_DIR}/codec/bench_record.proto)
    set(_gen ${CMAKE_CURRENT_BINARY_DIR}/codec_proto)
    add_custom_command(
        OUTPUT ${_gen}/bench_record.pb.cc ${_gen}/bench_record.pb.h
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
        COMMAND protobuf::protoc --cpp_out=${_gen} -I ${CMAKE_CURRENT_LIST_DIR}/codec ${_proto}
        DEPENDS ${_proto} protobuf::protoc
        VERBATIM)
    set_source_files_properties(${_gen}/bench_record.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
    kpx_bench(codec_bench
              SOURCES codec/PrimitiveBench.cpp codec/ContainerBench.cpp codec/BenchMain.cpp
                      ${_gen}/bench_record.pb.cc
              LIBS codec protobuf::libprotobuf)
    target_include_directories(codec_bench SYSTEM PRIVATE ${_gen})
endif()
