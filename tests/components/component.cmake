kpx_gtest(config_component_test LABELS config SOURCES ConfigComponentTest.cpp LIBS components)
kpx_gtest(config_console_test LABELS config SOURCES ConfigConsoleTest.cpp LIBS components)
kpx_gtest(config_parameter_service_test LABELS config SOURCES ConfigParameterServiceTest.cpp
          LIBS components)
if(TARGET config_parameter_service_test)
    target_compile_definitions(config_parameter_service_test PRIVATE
        KPX_ZOK_STANDIN_DIR="$<TARGET_FILE_DIR:zok_standin_ZokClient>")
    foreach(lib LogClientService ZokClient HiwClientService HiwDirect)
        add_dependencies(config_parameter_service_test zok_standin_${lib})
    endforeach()
endif()
