#include "kpxapi/tcpmsg/Startup.h"

namespace TCPMSG {

void startup() {}

}  // namespace TCPMSG
