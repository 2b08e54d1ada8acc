# Every document written with outside text in it, checked by a strict XML
# parser (expat): a table of hostile texts, and a fuzz target that takes the
# texts and encoded field values from its input.
find_package(EXPAT REQUIRED)
kpx_gtest(every_document_test LABELS client
          SOURCES HostileTextTest.cpp support/EveryDocument.cpp
          LIBS kpxclient EXPAT::EXPAT)
kpx_fuzz(every_document_fuzz LABELS client
         SOURCES fuzz/EveryDocumentFuzz.cpp support/EveryDocument.cpp
         LIBS kpxclient EXPAT::EXPAT CORPUS fuzz/document-corpus SECONDS 30)
foreach(t every_document_test every_document_fuzz)
    if(TARGET ${t})
        target_compile_definitions(${t} PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
    endif()
endforeach()
