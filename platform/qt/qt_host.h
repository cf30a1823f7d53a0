// The Qt WebEngine host: the event loop, the windows (platform/qt/window.h),
// the custom scheme (scheme_handler.h), the bridge endpoint over Qt
// WebChannel (bridge_endpoint.h) and the termination signals
// (termination_signals.h). Nothing outside platform/qt/ includes a Qt
// WebEngine header.
#pragma once

#include <memory>

#include "platform/app_description.h"
#include "platform/host.h"
#include "base/result.h"

namespace nimbo::platform::qt {

// Registers the custom scheme and creates the application object (the event
// loop and the web-view runtime). Call once, on the main thread.
Result<std::unique_ptr<Host>> make_qt_host(const HostOptions& options);

}  // namespace nimbo::platform::qt
