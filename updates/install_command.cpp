// install_pending_update: the found update and its verified package taken
// from the pending state and handed to the install; and the run's first look
// for what installs of earlier runs left when they were killed.
#include <filesystem>
#include <optional>

#include "updates/commands.h"

namespace nimbo::updates {

namespace {

constexpr char kNotDownloaded[] = "update not downloaded";

}  // namespace

void remove_leftovers_once(UpdateContext& context) {
  if (!context.pending.installs().first_look_for_leftovers()) return;
  if (Result<std::filesystem::path> root = install_root(context.install)) {
    remove_leftover_folders(root.value(), context.settings.product_name);
  }
}

Result<Json> install_pending_update(UpdateContext& context) {
  enum class Missing { None, Update, Bytes };
  std::optional<FoundUpdate> update;
  PackageBuffer package;
  Result<Missing> taken = context.pending.with_lock([&](PendingState& s) {
    if (!s.found_update) return Missing::Update;
    update = std::move(s.found_update);
    s.found_update.reset();
    if (!s.package_bytes) {
      update.reset();
      return Missing::Bytes;
    }
    package = std::move(*s.package_bytes);
    s.package_bytes.reset();
    return Missing::None;
  });
  if (!taken) return make_error(taken.error());
  if (taken.value() == Missing::Update) return make_error(std::string(kNoPendingUpdate));
  if (taken.value() == Missing::Bytes) return make_error(kNotDownloaded);

  // The run's installs, which the end of the program stops.
  InstallHooks hooks = context.install;
  hooks.installs = &context.pending.installs();
  Status installed = install_update(*update, package.bytes(), context.launcher, hooks);
  if (installed) {
    context.exit(0);
    return Json(nullptr);
  }
  // Nothing was launched: the update and its verified package stay pending
  // for a retry, unless a check has stored something else meanwhile.
  Status kept = context.pending.with_lock([&](PendingState& s) {
    if (s.found_update || s.package_bytes) return;
    s.found_update = std::move(update);
    s.package_bytes = std::move(package);
  });
  if (!kept) return make_error(kept.error());
  return make_error(installed.error());
}

}  // namespace nimbo::updates
