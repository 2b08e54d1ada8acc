#pragma once

#include <string>

#include "framework/Interface.h"
#include "framework/ReferenceCounted.h"
#include "framework/SmartPointer.h"

namespace ONX {

// One entry of the Repository: an interface held under the name it was
// registered with (which need not be the interface's own name), and a copy of
// its type taken at registration. The entry holds one reference.
class InterfaceStore : public ReferenceCounted {
public:
    InterfaceStore(std::string interface_name, SmartPointer<Interface> i);
    ~InterfaceStore() override;

    SmartPointer<Interface> get_interface() const { return m_interface; }
    const std::string& get_interface_name() const { return m_interface_name; }
    const std::string& get_interface_type() const { return m_interface_type; }

private:
    std::string m_interface_name;
    SmartPointer<Interface> m_interface;
    std::string m_interface_type;
};

}  // namespace ONX
