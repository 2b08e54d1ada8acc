# Every document written with outside text in it, checked by a strict XML
# parser (expat): a table of hostile texts, and a fuzz target that takes the
# texts and encoded field values from its input.
#
# The target runs a few hundred inputs a second, so libFuzzer's length limit,
# grown with the run, would stay at a few dozen bytes for all of it: the
# whole limit from the start reaches seven full texts (7 x 256 bytes) and
# encoded values after them.
find_package(EXPAT REQUIRED)
kpx_gtest(every_document_test LABELS client
          SOURCES HostileTextTest.cpp support/EveryDocument.cpp
          LIBS kpxclient EXPAT::EXPAT)
kpx_fuzz(every_document_fuzz LABELS client
         SOURCES fuzz/EveryDocumentFuzz.cpp support/EveryDocument.cpp
         LIBS kpxclient EXPAT::EXPAT CORPUS fuzz/document-corpus SECONDS 30
         OPTIONS -max_len=4096 -len_control=0)
foreach(t every_document_test every_document_fuzz)
    if(TARGET ${t})
        target_compile_definitions(${t} PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
    endif()
endforeach()
