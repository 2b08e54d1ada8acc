#include "framework/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>

#include "framework/ActiveObject.h"
#include "framework/Exception.h"
#include "framework/LogHandle.h"
#include "framework/LogHandleEx.h"
#include "framework/LogManager.h"
#include "framework/MutexGuard.h"
#include "framework/Repository.h"
#include "framework/StructuredExceptionGuard.h"
#include "platform/EventFd.h"
#include "platform/ProcessPriority.h"
#include "platform/ServiceManager.h"
#include "platform/Signals.h"
#include "platform/SystemInfo.h"
#include "platform/SystemLog.h"
#include "platform/Thread.h"
#include "platform/WorkingDirectory.h"

namespace ONX {

const char Process::m_current_dir[] = ".";

namespace {

// The one process object, for the service entry points. Written before the
// dispatcher starts its thread, only read afterwards.
Process* g_this = nullptr;

const char kDefaultIdentifier[] = "NO_IDENT";
const int kPriorityError = 10555;
const std::uint32_t kExitWaitMs = 3000;
// How long, after that, the threads the application started get to end
// before the process gives up on them (see ~Process). Longer than the
// longest orderly stop of a component, counted from the stop command: the
// client's waits for its workers (10 s for the record-file uploads, 10 s for
// a field-list check) and for the API server's threads (about 2 s). A thread
// that takes longer is one its component has given up on already.
const std::uint32_t kExitJoinMs = 30000;

// The "-lm" value: from its right-hand end, groups of 16 characters give the
// words of bits 1-64, 65-128 and 129-192. Each group is read as hexadecimal
// up to its first other character. Words the value does not reach keep their
// earlier value.
void parse_log_mask(const char* value, logmask_t& mask) {
    const std::size_t length = std::strlen(value);
    for (int group = 0; group < 3; ++group) {
        const std::size_t end_offset = 16 * static_cast<std::size_t>(group);
        if (end_offset >= length) {
            break;
        }
        const std::size_t end = length - end_offset;
        const std::size_t begin = end > 16 ? end - 16 : 0;
        std::uint64_t word = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const char c = value[i];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                break;
            }
            word = (word << 4) | static_cast<std::uint64_t>(digit);
        }
        mask.set_word(2 - group, word);
    }
}

std::int32_t parse_port(const char* value) {
    char* end = nullptr;
    errno = 0;
    const long port = std::strtol(value, &end, 10);
    // Text that is no number, or out of range, keeps the default port.
    if (errno != 0 || port < INT32_MIN || port > INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(port);
}

[[noreturn]] void exit_with(int code) {
    std::cout.flush();
    std::exit(code);
}

}  // namespace

Process::Process(int argc, char** argv)
    : m_argc(argc),
      m_argv(argv),
      m_se_guard(nullptr),
      m_priority(0),
      m_uninstall(false),
      m_install(false),
      m_service_mode(false),
      m_zok_enabled(false),
      m_zok_port(0),
      m_log_manager(nullptr),
      m_repository(nullptr),
      m_working_dir(m_current_dir),
      m_exit_code(0) {}

Process::~Process() {
    delete m_se_guard;
    m_se_guard = nullptr;
    // Threads that are still finishing get this long.
    platform::Thread::sleep_ms(kExitWaitMs);
    // Then the component and worker threads must have gone before what they
    // use does: a component may still be stopping (the client waits longer
    // for its own workers). When one has not ended by then (join_all names
    // it in the log), the process ends at once with its exit code, the log
    // written out: the repository, the log manager and the statics stay in
    // place for that thread to its end, and no exit handler waits for it
    // again.
    if (!ActiveObject::join_all(kExitJoinMs)) {
        LogHandle log("Process");
        ONX_LOG_INFO(log, logmask_t(), this,
                     "Threads still running at exit; the process ends without them");
        end_at_once(m_exit_code);
    }
    // Before the log manager goes: the watcher may still end the process.
    end_stop_watcher();
    delete m_repository;
    m_repository = nullptr;
    delete m_log_manager;
    m_log_manager = nullptr;
    LogHandleEx::destroy();
}

