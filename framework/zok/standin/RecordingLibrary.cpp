// A recording stand-in, built once under each library file name into its own
// directory: every entry of the four management framework libraries records
// its name and arguments and returns a fixed marker, so that a test can check
// what the zok wrappers pass on. The test reads and steers it through the
// Recording* functions below.
//
// A call is recorded as "<library>.<entry>(<arguments>)", each argument in
// lowercase hexadecimal (pointers by address, integers by value).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/zok/ApplicationLogEntry.h"
#include "framework/zok/Error.h"
#include "framework/zok/LogServiceRequestChannel.h"

namespace zok {
class ServiceChannel;
class ParameterServiceResponseHandler;
}  // namespace zok

namespace {

// Every recorded call since the last RecordingTakeCalls, oldest first.
std::vector<std::string> g_calls;
// Owns the text RecordingTakeCalls returns, which keeps its pointer valid until the next take.
std::string g_taken;
// Name of the entry whose next call throws; cleared once it fires, so only one call fails.
std::string g_failNext;
// Owns every log channel opened; CloseLogServiceRequestChannel only records, so the channels live
// until the library is unloaded.
std::vector<std::unique_ptr<zok::LogServiceRequestChannel>> g_channels;

// The fixed non-null result of every entry that returns a plain pointer or a ServiceChannel, so a
// test can recognise it among later recorded arguments.
void* const kMarker = reinterpret_cast<void*>(std::uintptr_t{0x7e57});

// Pointers give their address, never the text they point to. Integers are widened through int64,
// so signed ones keep their sign: an int32 -1 becomes ffffffffffffffff, while a uint16 port 8080
// becomes 1f90.
template <typename T>
std::uint64_t AsNumber(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
}

// Records the call, then throws if the test asked this entry to fail.
void Record(const char* entry, const std::string& arguments) {
    // The prefix comes from the RECORDING_LIBRARY macro, so each build names its own library in
    // the records.
    g_calls.push_back(std::string(RECORDING_LIBRARY) + "." + entry + "(" + arguments + ")");
    // The call is recorded before the throw, so the test sees the failing call as well.
    if (g_failNext == entry) {
        g_failNext.clear();
        // The message reads "recorded failure of " followed by the entry name, for example
        // "recorded failure of Send".
        zok::Error error("recorded failure of ");
        error << entry;
        throw error;
    }
}

template <typename... A>
void RecordCall(const char* entry, A... args) {
    std::string text;
    char digits[24];
    // The pack expands in argument order into one list of numbers, each written in hex and joined
    // by commas: RecordCall("X", 255, -1) records "X(ff,ffffffffffffffff)". 24 bytes hold the 16
    // digits of the largest value plus the terminator.
    for (const std::uint64_t value : {AsNumber(args)...}) {
        std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
        if (!text.empty()) {
            text += ',';
        }
        text += digits;
    }
    Record(entry, text);
}

// Special case: no arguments (an empty initializer list has no type).
void RecordCall(const char* entry) {
    Record(entry, "");
}

class RecordingLogChannel final : public zok::LogServiceRequestChannel {
public:
    // Records "Send(<reserved>,<severity>,<number>,<application>,<texts>)",
    // the texts joined by '|' with line feeds written as \n.
    void Send(std::int32_t reserved, const zok::ApplicationLogEntry& alarm) override {
        const zok::LogEntry& entry = alarm.Entry();
        // The reserved value is written in decimal here, unlike the hexadecimal arguments of every
        // other entry.
        std::string text = std::to_string(reserved) + "," + std::to_string(entry.Severity()) + "," +
                           std::to_string(entry.MessageNumber()) + "," + alarm.ApplicationName() +
                           ",";
        for (std::size_t i = 0; i < entry.MessageCount(); ++i) {
            if (i > 0) {
                text += '|';
            }
            // Each message text is copied into a std::string, and a line feed in it becomes the
            // two characters \n, so one alarm stays on one recorded line.
            for (const char c : std::string(entry.Message(i))) {
                text += c == '\n' ? std::string("\\n") : std::string(1, c);
            }
        }
        // Recorded under "Send", so RecordingFailNext("Send") makes the next alarm throw after it
        // is recorded.
        Record("Send", text);
    }
};

}  // namespace

// All calls since the last take, one per line; valid until the next take.
extern "C" const char* RecordingTakeCalls() {
    // Calls move into g_taken and g_calls empties, so each call is returned once.
    g_taken.clear();
    for (const std::string& call : g_calls) {
        g_taken += call;
        g_taken += '\n';
    }
    g_calls.clear();
    return g_taken.c_str();
}

