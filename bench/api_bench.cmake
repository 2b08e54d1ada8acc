# API message benchmarks against Protocol Buffers on an equivalent message of
# 500 field records, and the API server's receiving path from a test handler
# against a Boost.Asio frame reader.
if(KPX_BUILD_BENCH AND NOT KPX_FUZZ)
    find_package(Protobuf REQUIRED)
    find_package(Boost REQUIRED)
    set(_api_proto ${CMAKE_CURRENT_LIST_DIR}/api/api_record.proto)
    set(_api_gen ${CMAKE_CURRENT_BINARY_DIR}/api_proto)
    add_custom_command(
        OUTPUT ${_api_gen}/api_record.pb.cc ${_api_gen}/api_record.pb.h
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_api_gen}
        COMMAND protobuf::protoc --cpp_out=${_api_gen} -I ${CMAKE_CURRENT_LIST_DIR}/api
                ${_api_proto}
        DEPENDS ${_api_proto} protobuf::protoc
        VERBATIM)
    set_source_files_properties(${_api_gen}/api_record.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
    kpx_bench(api_bench
              SOURCES api/ApiBench.cpp api/ApiServerBench.cpp ${_api_gen}/api_record.pb.cc
              LIBS kpxapi apihandler protobuf::libprotobuf Boost::headers)
    target_include_directories(api_bench SYSTEM PRIVATE ${_api_gen})
endif()