void Process::parse_commandline() {
    enum Option { kLogMask, kWorkingDir, kPriority, kIdentifier, kZokHost, kZokPort, kZokGroup };
    struct ValueOption {
        const char* name;
        Option option;
        const char* missing;
    };
    static const ValueOption kValueOptions[] = {
        {"-lm", kLogMask, "\n-lm option requires subsequent argument\n\n"},
        {"-wd", kWorkingDir, "\n-wd option requires subsequent argument\n\n"},
        {"-pri", kPriority, "\n-pri option requires subsequent argument: 1 (low) to 6(high)\n\n"},
        {"-id", kIdentifier, "\n-id option requires subsequent argument\n\n"},
        {"-zok_host", kZokHost, "\n-zok_host option requires subsequent argument\n\n"},
        {"-zok_port", kZokPort, "\n-zok_port option requires subsequent argument\n\n"},
        {"-zok", kZokGroup, "\n-zok option requires subsequent argument (ZOK group name)\n\n"},
    };

    bool identified = false;
    for (int i = 1; i < m_argc; ++i) {
        const char* arg = m_argv[i];
        if (std::strcmp(arg, "-install") == 0) {
            m_install = true;
            m_service_mode = false;
            m_install_positions.push_back(i);
            continue;
        }
        if (std::strcmp(arg, "-uninstall") == 0) {
            m_uninstall = true;
            m_service_mode = false;
            continue;
        }
        if (std::strcmp(arg, "-service") == 0) {
            m_service_mode = true;
            continue;
        }
        const ValueOption* found = nullptr;
        for (const ValueOption& candidate : kValueOptions) {
            if (std::strcmp(arg, candidate.name) == 0) {
                found = &candidate;
                break;
            }
        }
        if (found == nullptr) {
            continue;
        }
        if (i + 1 >= m_argc) {
            std::cout << found->missing;
            exit_with(1);
        }
        const char* value = m_argv[++i];
        switch (found->option) {
            case kLogMask:
                parse_log_mask(value, m_log_mask);
                break;
            case kWorkingDir:
                m_working_dir = value;
                break;
            case kPriority:
                m_priority = static_cast<std::uint32_t>(std::strtol(value, nullptr, 16));
                break;
            case kIdentifier:
                m_identifier = value;
                identified = true;
                break;
            case kZokHost:
                m_zok_host = value;
                break;
            case kZokPort:
                m_zok_port = parse_port(value);
                break;
            case kZokGroup:
                m_zok_group = value;
                m_zok_enabled = true;
                break;
        }
    }
    if (!identified) {
        m_identifier = kDefaultIdentifier;
    }
}

int Process::start() {
    platform::Signals::ignore_broken_pipe();
    parse_commandline();
    if (!valid_arguments()) {
        std::cout << "Please restart with correct command line arguments\n\n";
        exit_with(1);
    }
    if (m_install) {
        install_NT_service();
    } else if (m_uninstall) {
        uninstall_NT_service();
    }
    const int error = platform::WorkingDirectory::change(m_working_dir);
    if (error != 0) {
        std::cout << "\nchdir() has failed with errno " << error << "\n\n";
        exit_with(1);
    }
    if (m_service_mode) {
        start_NT_service();
    }
    // In console mode SIGTERM is taken as the service's stop is: the process
    // still ends at once, after the stop hook and with its log flushed,
    // where the signal's default action would end it without either. Set up
    // before any other thread starts, so that every thread has it blocked,
    // and kept until the components' threads have gone (the destructor):
    // a SIGTERM while they stop is taken the same way.
    start_stop_watcher();
    const bool ran = run_application(false);
    m_exit_code = ran ? 0 : 1;
    return m_exit_code;
}

