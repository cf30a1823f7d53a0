// The remembered session's copy in the application's command table:
// remembered_session (read: {token, user} or null), remember_session
// ({token, user}) and forget_remembered_session. They run one after another
// on `copies`, in the order the page sent them, so that a sign-out sent
// after a sign-in always leaves no copy.
#pragma once

#include <memory>

#include "platform/commands.h"
#include "platform/serial_executor.h"

namespace nimbo::shell::session {

platform::CommandTable commands(std::shared_ptr<platform::SerialExecutor> copies);

}  // namespace nimbo::shell::session
