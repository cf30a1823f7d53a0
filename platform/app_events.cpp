// The App's side of the page's messages: the current document of each
// window, the responders that answer its calls, and its event listeners.
#include <algorithm>

#include "platform/app.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "platform/messages.h"

namespace nimbo::platform {

void App::on_document_created(std::string_view window_label) {
  auto it = documents_.find(window_label);
  if (it == documents_.end()) {
    documents_.emplace(std::string(window_label), 1);
  } else {
    ++it->second;
  }
  // The listeners of the old document are gone with its scripts.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

void App::on_window_resized(std::string_view, int physical_width, int physical_height) {
  emit("window-resized", Json{{"width", physical_width}, {"height", physical_height}});
}

void App::deliver_to_document(const std::string& label, std::uint64_t document, const std::string& text) {
  const auto it = documents_.find(label);
  if (!host_ || it == documents_.end() || it->second != document) return;  // that page is gone
  host_->deliver(label, text);
}

Responder App::responder_for(std::string_view key, std::string window_label, std::uint64_t id) {
  const auto it = documents_.find(window_label);
  const std::uint64_t document = it == documents_.end() ? 0 : it->second;
  return Responder(key, [this, label = std::move(window_label), document, id](Result<Json> answer) {
    // An answer given on the main thread goes out at once; one from another
    // thread is posted, after every event that thread posted before it.
    std::string text = reply_message(id, answer);
    if (on_main_thread()) {
      deliver_to_document(label, document, text);
      return;
    }
    post([this, label, document, text = std::move(text)] { deliver_to_document(label, document, text); });
  });
}

void App::emit(std::string event, Json payload) { emit_json_text(std::move(event), to_page_json(payload)); }

void App::emit_json_text(std::string event, std::string payload_json) {
  auto send = [this, event = std::move(event), payload = std::move(payload_json)] {
    for (const Listener& l : listeners_) {
      if (l.event != event) continue;
      if (!host_ || !documents_.contains(l.window_label)) continue;
      host_->deliver(l.window_label, event_message_text(l.handler, l.event, l.id, payload));
    }
  };
  if (on_main_thread() && !shut_down_) {
    send();
  } else {
    post(std::move(send));
  }
}

std::uint32_t App::listen(std::string_view window_label, std::string event, std::uint32_t handler) {
  const std::uint32_t id = next_event_id_++;
  listeners_.push_back(Listener{std::move(event), id, std::string(window_label), handler});
  return id;
}

void App::unlisten(std::string_view event, std::uint32_t event_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

}  // namespace nimbo::platform
