// The frameless window's edges: the pointer near an edge shows the resize
// cursor, and a press there lets the window system resize the window. One
// event filter on the application serves every window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace nimbo::platform::qt {

class EdgeResizer final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> over_edge_;
};

}  // namespace nimbo::platform::qt
