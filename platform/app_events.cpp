// The App's side of the page's messages: the current document of each
// window, the responders that answer its calls, and its event listeners.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "platform/app.h"
#include "platform/core_commands.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "platform/messages.h"
#include "platform/serial_executor.h"

namespace nimbo::platform {

namespace {

// A message this long or longer is read on the reader thread, so that the
// main thread (the window, the answers of tasks) goes on meanwhile. A shorter
// one (read in a millisecond or so) is read where it comes, and handled at
// once when nothing waits before it.
constexpr std::size_t kLongMessage = std::size_t{64} << 10;

}  // namespace

struct App::Inbound {
  std::string window_label;
  std::string page_url;
  std::uint64_t document = 0;
  bool ready = false;  // read (or its reading faulted)
  std::optional<ReadMessage> read;
  std::exception_ptr fault;
};

void App::on_page_message(std::string_view window_label, std::string_view page_url, std::string_view text) {
  serve_guarded("routing a command", [&] {
    const std::uint64_t document = document_of(window_label);
    if (inbox_.empty() && text.size() < kLongMessage) {
      router_.route(route_context(), window_label, page_url, document, read_page_message(text, run_key_));
      return;
    }
    auto inbound = std::make_shared<Inbound>();
    inbound->window_label = window_label;
    inbound->page_url = page_url;
    inbound->document = document;
    inbox_.push_back(inbound);
    if (text.size() < kLongMessage) {
      inbound->read = read_page_message(text, run_key_);
      inbound->ready = true;
      take_turns();
      return;
    }
    if (!reader_) reader_ = std::make_unique<SerialExecutor>("nimbo-reader");
    reader_->post([this, inbound, text = std::string(text)] {
      auto read = std::make_shared<std::optional<ReadMessage>>();
      std::exception_ptr fault;
      try {
        read->emplace(read_page_message(text, run_key_));
      } catch (...) {
        fault = std::current_exception();  // rethrown on the main thread: it ends the program there
      }
      post([this, inbound, read, fault] {
        inbound->read = std::move(*read);
        inbound->fault = fault;
        inbound->ready = true;
        serve_guarded("routing a command", [&] { take_turns(); });
      });
    });
  });
}

void App::take_turns() {
  if (taking_turns_) return;  // a command that is handled now: the loop below goes on after it
  taking_turns_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{taking_turns_};
  while (!inbox_.empty() && inbox_.front()->ready) {
    const std::shared_ptr<Inbound> next = std::move(inbox_.front());
    inbox_.pop_front();
    if (next->fault) std::rethrow_exception(next->fault);
    router_.route(route_context(), next->window_label, next->page_url, next->document, std::move(*next->read));
  }
}

RouteContext App::route_context() {
  return RouteContext{
      .run_key = run_key_,
      .access = description_.access,
      .responder_for = [this](std::string_view key, std::string window_label, std::uint64_t document,
                              std::uint64_t id) { return responder_for(key, std::move(window_label), document, id); },
      .runtime = *runtime_,
      .app = this,
  };
}

CoreContext App::core_context() {
  return CoreContext{
      .description = description_,
      .host = *host_,
      .listen = [this](std::string_view window_label, std::uint64_t document, std::string event,
                       std::uint32_t handler) { return listen(window_label, document, std::move(event), handler); },
      .unlisten = [this](std::string_view event, std::uint32_t event_id) { unlisten(event, event_id); },
      .emit = [this](std::string event, Json payload) { emit(std::move(event), std::move(payload)); },
  };
}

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

std::uint64_t App::document_of(std::string_view window_label) const {
  const auto it = documents_.find(window_label);
  return it == documents_.end() ? 0 : it->second;
}

Responder App::responder_for(std::string_view key, std::string window_label, std::uint64_t document,
                             std::uint64_t id) {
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

std::uint32_t App::listen(std::string_view window_label, std::uint64_t document, std::string event,
                          std::uint32_t handler) {
  const std::uint32_t id = next_event_id_++;
  if (document == document_of(window_label)) {
    listeners_.push_back(Listener{std::move(event), id, std::string(window_label), handler});
  }
  return id;
}

void App::unlisten(std::string_view event, std::uint32_t event_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

}  // namespace nimbo::platform
