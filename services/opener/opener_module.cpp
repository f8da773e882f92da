#include "services/opener/opener_module.h"

namespace services::opener {

std::string_view OpenerModule::name() const { return kModuleName; }

}  // namespace services::opener