bool Process::run_application(bool traced) {
    try {
        create_logfile();
        adjust_priority();
        install_se_handler();
        if (traced) {
            AddToMessageLog("run_service creating repository");
        }
        create_repository();
        if (traced) {
            AddToMessageLog("run_service calling process_startup");
        }
        process_startup();
        if (traced) {
            AddToMessageLog("run_service calling process_shutdown");
        }
        process_shutdown();
        return true;
    } catch (const Exception& e) {
        if (traced) {
            AddToMessageLog("run_service Exception caught");
        }
        std::cout << e << "\n\n";
    } catch (const std::exception& e) {
        if (traced) {
            AddToMessageLog("run_service exception caught");
        }
        std::cout << "Exception << " << e.what() << "\n\n";
    } catch (...) {
        if (traced) {
            AddToMessageLog("Unknown exception caught");
        }
        std::cout << "Unknown exception\n\n";
    }
    std::cout.flush();
    return false;
}

void Process::write_banner_line(const std::string& text) {
    MutexGuard hold(LogManager::mutex());
    if (m_log_manager->log_enabled() && !m_log_manager->is_buffer_full()) {
        m_log_manager->stream() << text;
        m_log_manager->flush();
    }
}

void Process::create_logfile() {
    LogHandleEx::create_instance();
    m_log_manager = LogManager::first_instance(m_identifier, m_identifier);
    m_log_manager->mask_set(m_log_mask);
    if (m_service_mode) {
        m_log_manager->console_off();
    }
    write_banner_line("******* STARTING PROCESS *******\n");
    write_banner_line("Log mask     : " + m_log_mask.to_string() + "\n");
    write_banner_line(std::string("NT Service flag  : ") + (m_service_mode ? "1" : "0") + "\n");
    write_banner_line(std::string("Working Dir  : ") + m_working_dir + "\n");
    write_banner_line("Idenitifer   : " + m_identifier + "\n");
    write_banner_line("Process ID   : " + std::to_string(platform::SystemInfo::process_id()) +
                      "\n");
    write_banner_line("********************************\n");
    configure_management(m_zok_host, m_zok_port, m_zok_group, m_zok_enabled);
}

void Process::adjust_priority() {
    LogHandle log("Process");
    if (m_priority >= 1 && m_priority <= 6) {
        const int error = platform::ProcessPriority::set_class(m_priority);
        if (error == 0) {
            ONX_LOG_INFO(log, logmask_t(), this, "Set process priority to " << m_priority);
        } else {
            ONX_LOG_ERR(log, kPriorityError, this,
                        "Unable to set process priority (errno: " << error << ")");
        }
    } else if (m_priority != 0) {
        ONX_LOG_ERR(log, kPriorityError, this,
                    "Unable to set process priority, invalid argument for -pri (expected 0..6, "
                    "got "
                        << m_priority << ")");
    }
}

void Process::install_se_handler() {
    m_se_guard = new StructuredExceptionGuard();
}

void Process::create_repository() {
    m_repository = Repository::instance();
}

void Process::AddToMessageLog(const char* text) {
    const int last_error = errno;
    char first[256];
    std::snprintf(first, sizeof first, "%s info: %d", m_identifier.c_str(), last_error);
    std::string record(first);
    record += " - ";
    record += text;
    platform::SystemLog::information(m_identifier.c_str(), record.c_str());
}

void Process::install_NT_service() {
    AddToMessageLog("In install_NT_Service");
    std::string program;
    int error = platform::ServiceManager::program_path(program);
    if (error != 0) {
        std::cout << "Unable to install " << m_identifier << " - " << error << "\n\n";
        exit_with(1);
    }
    platform::ServiceManager manager;
    const int open_error = manager.open();

    std::string command_line = platform::ServiceManager::quote_word(program);
    std::size_t next_install = 0;
    for (int i = 1; i < m_argc; ++i) {
        if (next_install < m_install_positions.size() && m_install_positions[next_install] == i) {
            ++next_install;
            continue;
        }
        command_line += ' ';
        command_line += platform::ServiceManager::quote_word(m_argv[i]);
    }
    command_line += ' ';
    command_line += platform::ServiceManager::quote_word("-service");

    if (open_error != 0) {
        std::cout << "OpenSCManager() failed - " << open_error << "\n\n";
        exit_with(1);
    }
    error = manager.create_service(m_identifier, m_identifier, command_line);
    if (error != 0) {
        std::cout << "Unable to create service " << m_identifier << " - " << error << "\n\n";
        exit_with(1);
    }
    std::cout << m_identifier << " is installed\n";
    exit_with(0);
}

