/*
 * Stores a new interface's name and type strings, moved in.
 */
#include "framework/Interface.h"

#include <utility>

namespace ONX {

Interface::Interface(std::string name, std::string type)
    : m_type(std::move(type)), m_name(std::move(name)) {}

Interface::~Interface() = default;

}  // namespace ONX
