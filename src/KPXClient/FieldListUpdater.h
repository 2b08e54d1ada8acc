#pragma once

#include <memory>

#include "framework/LogHandle.h"
#include "src/KPXClient/FieldListFlags.h"
#include "src/KPXClient/FieldListSettings.h"

namespace PLUV {

class WorkerThreadGroup;

// The client's side of the field-list updates: the check timer starts a
// CheckFieldListThread (never two at once), and the reload timer reloads
// the dictionary from the local files once a checker has replaced one and
// no check runs. Used on the client thread only.
//
// The reload first reads both local lists; when one does not load, the
// dictionary in use stays and the failure is logged. Otherwise the
// dictionary is replaced and the field prototype cache emptied
// (KPXAPI::reload_field_dictionary), so the next request sees the new names.
//
// Plugging in (client thread):
//   FieldListUpdater updater(settings);        // after the first dictionary load
//   updater.set_settings(settings);            // on a configuration change
//   updater.check_field_list();                // check-timer expiry
//   updater.reload_field_list();               // reload-timer expiry
//   updater.shutdown(timeout_ms);              // before the dictionary is unloaded
class FieldListUpdater {
public:
    explicit FieldListUpdater(const FieldListSettings& settings);
    ~FieldListUpdater();
    FieldListUpdater(const FieldListUpdater&) = delete;
    FieldListUpdater& operator=(const FieldListUpdater&) = delete;

    void set_settings(const FieldListSettings& settings) { m_settings = settings; }

    // Starts a checker unless a source is empty, a check still runs or a
    // replaced list still waits for its reload.
    void check_field_list();
    // Reloads when a list changed and no check runs; true when the dictionary
    // was replaced.
    bool reload_field_list();

    bool idle() const { return m_flags->idle; }
    bool changed() const { return m_flags->changed; }

    // Waits at most timeout_ms for a running check to end; true when none
    // runs.
    bool wait_idle(int timeout_ms);

    // Refuses new checks and waits at most timeout_ms for a running one;
    // true when none runs any more.
    bool shutdown(int timeout_ms);

private:
    ONX::LogHandle m_log;
    FieldListSettings m_settings;
    std::shared_ptr<FieldListFlags> m_flags;
    std::shared_ptr<WorkerThreadGroup> m_checker;
};

}  // namespace PLUV