void Process::uninstall_NT_service() {
    platform::ServiceManager manager;
    if (manager.open() == 0) {
        const int error = manager.delete_service(m_identifier);
        if (error != 0 && error != ENOENT) {
            std::cout << m_identifier << " failed to delete. - " << error << "\n\n";
            exit_with(1);
        }
    }
    exit_with(0);
}

void Process::start_NT_service() {
    AddToMessageLog("In start_NT_service");
    std::cout << "Starting up " << m_identifier << "\n";
    std::cout.flush();
    g_this = this;
    AddToMessageLog("In start_NT_service. Calling StartServiceCtrlDispatcher");
    const int error =
        platform::ServiceManager::dispatch(&Process::service_main, &Process::service_control);
    if (error != 0) {
        AddToMessageLog("In start_NT_service. StartServiceCtrlDispatcher failed");
        std::cout << "Unable to start service " << m_identifier << " - " << error << "\n\n";
        exit_with(1);
    }
    AddToMessageLog("In start_NT_service. Returned from StartServiceCtrlDispatcher");
    end_at_once(1);
}

void Process::service_main() {
    // systemd has started the service already and tracks it by its process,
    // so there is no status to report: the traces keep the usual sequence.
    g_this->AddToMessageLog("In ServiceMain");
    g_this->AddToMessageLog("In ServiceMain : registering service ctrl handler");
    g_this->AddToMessageLog("In ServiceMain : registered service ctrl handler");
    g_this->AddToMessageLog("Calling g_this->run_service()");
    g_this->run_service();
    g_this->AddToMessageLog("Set status to stopped");
    g_this->AddToMessageLog("In ServiceMain : Leaving");
}

void Process::run_service() {
    AddToMessageLog("In run_service()");
    run_application(true);
}

namespace {

std::mutex& stop_hook_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& stop_hook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void Process::set_stop_hook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(stop_hook_mutex());
    stop_hook() = std::move(hook);
}

void Process::run_stop_hook() {
    // Held through the call: the hook's owner cannot go meanwhile.
    std::lock_guard<std::mutex> lock(stop_hook_mutex());
    if (stop_hook()) {
        try {
            stop_hook()();
        } catch (...) {
            // The stop goes on.
        }
    }
}

void Process::start_stop_watcher() {
    auto signals = std::make_unique<platform::Signals>();
    auto ended = std::make_unique<platform::EventFd>();
    if (signals->error() != 0 || ended->open() != 0) {
        return;
    }
    m_stop_signals = std::move(signals);
    m_watcher_end = std::move(ended);
    // Sleeps until the signal or the end, so the end waits for no interval.
    m_stop_watcher = std::thread([this] {
        if (m_stop_signals->wait_stop(*m_watcher_end) && !m_watcher_ending.load()) {
            run_stop_hook();
            end_at_once(0);
        }
    });
}

void Process::end_stop_watcher() {
    if (!m_stop_watcher.joinable()) {
        return;
    }
    // A failed write would leave the watcher waiting for good: a SIGTERM to
    // its thread alone wakes it too. That fails only when the thread has
    // ended already, and then the join does not wait.
    if (m_watcher_end->set() != 0) {
        m_watcher_ending.store(true);
        platform::Signals::send_stop(m_stop_watcher);
    }
    m_stop_watcher.join();
    m_watcher_end.reset();
    // Restores this thread's mask: a SIGTERM from here on has its default
    // action.
    m_stop_signals.reset();
}

void Process::service_control(int control) {
    g_this->AddToMessageLog("In ServiceCtrlHandler");
    if (control == platform::ServiceManager::kControlStop) {
        run_stop_hook();
        end_at_once(0);
    }
}

void Process::end_at_once(int code) {
    // Other threads may still run and log: hold the log manager's lock so
    // that no record starts after the flush, and end without running
    // destructors they may still need.
    LogManager::mutex().lock();
    try {
        LogManager* manager = LogManager::instance();
        manager->disk_flush();
        manager->event_disk_flush();
    } catch (...) {
        // No log manager yet: nothing to flush.
    }
    platform::ServiceManager::end_process(code);
}

}  // namespace ONX
