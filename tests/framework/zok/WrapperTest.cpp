/*
 * Checks that each function in ZokClient, LogClientService, HiwClientService and HiwDirect calls
 * the entry of the same name in its library, passes the arguments in order and returns the entry's
 * result unchanged. The libraries under KPX_ZOK_RECORDING_DIR write every call as
 * "<library>.<entry>(<hex arguments>)", and RecordingLibrary reads those records back and can make
 * the next call of an entry throw. The table test sets the loader directory, opens one library per
 * case, drains earlier records, makes the call, and compares both the record and the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "framework/zok/HiwClientService.h"
#include "framework/zok/HiwDirect.h"
#include "framework/zok/LogClientService.h"
#include "framework/zok/ZokClient.h"
#include "tests/framework/zok/LibraryDirectory.h"
#include "tests/framework/zok/RecordingLibraries.h"

namespace {

using namespace zok;

// Recognisable argument values; the recording library writes every argument
// in hexadecimal.
template <std::uintptr_t N>
void* const P = reinterpret_cast<void*>(N);
// Typed versions of P for the parameters that take a ServiceChannel.
template <std::uintptr_t N>
ServiceChannel* const C = reinterpret_cast<ServiceChannel*>(N);
// Typed versions of P for the parameters that take a ParameterServiceResponseHandler.
template <std::uintptr_t N>
ParameterServiceResponseHandler* const H = reinterpret_cast<ParameterServiceResponseHandler*>(N);

const std::uint64_t kMarker = 0x7e57;         // what the recording entries return
const std::uint64_t kNothing = 0;             // for entries without a result
// A sentinel meaning the result is only checked to be non-zero, rather than compared with kMarker.
const std::uint64_t kAnyObject = UINT64_MAX;  // some object the library made

// Turns a returned pointer into the integer that is compared with kMarker.
std::uint64_t R(const void* result) {
    return reinterpret_cast<std::uintptr_t>(result);
}

// The record shows this array's address, not its contents, because every argument is written in
// hexadecimal.
const char kHost[] = "framework-host";

// Formats the pointer the same way the record does: lower-case hexadecimal with no prefix.
std::string Hex(const void* pointer) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

// One row of the table: the library file, the wrapper call, the record expected after the
// "<library>." prefix, and the expected result or kAnyObject.
struct WrapperCase {
    const char* file_name;
    std::function<std::uint64_t()> call;
    std::string expected_record;
    std::uint64_t expected_result;
};

TEST(WrapperTest, PassesArgumentsInOrderAndReturnsTheResult) {
    namespace L = LogClientService;
    namespace Z = ZokClient;
    namespace HC = HiwClientService;
    namespace D = HiwDirect;
    const char* log = L::kFileName;
    const char* zok = Z::kFileName;
    const char* hiw = HC::kFileName;
    const char* direct = D::kFileName;
    // The records show numbers in hexadecimal: port 8603 appears as 219b, 200 as c8 and 2000 as
    // 7d0. Further down, 50 appears as 32 and 1000 as 3e8.
    const WrapperCase cases[] = {
        // The connect wrappers: five arguments pass null as the entry's sixth;
        // six arguments pass their fourth in sixth place.
        {zok, [] { return R(Z::ConnectServiceChannelOnPort(kHost, 8603, P<0xa3>, 200, 2000)); },
         "ConnectServiceChannelOnPort(" + Hex(kHost) + ",219b,a3,c8,7d0,0)", kMarker},
        {zok, [] { return R(Z::ConnectServiceChannelOnPort(kHost, 0x12, P<0xa3>, P<0xa4>, 5, 6)); },
         "ConnectServiceChannelOnPort(" + Hex(kHost) + ",12,a3,5,6,a4)", kMarker},
        {zok, [] { return R(Z::ConnectServiceChannel(P<0xa1>, P<0xa2>, P<0xa3>, 4, 5)); },
         "ConnectServiceChannel(a1,a2,a3,4,5,0)", kMarker},
        {zok, [] { return R(Z::ConnectServiceChannel(P<0xa1>, P<0xa2>, P<0xa3>, P<0xa4>, 5, 6)); },
         "ConnectServiceChannel(a1,a2,a3,5,6,a4)", kMarker},
        {zok,
         [] {
             // The proxy form moves its fourth argument to last place, the same way the
             // six-argument connect wrappers do.
             return R(Z::ConnectProxyServiceChannelOnPort(P<0xa1>, 0x12, P<0xa3>, P<0xa4>, 5, 6));
         },
         "ConnectProxyServiceChannelOnPort(a1,12,a3,5,6,a4)", kMarker},
        {zok, [] { return Z::DisconnectServiceChannel(C<0xc1>), kNothing; },
         "DisconnectServiceChannel(c1)", kNothing},
        {zok, [] { return Z::DisconnectServiceChannelKeyed(P<0xa1>, P<0xa2>), kNothing; },
         "DisconnectServiceChannelKeyed(a1,a2)", kNothing},
        {zok, [] { return R(Z::InternalCreateSecurityInfo(P<0xa1>, P<0xa2>, P<0xa3>, P<0xa4>)); },
         "InternalCreateSecurityInfo(a1,a2,a3,a4)", kMarker},
        {zok, [] { return Z::InternalDestroySecurityInfo(P<0xa1>), kNothing; },
         "InternalDestroySecurityInfo(a1)", kNothing},
        {zok,
         [] { return R(Z::InternalCreateSSHSocksProxyInfo(P<0xa1>, 2, 3, P<0xa4>, P<0xa5>, 6)); },
         "InternalCreateSSHSocksProxyInfo(a1,2,3,a4,a5,6)", kMarker},
        {zok, [] { return Z::InternalDestroySSHSocksProxyInfo(P<0xa1>), kNothing; },
         "InternalDestroySSHSocksProxyInfo(a1)", kNothing},
        {zok, [] { return R(Z::SetInternalArraySize(0x21)); }, "SetInternalArraySize(21)", kMarker},

        {log,
         [] { return R(L::OpenLogServiceRequestChannel(P<0xa1>, C<0xc2>, P<0xa3>, P<0xa4>, 5)); },
         "OpenLogServiceRequestChannel(a1,c2,a3,a4,5)", kAnyObject},
        {log,
         [] {
             // Wrappers that return nothing use the comma operator to give back kNothing, so every
             // case yields a std::uint64_t.
             return L::CloseLogServiceRequestChannel(
                        C<0xc1>, reinterpret_cast<LogServiceRequestChannel*>(0xa2)),
                    kNothing;
         },
         "CloseLogServiceRequestChannel(c1,a2)", kNothing},
        {log, [] { return R(L::OpenEventLogMsgManagement(P<0xa1>, P<0xa2>, 3)); },
         "OpenEventLogMsgManagement(a1,a2,3)", kMarker},
        {log, [] { return L::CloseEventLogMsgManagement(P<0xa1>, P<0xa2>), kNothing; },
         "CloseEventLogMsgManagement(a1,a2)", kNothing},
        {log, [] { return R(L::SetInternalArraySize(0x22)); }, "SetInternalArraySize(22)", kMarker},
        {log, [] { return L::LogSetQueueSleep(0x23), kNothing; }, "LogSetQueueSleep(23)", kNothing},

        {hiw, [] { return R(HC::OpenHiwRequestChannel(H<0xb1>, C<0xc2>, P<0xa3>, 50)); },
         "OpenHiwRequestChannel(b1,c2,a3,32)", kMarker},
        {hiw, [] { return R(HC::OpenHiwRequestChannelExt1(H<0xb1>, C<0xc2>, P<0xa3>, 4)); },
         "OpenHiwRequestChannelExt1(b1,c2,a3,4)", kMarker},
        {hiw, [] { return R(HC::OpenHiwRequestChannelExt2(H<0xb1>, C<0xc2>, P<0xa3>, 4)); },
         "OpenHiwRequestChannelExt2(b1,c2,a3,4)", kMarker},
        {hiw, [] { return HC::CloseHiwRequestChannel(C<0xc1>, P<0xa2>), kNothing; },
         "CloseHiwRequestChannel(c1,a2)", kNothing},
        {hiw, [] { return HC::CloseHiwRequestChannelExt1(C<0xc1>, P<0xa2>), kNothing; },
         "CloseHiwRequestChannelExt1(c1,a2)", kNothing},
        {hiw, [] { return HC::CloseHiwRequestChannelExt2(C<0xc1>, P<0xa2>), kNothing; },
         "CloseHiwRequestChannelExt2(c1,a2)", kNothing},
        {hiw, [] { return R(HC::SetInternalArraySize(0x24)); }, "SetInternalArraySize(24)",
         kMarker},
        {hiw, [] { return HC::HiwSetQueueSleep(0x25), kNothing; }, "HiwSetQueueSleep(25)",
         kNothing},

        {direct, [] { return R(D::DirectCreateDataPositionFactory(P<0xa1>, 1000)); },
         "DirectCreateDataPositionFactory(a1,3e8)", kMarker},
        {direct, [] { return R(D::DirectCreateDataPositionFactoryExt1(P<0xa1>, 2)); },
         "DirectCreateDataPositionFactoryExt1(a1,2)", kMarker},
        {direct, [] { return D::DirectDestroyDataPositionFactory(P<0xa1>), kNothing; },
         "DirectDestroyDataPositionFactory(a1)", kNothing},
        {direct, [] { return std::uint64_t{D::DirectTestServerAvailable(7)}; },
         "DirectTestServerAvailable(7)", 1},
        {direct, [] { return std::uint64_t{D::DirectTestServerAvailable(0)}; },
         "DirectTestServerAvailable(0)", 0},
        {direct, [] { return R(D::DirectOpenPartition(P<0xa1>, 2)); }, "DirectOpenPartition(a1,2)",
         kMarker},
        {direct, [] { return R(D::DirectOpenPartitionExt1(P<0xa1>, 2)); },
         "DirectOpenPartitionExt1(a1,2)", kMarker},
        {direct, [] { return R(D::DirectCreateSequentialSearchOptimiser()); },
         "DirectCreateSequentialSearchOptimiser()", kMarker},
        {direct, [] { return R(D::DirectCreateFieldArraySearchOptimiser()); },
         "DirectCreateFieldArraySearchOptimiser()", kMarker},
        {direct, [] { return R(D::DirectCreateTransactionalViewer()); },
         "DirectCreateTransactionalViewer()", kMarker},
        {direct, [] { return R(D::DirectCreateTransactionalUpdater()); },
         "DirectCreateTransactionalUpdater()", kMarker},
        {direct, [] { return D::DirectDestroySequentialSearchOptimiser(P<0xa1>), kNothing; },
         "DirectDestroySequentialSearchOptimiser(a1)", kNothing},
        {direct, [] { return D::DirectDestroyFieldArraySearchOptimiser(P<0xa1>), kNothing; },
         "DirectDestroyFieldArraySearchOptimiser(a1)", kNothing},
        {direct, [] { return D::DirectDestroyTransactionalViewer(P<0xa1>), kNothing; },
         "DirectDestroyTransactionalViewer(a1)", kNothing},
        {direct, [] { return D::DirectDestroyTransactionalUpdater(P<0xa1>), kNothing; },
         "DirectDestroyTransactionalUpdater(a1)", kNothing},
        {direct, [] { return D::DirectSetInternalLogger(P<0xa1>), kNothing; },
         "DirectSetInternalLogger(a1)", kNothing},
        {direct, [] { return D::DirectSetExternalLogger(P<0xa1>), kNothing; },
         "DirectSetExternalLogger(a1)", kNothing},
        {direct, [] { return D::DirectDestroyPartitionIterator(P<0xa1>), kNothing; },
         "DirectDestroyPartitionIterator(a1)", kNothing},
        {direct, [] { return D::DirectChangeMemoryUsage(0x26), kNothing; },
         "DirectChangeMemoryUsage(26)", kNothing},
        {direct, [] { return D::DirectClearElements(P<0xa1>, P<0xa2>), kNothing; },
         "DirectClearElements(a1,a2)", kNothing},
        {direct, [] { return D::DirectSetStartTransactionTimeout(1, 0x123456789ab), kNothing; },
         "DirectSetStartTransactionTimeout(1,123456789ab)", kNothing},
        {direct, [] { return R(D::DirectCreatePartitionIterator(P<0xa1>, P<0xa2>)); },
         "DirectCreatePartitionIterator(a1,a2)", kMarker},
    };

    // Set once for the whole loop; each RecordingLibrary below finds its file by this same
    // directory.
    zoktest::LibraryDirectory use(KPX_ZOK_RECORDING_DIR);
    for (const WrapperCase& c : cases) {
        // Failures are labelled with the expected record so the failing row can be found.
        SCOPED_TRACE(c.expected_record);
        zoktest::RecordingLibrary library(c.file_name);
        // Clears out whatever calls were recorded earlier, including those from earlier rows on
        // the same library, so the comparison sees only this case's call.
        library.TakeCalls();
        const std::uint64_t result = c.call();
        // The record prefix is the file name without the leading "lib" and without everything from
        // its first dot, so a file named libX.so would give the prefix "X".
        const std::string stem = std::string(c.file_name).substr(3);  // without "lib"
        const std::string name = stem.substr(0, stem.find('.'));
        EXPECT_EQ(name + "." + c.expected_record + "\n", library.TakeCalls());
        // Only OpenLogServiceRequestChannel uses kAnyObject; its result is just required to be
        // non-zero.
        if (c.expected_result == kAnyObject) {
            EXPECT_NE(0u, result);
        } else {
            EXPECT_EQ(c.expected_result, result);
        }
    }
}

TEST(WrapperTest, WhatTheEntryThrowsReachesTheCaller) {
    zoktest::LibraryDirectory use(KPX_ZOK_RECORDING_DIR);
    zoktest::RecordingLibrary library(ZokClient::kFileName);
    // FailNext makes only the next call of this entry throw, so this test must call it right away.
    library.FailNext("ConnectServiceChannelOnPort");
    // The library's own zok::Error text reaches the caller unchanged through the wrapper.
    EXPECT_EQ("ERROR: recorded failure of ConnectServiceChannelOnPort", zoktest::ErrorText([] {
                  ZokClient::ConnectServiceChannelOnPort("h", 1, nullptr, 200, 2000);
              }));
}

}  // namespace
