// The log manager against spdlog, in one program and one directory: both
// write each line to its file before the call returns (spdlog flushes every
// line), so both give the same guarantee. The console copy is off, as spdlog
// writes only its file.

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "framework/LogHandle.h"
#include "framework/LogManager.h"

namespace {

const std::filesystem::path kDir = std::filesystem::absolute("log_bench_files");
std::shared_ptr<spdlog::logger> g_spdlog;

// About 100 characters of text with a few values, as a session line has.
const char kHost[] = "10.1.2.3";
constexpr int kPort = 10158;
constexpr long kBytes = 123456;

void BM_LogManager_Info(benchmark::State& state) {
    ONX::LogHandle handle("KPXClientSession");
    int job = 0;
    for (auto _ : state) {
        ONX_LOG_INFO(handle, ONX::logmask_t(), nullptr,
                     "Session accepted from " << kHost << ":" << kPort << " job " << ++job
                                              << " queued with " << kBytes
                                              << " bytes pending for the handler");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog_Info(benchmark::State& state) {
    int job = 0;
    for (auto _ : state) {
        g_spdlog->info(
            "Session accepted from {}:{} job {} queued with {} bytes pending for the handler",
            kHost, kPort, ++job, kBytes);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LogManager_Filtered(benchmark::State& state) {
    ONX::LogHandle handle("Repository");
    int job = 0;
    for (auto _ : state) {
        ONX_LOG_DEBUG(handle, ONX::logmask_t(0x1), &handle,
                      "Searching for: " << kHost << " " << ++job);
    }
    benchmark::DoNotOptimize(job);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LogManager_Info);
BENCHMARK(BM_Spdlog_Info);
BENCHMARK(BM_LogManager_Info)->Name("BM_LogManager_Info_4Threads")->Threads(4)->UseRealTime();
BENCHMARK(BM_Spdlog_Info)->Name("BM_Spdlog_Info_4Threads")->Threads(4)->UseRealTime();
BENCHMARK(BM_LogManager_Filtered);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::filesystem::create_directories(kDir);
    ONX::LogManager* manager = ONX::LogManager::first_instance((kDir / "BENCH").string(), "BENCH");
    manager->console_off();
    manager->mask_set(ONX::logmask_t());
    g_spdlog = spdlog::basic_logger_mt("bench", (kDir / "spdlog.log").string(), true);
    g_spdlog->flush_on(spdlog::level::trace);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_spdlog.reset();
    spdlog::shutdown();
    delete manager;
    std::filesystem::remove_all(kDir);
    return 0;
}