// The next call of `entry` ("Send" for an alarm) is recorded and then throws
// zok::Error.
extern "C" void RecordingFailNext(const char* entry) {
    // Only one failure can be pending; a second call replaces the first.
    g_failNext = entry;
}

// Log-service client.
extern "C" zok::LogServiceRequestChannel* OpenLogServiceRequestChannel(
    void* p1, zok::ServiceChannel* connection, void* p3, void* p4, std::int32_t i5) {
    // Recorded first: if this entry was set to fail, no channel is created.
    RecordCall("OpenLogServiceRequestChannel", p1, connection, p3, p4, i5);
    // A real object, not kMarker, because callers go on to call Send on it.
    g_channels.push_back(std::make_unique<RecordingLogChannel>());
    return g_channels.back().get();
}
extern "C" void CloseLogServiceRequestChannel(zok::ServiceChannel* connection,
                                              zok::LogServiceRequestChannel* channel) {
    RecordCall("CloseLogServiceRequestChannel", connection, channel);
}
extern "C" void* OpenEventLogMsgManagement(void* p1, void* p2, std::int32_t i3) {
    RecordCall("OpenEventLogMsgManagement", p1, p2, i3);
    return kMarker;
}
extern "C" void CloseEventLogMsgManagement(void* p1, void* p2) {
    RecordCall("CloseEventLogMsgManagement", p1, p2);
}
extern "C" void* SetInternalArraySize(std::int32_t size) {
    // Whatever the size, the marker comes back.
    RecordCall("SetInternalArraySize", size);
    return kMarker;
}
extern "C" void LogSetQueueSleep(std::int32_t sleep) {
    RecordCall("LogSetQueueSleep", sleep);
}

// Framework client.
extern "C" zok::ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port,
                                                            void* p3, std::int32_t i4,
                                                            std::int32_t i5, void* p6) {
    // The parameters follow the library's order, p6 last, which is what a test checks the
    // ZokClient wrappers' reordering against; host is recorded by address.
    RecordCall("ConnectServiceChannelOnPort", host, port, p3, i4, i5, p6);
    return static_cast<zok::ServiceChannel*>(kMarker);
}
extern "C" zok::ServiceChannel* ConnectServiceChannel(void* p1, void* p2, void* p3, std::int32_t i4,
                                                      std::int32_t i5, void* p6) {
    RecordCall("ConnectServiceChannel", p1, p2, p3, i4, i5, p6);
    return static_cast<zok::ServiceChannel*>(kMarker);
}
extern "C" zok::ServiceChannel* ConnectProxyServiceChannelOnPort(void* p1, std::uint16_t port,
                                                                 void* p3, std::int32_t i4,
                                                                 std::int32_t i5, void* p6) {
    // Same order as the library: p6 last.
    RecordCall("ConnectProxyServiceChannelOnPort", p1, port, p3, i4, i5, p6);
    return static_cast<zok::ServiceChannel*>(kMarker);
}
extern "C" void DisconnectServiceChannel(zok::ServiceChannel* connection) {
    RecordCall("DisconnectServiceChannel", connection);
}
extern "C" void DisconnectServiceChannelKeyed(void* p1, void* p2) {
    RecordCall("DisconnectServiceChannelKeyed", p1, p2);
}
extern "C" void* InternalCreateSecurityInfo(void* p1, void* p2, void* p3, void* p4) {
    RecordCall("InternalCreateSecurityInfo", p1, p2, p3, p4);
    return kMarker;
}
extern "C" void InternalDestroySecurityInfo(void* info) {
    RecordCall("InternalDestroySecurityInfo", info);
}
extern "C" void* InternalCreateSSHSocksProxyInfo(void* p1, std::uint16_t u2, std::uint16_t u3,
                                                 void* p4, void* p5, std::uint16_t u6) {
    RecordCall("InternalCreateSSHSocksProxyInfo", p1, u2, u3, p4, p5, u6);
    return kMarker;
}
extern "C" void InternalDestroySSHSocksProxyInfo(void* info) {
    RecordCall("InternalDestroySSHSocksProxyInfo", info);
}

