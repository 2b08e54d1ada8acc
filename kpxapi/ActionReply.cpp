/*
 * Gives the result text of an action code for the reorganisation, rebuild and closing-run replies,
 * taking it from one fixed array per reply type.
 */
#include "kpxapi/ActionReply.h"

namespace KPXAPI {
namespace KPXClientIn {

const char* action_result_text(t_msgtype reply_type, int32_t code) {
    static const char* const kReorg[] = {"Create REORG processing started",
                                         "Create REORG processing finished",
                                         "Create REORG processing cancelled"};
    static const char* const kRebuild[] = {"OVT rebuild process started", "OVT_REBUILD_RUNNING",
                                           "OVT_REBUILD_STOPPED"};
    static const char* const kClosingRun[] = {"closing run invoked", "closing run invoked",
                                              "closing run stopped", "closing run viewed",
                                              "closing run resumed", "closing run suspended"};
    switch (reply_type) {
        case CREATE_REORG_REP:
            // Codes 0 to 2 index the array, so 1 gives "Create REORG processing finished"; a
            // negative or larger code gives null, and set_result then keeps the old text.
            return code >= 0 && code < 3 ? kReorg[code] : nullptr;
        case REBUILD_DB_REP:
            return code >= 0 && code < 3 ? kRebuild[code] : nullptr;
        case CLOSING_RUN_REP:
            // Six codes here; codes 0 and 1 share one text.
            return code >= 0 && code < 6 ? kClosingRun[code] : nullptr;
        default:
            // Every other reply type, RPC_REP included, has no texts.
            return nullptr;
    }
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
