#include "src/KPXClient/FieldListUpdater.h"

#include <exception>

#include "hvn/FieldListFile.h"
#include "kpxapi/FieldPrototypes.h"
#include "src/KPXClient/CheckFieldListThread.h"
#include "src/KPXClient/WorkerThreadGroup.h"

namespace PLUV {

namespace {

const ONX::logmask_t kAlways;

}  // namespace

FieldListUpdater::FieldListUpdater(const FieldListSettings& settings)
    : m_settings(settings),
      m_flags(std::make_shared<FieldListFlags>()),
      m_checker(WorkerThreadGroup::create(1, 0)) {
    m_log.initialise("KPXClient");
}

FieldListUpdater::~FieldListUpdater() = default;

void FieldListUpdater::check_field_list() {
    // A replaced list waiting for its reload holds the next check: with both
    // timers of one period the check expires first, and were it started the
    // reload would never find the checker idle.
    if (!m_settings.enabled() || !m_flags->idle || m_flags->changed) {
        return;
    }
    m_flags->idle = false;
    std::unique_ptr<GroupWorker> checker(new CheckFieldListThread(m_settings, m_flags));
    bool started = false;
    try {
        started = m_checker->launch(checker);
    } catch (...) {
        // ONX::ActiveObject::start has logged it; the next expiry tries again.
    }
    if (!started) {
        m_flags->idle = true;
    }
}

bool FieldListUpdater::reload_field_list() {
    if (!m_flags->changed || !m_flags->idle) {
        return false;
    }
    ONX_LOG_INFO(m_log, kAlways, this, "field list change detected, reload field list started");
    m_flags->changed = false;
    try {
        // Read first: the dictionary in use goes only for one that loads.
        HVN_DATADICTIONARY::FieldListFile::read(m_settings.znqb_field_list);
        HVN_DATADICTIONARY::FieldListFile::read(m_settings.private_field_list);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log, 0, this,
                    "field list reload failed, the loaded field list stays: " << e.what());
        return false;
    }
    try {
        KPXAPI::reload_field_dictionary(m_settings.znqb_field_list, m_settings.private_field_list);
    } catch (const std::exception& e) {
        ONX_LOG_CRI(m_log, 0, this, "field list reload failed: " << e.what());
        return false;
    }
    ONX_LOG_INFO(m_log, kAlways, this, "field list change detected, reload field list complete");
    return true;
}

bool FieldListUpdater::wait_idle(int timeout_ms) {
    return m_checker->wait_idle(timeout_ms);
}

bool FieldListUpdater::shutdown(int timeout_ms) {
    return m_checker->shutdown(timeout_ms);
}

}  // namespace PLUV