// Parameter-service client.
extern "C" void* OpenHiwRequestChannel(zok::ParameterServiceResponseHandler* handler,
                                       zok::ServiceChannel* connection, void* p3,
                                       std::uint32_t u4) {
    // Returns kMarker rather than a channel, so the handler is never called.
    RecordCall("OpenHiwRequestChannel", handler, connection, p3, u4);
    return kMarker;
}
extern "C" void* OpenHiwRequestChannelExt1(zok::ParameterServiceResponseHandler* handler,
                                           zok::ServiceChannel* connection, void* p3,
                                           std::uint32_t u4) {
    RecordCall("OpenHiwRequestChannelExt1", handler, connection, p3, u4);
    return kMarker;
}
extern "C" void* OpenHiwRequestChannelExt2(zok::ParameterServiceResponseHandler* handler,
                                           zok::ServiceChannel* connection, void* p3,
                                           std::uint32_t u4) {
    RecordCall("OpenHiwRequestChannelExt2", handler, connection, p3, u4);
    return kMarker;
}
extern "C" void CloseHiwRequestChannel(zok::ServiceChannel* connection, void* channel) {
    RecordCall("CloseHiwRequestChannel", connection, channel);
}
extern "C" void CloseHiwRequestChannelExt1(zok::ServiceChannel* connection, void* channel) {
    RecordCall("CloseHiwRequestChannelExt1", connection, channel);
}
extern "C" void CloseHiwRequestChannelExt2(zok::ServiceChannel* connection, void* channel) {
    RecordCall("CloseHiwRequestChannelExt2", connection, channel);
}
extern "C" void HiwSetQueueSleep(std::int32_t sleep) {
    RecordCall("HiwSetQueueSleep", sleep);
}

// Parameter-service direct access.
extern "C" void* DirectCreateDataPositionFactory(void* partition, std::int32_t i2) {
    RecordCall("DirectCreateDataPositionFactory", partition, i2);
    return kMarker;
}
extern "C" void* DirectCreateDataPositionFactoryExt1(void* partition, std::int32_t i2) {
    RecordCall("DirectCreateDataPositionFactoryExt1", partition, i2);
    return kMarker;
}
extern "C" void DirectDestroyDataPositionFactory(void* factory) {
    RecordCall("DirectDestroyDataPositionFactory", factory);
}
// True for a positive argument, so that a test sees both results come back.
extern "C" bool DirectTestServerAvailable(std::int32_t i1) {
    RecordCall("DirectTestServerAvailable", i1);
    // Zero and negative arguments give false.
    return i1 > 0;
}
extern "C" void* DirectOpenPartition(void* p1, std::int32_t i2) {
    RecordCall("DirectOpenPartition", p1, i2);
    return kMarker;
}
extern "C" void* DirectOpenPartitionExt1(void* p1, std::int32_t i2) {
    RecordCall("DirectOpenPartitionExt1", p1, i2);
    return kMarker;
}
extern "C" void* DirectCreateSequentialSearchOptimiser() {
    // No arguments, so the overload without a pack records an empty list, as
    // "<library>.DirectCreateSequentialSearchOptimiser()".
    RecordCall("DirectCreateSequentialSearchOptimiser");
    return kMarker;
}
extern "C" void* DirectCreateFieldArraySearchOptimiser() {
    RecordCall("DirectCreateFieldArraySearchOptimiser");
    return kMarker;
}
extern "C" void* DirectCreateTransactionalViewer() {
    RecordCall("DirectCreateTransactionalViewer");
    return kMarker;
}
extern "C" void* DirectCreateTransactionalUpdater() {
    RecordCall("DirectCreateTransactionalUpdater");
    return kMarker;
}
extern "C" void DirectDestroySequentialSearchOptimiser(void* p1) {
    RecordCall("DirectDestroySequentialSearchOptimiser", p1);
}
extern "C" void DirectDestroyFieldArraySearchOptimiser(void* p1) {
    RecordCall("DirectDestroyFieldArraySearchOptimiser", p1);
}
extern "C" void DirectDestroyTransactionalViewer(void* p1) {
    RecordCall("DirectDestroyTransactionalViewer", p1);
}
extern "C" void DirectDestroyTransactionalUpdater(void* p1) {
    RecordCall("DirectDestroyTransactionalUpdater", p1);
}
extern "C" void DirectSetInternalLogger(void* p1) {
    RecordCall("DirectSetInternalLogger", p1);
}
extern "C" void DirectSetExternalLogger(void* p1) {
    RecordCall("DirectSetExternalLogger", p1);
}
extern "C" void DirectDestroyPartitionIterator(void* p1) {
    RecordCall("DirectDestroyPartitionIterator", p1);
}
extern "C" void DirectChangeMemoryUsage(std::int32_t i1) {
    RecordCall("DirectChangeMemoryUsage", i1);
}
extern "C" void DirectClearElements(void* p1, void* p2) {
    RecordCall("DirectClearElements", p1, p2);
}
extern "C" void DirectSetStartTransactionTimeout(std::int32_t i1, std::int64_t l2) {
    // l2 goes through the same widening, so a negative timeout records as its 64-bit two's
    // complement.
    RecordCall("DirectSetStartTransactionTimeout", i1, l2);
}
extern "C" void* DirectCreatePartitionIterator(void* p1, void* p2) {
    RecordCall("DirectCreatePartitionIterator", p1, p2);
    return kMarker;
}
