/*
 * Looks at each mouse move and press the filter sees, and checks whether the pointer lies within
 * six pixels of the edge of a resizable frameless window. A move there gives the widget under the
 * pointer a resize cursor, and a left press hands the resize to the window system. The widget
 * given a cursor is remembered, so it loses that cursor once the pointer leaves the edge.
 */
#include "platform/qt/edge_resizer.h"

#include <QMouseEvent>
#include <QWindow>

#include "platform/qt/window.h"

namespace nimbo::platform::qt {

namespace {

constexpr int kResizeBorder = 6;  // px of the frameless window's edges that resize it

// Example: in an 800×600 window, p = (3, 597) gives Left | Bottom, as 3 < 6 and 597 ≥ 594.
Qt::Edges edges_at(QPoint p, QSize size) {
  Qt::Edges e;
  if (p.x() < kResizeBorder) e |= Qt::LeftEdge;
  if (p.x() >= size.width() - kResizeBorder) e |= Qt::RightEdge;
  if (p.y() < kResizeBorder) e |= Qt::TopEdge;
  if (p.y() >= size.height() - kResizeBorder) e |= Qt::BottomEdge;
  return e;
}

Qt::CursorShape cursor_for(Qt::Edges e) {
  const bool h = e & (Qt::LeftEdge | Qt::RightEdge), v = e & (Qt::TopEdge | Qt::BottomEdge);
  if (h && v) {
    // Left with Bottom falls on the other diagonal and gets SizeBDiagCursor.
    const bool main_diagonal = (e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge);
    return main_diagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

bool EdgeResizer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  auto* window = dynamic_cast<Window*>(widget->window());
  if (window == nullptr || !window->resizable_frameless() || window->isMaximized() || window->isFullScreen()) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint p = widget->mapTo(window, mouse->position().toPoint());
  const Qt::Edges edges = edges_at(p, window->size());
  // Moves with a button held pass on, so a drag inside the page is not taken.
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    if (edges) {
      widget->setCursor(cursor_for(edges));
      over_edge_ = widget;
      return true;
    }
    if (over_edge_ == widget) {
      widget->unsetCursor();
      over_edge_ = nullptr;
    }
    return false;
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
    if (QWindow* handle = window->windowHandle()) handle->startSystemResize(edges);
    return true;
  }
  return false;
}

}  // namespace nimbo::platform::qt
