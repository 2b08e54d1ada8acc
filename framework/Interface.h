#pragma once

#include <string>

#include "framework/ReferenceCounted.h"

namespace ONX {

// Root of every interface a component offers to others. Shared through
// SmartPointer; found by other components in the Repository.
class Interface : public ReferenceCounted {
public:
    // `type` names the interface's class ("Controller", "Configurer", ...);
    // `name` is the interface's own name, given by its creator.
    Interface(std::string name, std::string type);
    ~Interface() override;

    std::string get_name() const { return m_name; }
    std::string get_type() const { return m_type; }

private:
    std::string m_type;
    std::string m_name;
};

}  // namespace ONX
