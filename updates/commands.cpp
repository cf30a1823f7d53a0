// What the update commands share: the product token and the set-up answer.
// The commands themselves: check.cpp, download.cpp, install_command.cpp.
#include "updates/commands.h"

namespace nimbo::updates {

std::string user_agent() { return "nimbo-updater/1.0"; }

Json updater_configured() { return true; }

}  // namespace nimbo::updates
