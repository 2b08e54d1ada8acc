/*
 * Starts the client program on the framework's process object. The constructor records the
 * configuration file named by the first argument as an absolute path. process_startup then logs
 * the message version, creates the control component with that file, hands the log manager to the
 * process and keeps the controller interface the component publishes. configure_management passes
 * the management host, port and group to the alarm forwarder of the log manager, and connects it
 * only when asked.
 */
#include "src/KPXClient/KPXClientProcess.h"

#include "framework/LogManager.h"
#include "framework/zok/AlarmForwarder.h"
#include "kpxapi/MsgVer.h"
#include "platform/WorkingDirectory.h"
#include "src/KPXClient/ControlComponent.h"
#include "src/KPXClient/KPXClient.h"

namespace PLUV {

KPXClientProcess::KPXClientProcess(int argc, char** argv) : ONX::Process(argc, argv) {
    // Resolved now: start() changes to the -wd directory before the file is
    // read, and a relative path names a file where the program was started.
    if (argc >= 2 && argv[1] != nullptr && argv[1][0] != '-') {
        m_config_file = platform::WorkingDirectory::absolute(argv[1]);
    }
}

KPXClientProcess::~KPXClientProcess() = default;

void KPXClientProcess::configure_management(const std::string& host, std::int32_t port,
                                            const std::string& group, bool connect) {
    zok::AlarmForwarder& forwarder = zok::AlarmForwarder::of(*ONX::LogManager::instance());
    forwarder.zok_configure(host, port, group);
    if (connect) {
        forwarder.zok_connect();
    }
}

void KPXClientProcess::process_startup() {
    m_log_handle.initialise("KPXClientProcess");
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                 "KPXClient - KPXAPIMsg version: " << KPXAPI::CURRENT_MSG_VER.to_string() << "\n");
    auto* control = new ControlComponent("ControlComponent", "KPXClient", m_config_file,
                                         "KPXClient", true, true);
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "Created controller\n");
    set_log_manager(ONX::LogManager::instance());
    // The controller is looked up in the returned interface map by name; when the map has no such
    // entry, m_controller is left as it was.
    const ONX::InterfaceMap interfaces = control->start(false);
    auto entry = interfaces.find("ControlComponentInterface");
    if (entry != interfaces.end()) {
        m_controller =
            ONX::SmartPointer<Controller>(dynamic_cast<Controller*>(entry->second.get()));
    }
}

}  // namespace PLUV
