#include "src/KPXClient/ORR.h"

#include <utility>

namespace PLUV {

std::uint64_t ORR::m_orr_id_counter = 1;

ORR::ORR(std::string handler, std::uint32_t msg_id, std::string request)
    : m_handler(std::move(handler)),
      m_msg_id(msg_id),
      m_orr_id(m_orr_id_counter++),
      m_request(std::move(request)) {}

}  // namespace PLUV
