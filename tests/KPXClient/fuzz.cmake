# The whole of a request as it arrives: pipelined headers and bodies as the
# accepted session frames them, and a body taken by each SOAP message class.
kpx_fuzz(http_request_fuzz LABELS acceptance SOURCES fuzz/HttpRequestFuzz.cpp LIBS kpxclient
    CORPUS fuzz/request-corpus SECONDS 30)
kpx_fuzz(soap_envelope_fuzz LABELS acceptance SOURCES fuzz/SoapEnvelopeFuzz.cpp LIBS kpxclient
    CORPUS fuzz/soap-corpus SECONDS 30)
if(TARGET soap_envelope_fuzz)
    target_compile_definitions(soap_envelope_fuzz PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
