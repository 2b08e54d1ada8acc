# The management framework client: records, errors, loader, wrappers and the
# stand-in libraries.
kpx_gtest(zok_test LABELS zok
    SOURCES LogMsgTest.cpp StringConverterTest.cpp LogEntryTest.cpp DateTimeEntryTest.cpp
            HiwFieldValueTest.cpp DynamicLibLoaderTest.cpp WrapperTest.cpp StandinTest.cpp
            AlarmForwarderTest.cpp
    LIBS zok)
if(TARGET zok_test)
    target_compile_definitions(zok_test PRIVATE
        KPX_ZOK_STANDIN_DIR="$<TARGET_FILE_DIR:zok_standin_ZokClient>"
        KPX_ZOK_RECORDING_DIR="$<TARGET_FILE_DIR:zok_recording_ZokClient>")
    foreach(lib LogClientService ZokClient HiwClientService HiwDirect)
        add_dependencies(zok_test zok_standin_${lib} zok_recording_${lib})
    endforeach()
endif()
