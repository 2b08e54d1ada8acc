# expat: a strict parser that tells whether written XML is well-formed.
find_package(EXPAT REQUIRED)
kpx_gtest(fieldtypes_base_test LABELS fieldtypes
          SOURCES BaseFieldTypeTest.cpp FieldTypePoolTest.cpp FieldTypePoolManagerTest.cpp
                  XmlEscaperTest.cpp
          LIBS fieldtypes EXPAT::EXPAT)
if(TARGET fieldtypes_base_test)
    target_compile_definitions(fieldtypes_base_test PRIVATE
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
kpx_gtest(fieldtypes_scalar_test LABELS fieldtypes
          SOURCES DecimalTextTest.cpp NumericFieldTypeTest.cpp BoolEnumFieldTypeTest.cpp
                  DateTimeFieldTypeTest.cpp
          LIBS fieldtypes)
kpx_gtest(fieldtypes_buffer_test LABELS fieldtypes
          SOURCES RealFieldTypeTest.cpp BufferFieldTypeTest.cpp ListFieldTypeTest.cpp
          LIBS fieldtypes)
kpx_gtest(fieldtypes_map_test LABELS fieldtypes
          SOURCES MapFieldTypeTest.cpp EveryTypeTest.cpp PrimitiveTextTest.cpp
          LIBS fieldtypes)
if(TARGET fieldtypes_map_test)
    target_compile_definitions(fieldtypes_map_test PRIVATE
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
kpx_fuzz(fieldtypes_container_fuzz LABELS fieldtypes SOURCES fuzz/ContainerFieldFuzz.cpp
         LIBS fieldtypes CORPUS fuzz/container_corpus SECONDS 20)
if(TARGET fieldtypes_container_fuzz)
    target_compile_definitions(fieldtypes_container_fuzz PRIVATE
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
kpx_fuzz(fieldtypes_xml_fuzz LABELS fieldtypes SOURCES fuzz/XmlFieldFuzz.cpp
         LIBS fieldtypes CORPUS fuzz/xml_corpus SECONDS 20)
if(TARGET fieldtypes_xml_fuzz)
    target_compile_definitions(fieldtypes_xml_fuzz PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
