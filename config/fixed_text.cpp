#include "config/fixed_text.h"

#include "base/fault.h"

namespace nimbo::config {

void fixed_text_fault(const std::string& description) {
  throw InternalFault("internal fault: unexpected error result: " + description,
                      std::string(kContextFaultLocation));
}

}  // namespace nimbo::config
