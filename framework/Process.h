#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/logmask_t.h"

class StructuredExceptionGuard;

namespace platform {
class EventFd;
class Signals;
}  // namespace platform

namespace ONX {

class LogManager;
class Repository;

// The process object: the program's main function builds exactly one
// instance of a subclass on its stack and returns what start() returns:
//
//   int main(int argc, char** argv) {
//       MyProcess process(argc, argv);
//       return process.start();
//   }
//
// start() reads the command line, installs or removes the systemd service
// and exits when asked, changes to the working directory and then runs the
// application: in console mode on the calling thread, with "-service" on the
// service thread that the service manager's dispatcher starts. Before the
// application runs, the process creates the log manager (files named after
// the identifier, with a start banner), sets the priority, guards the thread
// against processor faults and creates the repository.
//
// Options (each matched whole and case-sensitively; an argument that matches
// none is ignored, and a value is never read as an option):
//   -install, -uninstall, -service,
//   -lm <hex mask, up to 48 digits>, -wd <directory>, -pri <hex 0..6>,
//   -id <identifier, default NO_IDENT>, -zok_host <host>,
//   -zok_port <decimal port>, -zok <group>.
//
// The subclass supplies the application and the hand-over of the management
// framework options. Its members may log only once process_startup runs.
class Process {
public:
    // Keeps argc and argv (not copied; they must outlive the object).
    Process(int argc, char** argv);

    // Waits 3 s for threads that are still finishing, then joins every
    // thread an active object started (waiting at most 30 s more for those
    // still running), then deletes the repository and the log manager. When
    // a thread has not ended by then, the log names it and the process ends
    // at once with the code start() returned, the log written out and
    // everything left in place for that thread.
    virtual ~Process();

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Runs the whole life of the process. Returns only in console mode: 0
    // after the application ran, 1 when the start failed (the failure is
    // printed on standard output). Every other path ends the process: 1 for
    // a missing option value, a rejected command line or a working directory
    // that cannot be entered; the install, uninstall and service paths end
    // with their own codes.
    int start();

    // The process identifier: the "-id" value, else "NO_IDENT".
    std::string identifier() const { return m_identifier; }

    // Writes a trace record to the system log, tagged with the identifier:
    // "<identifier> info: <errno on entry> - <text>". Failures are ignored.
    void AddToMessageLog(const char* text);

    // A stop that ends the process at once (the service's stop, which a
    // service receives as SIGTERM) first calls this hook on the thread that
    // took the stop, so that a component can account for the work it drops;
    // the hook bounds its own time. One hook at a time; an empty one removes
    // it, waiting for a call that is under way. Any thread.
    static void set_stop_hook(std::function<void()> hook);

    // The start-up of service mode, on the service thread: the start-up
    // steps, process_startup and process_shutdown, with failures printed
    // and traced.
    void run_service();

protected:
    // The application's start; returns when the application has shut down.
    virtual void process_startup() = 0;
    // Called after process_startup returns.
    virtual void process_shutdown() = 0;
    // Judges the parsed command line; false ends the process with code 1.
    virtual bool valid_arguments() = 0;
    // Step of the log set-up, right after the banner: hands the "-zok_host"
    // (empty: keep the default host), "-zok_port" (0: keep the default port)
    // and "-zok" (group; empty when not given) values to the log manager's
    // management connection, and connects when connect is true ("-zok" was
    // given). A failed connection must not stop the start. The framework
    // library lies below the management client library, so the subclass makes
    // the call (zok::AlarmForwarder::of(*LogManager::instance())).
    virtual void configure_management(const std::string& host, std::int32_t port,
                                      const std::string& group, bool connect) = 0;

    int argument_count() const { return m_argc; }
    char** arguments() const { return m_argv; }

private:
    void parse_commandline();
    void adjust_priority();
    void create_logfile();
    void create_repository();
    void install_se_handler();
    void install_NT_service();
    void uninstall_NT_service();
    void start_NT_service();

    void write_banner_line(const std::string& text);
    // Runs the start-up steps and the application; false when one threw (the
    // failure is then printed and, in service mode, traced).
    bool run_application(bool traced);

    // The console mode's SIGTERM watcher: from before the first thread to
    // the end of the components' threads.
    void start_stop_watcher();
    void end_stop_watcher();

    static void service_main();
    static void service_control(int control);
    static void run_stop_hook();
    [[noreturn]] static void end_at_once(int code);

    int m_argc;
    char** m_argv;
    std::string m_identifier;
    StructuredExceptionGuard* m_se_guard;
    std::uint32_t m_priority;
    bool m_uninstall;
    bool m_install;
    bool m_service_mode;
    bool m_zok_enabled;
    std::string m_zok_group;
    std::string m_zok_host;
    std::int32_t m_zok_port;
    LogManager* m_log_manager;
    Repository* m_repository;
    const char* m_working_dir;
    logmask_t m_log_mask;
    // What start() returned, for an exit that cannot wait for a thread.
    int m_exit_code;
    std::unique_ptr<platform::Signals> m_stop_signals;
    std::unique_ptr<platform::EventFd> m_watcher_end;
    // Set when the end event failed and the watcher is ended by a SIGTERM
    // of its own, which is then no stop.
    std::atomic<bool> m_watcher_ending{false};
    std::thread m_stop_watcher;
    // Positions in m_argv of the "-install" options (not of values that
    // happen to read "-install"), left out of the service's command line.
    std::vector<int> m_install_positions;

    static const char m_current_dir[];
};

}  // namespace ONX
