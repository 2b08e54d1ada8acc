/*
 * Base validation rules: both checks ignore their arguments and return true, so nothing is
 * refused.
 */
#include "components/ValidationRules.h"

namespace PLUV {

ValidationRules::~ValidationRules() = default;

bool ValidationRules::validate_config(std::list<std::string>, const ConfigItemList*) {
    return true;
}

bool ValidationRules::validate_dynamic_config(std::list<std::string>, const ConfigItemList*) {
    return true;
}

}  // namespace PLUV
