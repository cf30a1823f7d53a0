#include "platform/qt/bridge_endpoint.h"

namespace nimbo::platform::qt {

bool BridgeEndpoint::event(QEvent* event) {
  if (event->type() == QEvent::DeferredDelete) return true;  // deleteLater from the page: not its to call
  return QObject::event(event);
}

}  // namespace nimbo::platform::qt
