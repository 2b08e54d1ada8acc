#pragma once

// Readable type name of a caught exception ("std::out_of_range").

#include <exception>
#include <string>

namespace KPXAPI {

std::string exception_type_name(const std::exception& e);

}  // namespace KPXAPI
