// The application: built once from the builder (services in registration
// order, the command tables) and the application
// description; it owns the runtime, the host and the router, runs the event
// loop and alone decides how the program ends.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/app_description.h"
#include "platform/commands.h"
#include "base/fault.h"
#include "platform/host_events.h"
#include "base/json_fwd.h"
#include "platform/origin.h"
#include "base/result.h"
#include "platform/router.h"

namespace nimbo::platform {

class Host;
class Responder;
struct CoreContext;  // platform/core_commands.h
class Runtime;
class SerialExecutor;

using HostFactoryFor = std::function<Result<std::unique_ptr<Host>>(const HostOptions&)>;

// A service: the page's commands "plugin:{name}|{command}", each a row of
// its table whose body holds what it needs of the service's state, with a
// set-up when the application is built and an exit when it ends.
class Service {
 public:
  // Every key of `commands` starts with "plugin:{name}|".
  Service(std::string name, CommandTable commands) : name_(std::move(name)), commands_(std::move(commands)) {}
  virtual ~Service() = default;
  const std::string& name() const { return name_; }
  const CommandTable& commands() const { return commands_; }

  // Main thread, while the application is built, in registration order,
  // before the page can call a command.
  virtual Status setup(App&) { return ok_status(); }
  // Main thread, after the event loop has ended, in registration order.
  virtual void exit(App&) {}

 private:
  std::string name_;
  CommandTable commands_;
};

class AppBuilder {
 public:
  AppBuilder();  // with the rows of the platform's own services

  // Registers a service; one already registered under the same name is
  // dropped first, with its rows, and the new one comes last.
  AppBuilder& service(std::unique_ptr<Service> service);

  // Adds a subsystem's command table; a key that another row already has is
  // an internal fault. The platform's own services ("app", "event", "path",
  // "window") are always in.
  AppBuilder& commands(CommandTable table);

  std::vector<std::string> service_names() const;

  // Adds the services' rows (a key that another row has, or one that is not
  // of its service, is an internal fault), creates the runtime and the host
  // (the event loop and the web-view runtime) and sets the services up in
  // registration order.
  Result<std::unique_ptr<App>> build(AppDescription app_description, const HostFactoryFor& make_host) &&;

 private:
  std::vector<std::unique_ptr<Service>> services_;
  Router router_;
};

class App final : public HostEvents {
 public:
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until the last window closes or the program is told
  // to exit, then lets the services exit and ends the web engine in order;
  // returns the process's exit code: 0 after the window closed or a
  // termination signal, the code asked for by request_exit, 101 when a
  // window could not be set up. After a requested restart the program has
  // been started anew (a new process) and this one returns 0.
  int run();

  std::vector<std::string> service_names() const;

  const AppDescription& app_description() const { return description_; }
  // The application data folder; empty when there is none (no home folder):
  // then nothing is kept after this session.
  const std::filesystem::path& data_dir() const { return data_dir_; }
  Runtime& runtime() { return *runtime_; }
  Host& host() { return *host_; }  // main thread only
  const std::string& run_key() const { return run_key_; }

  // Any thread: runs `task` on the main thread after everything posted before
  // it. After shutdown it is dropped.
  void post(std::function<void()> task);

  // Any thread: sends the event to every listener, as {event, payload, id}.
  // From the main thread it goes out at once; from another thread it is
  // posted, so that it reaches the page before anything that thread posts later.
  void emit(std::string event, Json payload);
  // The same with the payload already written as JSON text (compact, as
  // to_page_json writes it); it reaches the page as it is.
  void emit_json_text(std::string event, std::string payload_json);

  // Event listeners (main thread). A listener asked for by a document that
  // has since gone is not kept: its handlers went with it.
  std::uint32_t listen(std::string_view window_label, std::uint64_t document, std::string event,
                       std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t event_id);
  std::size_t listener_count() const { return listeners_.size(); }

  // Ends the event loop; run() then returns `code` (or restarts the program).
  void request_exit(int code);
  void request_restart();

  // Main thread: the window's current document (a new one starts with each
  // load of its page).
  std::uint64_t document_of(std::string_view window_label) const;
  // Main thread: the responder of call `id` from that document of the
  // window; an answer after that document has gone is dropped.
  Responder responder_for(std::string_view key, std::string window_label, std::uint64_t document, std::uint64_t id);

  // HostEvents
  void on_ready() override;
  void on_page_message(std::string_view window_label, std::string_view page_url, std::string_view text) override;
  void on_document_created(std::string_view window_label) override;
  void on_window_resized(std::string_view window_label, int physical_width, int physical_height) override;
  std::optional<AssetResponse> on_asset_request(std::string_view url) override;
  void on_termination_request(int signal) override;

  // The services' exits, in registration order; run() calls it once.
  void shutdown();

 private:
  friend class AppBuilder;
  App();

  void create_windows();
  // Handles the page messages at the head of the inbox, in the order they
  // came, as far as they have been read.
  void take_turns();
  // What the router reaches of this application while it routes a message.
  RouteContext route_context();
  // What the platform's own rows reach of it.
  CoreContext core_context();
  void deliver_to_document(const std::string& label, std::uint64_t document, const std::string& text);
  void fail_start(std::string message);

  struct Listener {
    std::string event;
    std::uint32_t id;
    std::string window_label;
    std::uint32_t handler;
  };

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  AppDescription description_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::filesystem::path data_dir_;
  std::string run_key_;
  std::vector<std::unique_ptr<Service>> services_;
  Router router_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Host> host_;

  mutable std::mutex post_mutex_;  // guards posting against shutdown
  bool accepting_posts_ = true;

  std::map<std::string, std::uint64_t, std::less<>> documents_;  // current document per window
  // The page messages that wait for their turn: while a long one is read on
  // the reader thread, those after it wait here, so that every message is
  // handled in the order it came (main thread).
  struct Inbound;
  std::deque<std::shared_ptr<Inbound>> inbox_;
  bool taking_turns_ = false;
  std::unique_ptr<SerialExecutor> reader_;  // started with the first long message
  std::vector<Listener> listeners_;
  std::uint32_t next_event_id_ = 1;
  int exit_code_ = 0;
  bool restart_ = false;
  bool shut_down_ = false;
};

}  // namespace nimbo::platform
