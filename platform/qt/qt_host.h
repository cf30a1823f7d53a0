// The Qt WebEngine host: the event loop, the window with its web view, the
// custom scheme and the bridge over Qt WebChannel. Nothing outside
// platform/qt/ includes a Qt WebEngine header.
#pragma once

#include <memory>

#include "platform/app.h"
#include "platform/host.h"
#include "platform/result.h"

namespace nimbo::platform::qt {

// Registers the custom scheme and creates the application object (the event
// loop and the web-view runtime). Call once, on the main thread.
Result<std::unique_ptr<Host>> make_qt_host(const HostOptions& options);

}  // namespace nimbo::platform::qt
