/*
 * Copies the type out of the stored pointer, which relies on m_interface being declared before
 * m_interface_type.
 */
#include "framework/InterfaceStore.h"

#include <utility>

namespace ONX {

InterfaceStore::InterfaceStore(std::string interface_name, SmartPointer<Interface> i)
    : m_interface_name(std::move(interface_name)),
      m_interface(std::move(i)),
      m_interface_type(m_interface->get_type()) {}

InterfaceStore::~InterfaceStore() = default;

}  // namespace ONX
