#pragma once

#include <functional>
#include <string>

namespace platform {

// The program as a systemd service.
//
// A service is the unit file "<name>.service" in the unit directory: the
// directory named by the environment variable KPX_UNIT_DIR when it is set and
// not empty, else /etc/systemd/system. The unit has a description and an
// ExecStart= line and no [Install] section, so it starts only on demand
// ("systemctl start <name>") and runs as root. systemd reads a new or removed
// unit after "systemctl daemon-reload".
//
// Running as a service: dispatch() plays the part of the service control
// dispatcher. It runs the service's main function on a thread of its own and
// serves the stop control (SIGTERM) on the calling thread.
class ServiceManager {
public:
    // The error dispatch() returns when systemd did not start this process
    // (ENOTCONN: no service manager to talk to).
    static const int kNotStartedByServiceManager;

    // Control codes passed to the control handler of dispatch().
    enum Control { kControlStop = 1 };

    ServiceManager();
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Opens the unit directory. Returns 0 or the errno of the failure.
    // create_service and delete_service need a successful open().
    int open();

    // The unit directory that open() uses.
    static std::string unit_directory();

    // Writes the unit "<name>.service" with the given description and
    // ExecStart= command line (words built with quote_word). The unit is
    // created only when no unit of that name exists, with mode 0644; a unit
    // that cannot be written whole is removed again. Returns 0, EEXIST when
    // the unit exists, EINVAL for a name that valid_name() rejects or a
    // description or command line holding a control character, EBADF before
    // open(), or the errno of the failed file call.
    int create_service(const std::string& name, const std::string& description,
                       const std::string& command_line);

    // Removes the unit "<name>.service". A running service is not stopped.
    // Returns 0, ENOENT when there is no such unit (also for a name that
    // valid_name() rejects, since no unit can carry it), EBADF before open(),
    // or the errno of the failed removal.
    int delete_service(const std::string& name);

    // True when name can name a unit of ours: 1 to 247 characters, each a
    // letter, a digit, ':', '_', '.' or '-'. Anything else (a '/', a blank, a
    // line end) could reach outside the unit directory or into the unit's
    // text.
    static bool valid_name(const std::string& name);

    // One word of an ExecStart= line, kept whole by systemd's parser: wrapped
    // in double quotes, with '\' and '"' escaped by a backslash, '%' and '$'
    // doubled (systemd expands neither), and every byte outside
    // printable ASCII written as \xHH.
    static std::string quote_word(const std::string& word);

    // Stores the absolute path of the running program in path. Returns 0 or
    // the errno of the failure.
    static int program_path(std::string& path);

    // True when systemd started this very process as a service (it sets
    // SYSTEMD_EXEC_PID to the pid of the process it starts).
    static bool started_by_service_manager();

    // Runs the service: returns kNotStartedByServiceManager at once when
    // systemd did not start this process. Otherwise blocks SIGTERM (see
    // Signals; call before any other thread exists), runs service_main on a
    // new thread (the service thread) and, on the calling thread, calls
    // control(kControlStop) for each SIGTERM until service_main returns.
    // Then returns 0. Returns an errno value when the signal set-up or the
    // thread start fails; service_main has then not run.
    static int dispatch(const std::function<void()>& service_main,
                        const std::function<void(int)>& control);

    // Ends the process at once with code, without running destructors or
    // exit handlers (other threads may still be running and using them),
    // nor a sanitizer's end-of-process checks. The C and C++ standard output
    // buffers are flushed first.
    [[noreturn]] static void end_process(int code);

private:
    int m_dir;
};

}  // namespace platform
