#pragma once

#include <cstdint>
#include <string>

#include "components/Configurer.h"
#include "components/Controller.h"
#include "framework/LogHandle.h"
#include "framework/Process.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// The program's process object: the framework's process with the client's
// start-up. The first command-line argument, unless it begins with "-", is
// the configuration file; a relative path is taken from the directory the
// program was started in, not from "-wd". process_startup writes the
// version line, creates the control component and runs its command loop on
// the calling thread until the console shuts the process down.
class KPXClientProcess : public ONX::Process {
public:
    KPXClientProcess(int argc, char** argv);
    ~KPXClientProcess() override;

    const std::string& config_file() const { return m_config_file; }

protected:
    void process_startup() override;
    void process_shutdown() override {}
    bool valid_arguments() override { return true; }
    void configure_management(const std::string& host, std::int32_t port, const std::string& group,
                              bool connect) override;

private:
    ONX::SmartPointer<Configurer> m_configurer;
    ONX::SmartPointer<Controller> m_controller;
    std::string m_config_file;
    ONX::LogHandle m_log_handle;
};

}  // namespace PLUV
