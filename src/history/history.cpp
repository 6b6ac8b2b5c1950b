/*
 * Guards one database connection with a mutex and turns its failures into a lasting off state.
 * Each operation locks, answers the stored reason if no store is open, and otherwise passes the
 * store's result through `checked`. The first failure there closes the connection, so later calls
 * stop before reaching the database. Nothing reopens a closed store.
 */
#include "history/history.h"

#include <ctime>
#include <utility>

#include "history/store.h"
#include "platform/home.h"
#include "util/log.h"
#include "util/path.h"

namespace kestrin::history {
namespace {

std::string off_text(const std::string& reason) { return "History is off: " + reason; }

// The base directory `dir` of the environment, or `fallback` below the home.
std::string base_dir(const std::optional<std::string>& dir, std::string_view fallback) {
  // With the variable unset and home at /home/u, the state directory becomes /home/u/.local/state;
  // with no known home it falls under the root directory.
  if (dir) return *dir;
  return util::path::join(platform::home_directory().value_or("/"), fallback);
}

}  // namespace

std::optional<std::uint64_t> Comparison::was_of(std::string_view path) const {
  const auto it = was.find(std::string(path));
  if (it == was.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> Comparison::files_was_of(std::string_view path) const {
  const auto it = files_was.find(std::string(path));
  if (it == files_was.end()) return std::nullopt;
  return it->second;
}

// Opening does not throw for a failed store: the object is still usable, with a null `store_` and
// the reason kept. No lock is needed, since no other thread can hold the object yet.
History::History(std::string file, Retention retention, std::chrono::milliseconds busy_timeout)
    : retention_(retention) {
  auto opened = Store::open(std::move(file), busy_timeout);
  if (opened) {
    store_ = std::move(opened).value();
  } else {
    off_reason_ = opened.error();
    util::log_line("history off: " + off_reason_);
  }
}

History History::off(std::string reason) {
  History history;
  history.off_reason_ = std::move(reason);
  history.noticed_ = true;
  return history;
}

History History::open_default() {
  // Settings come first, so an unreadable file means the database is neither opened nor created.
  auto retention = read_retention(default_settings_file());
  if (!retention) {
    History history;
    history.off_reason_ = retention.error();
    util::log_line("history off: " + history.off_reason_);
    return history;
  }
  return History(default_history_file(), *retention);
}

// A mutex cannot be moved, so the new object gets a fresh one. The source's lock is not taken: no
// other thread may be using it during the move.
History::History(History&& other) noexcept
    : store_(std::move(other.store_)),
      off_reason_(std::move(other.off_reason_)),
      noticed_(other.noticed_),
      retention_(other.retention_) {}

// Defined here because destroying `store_` needs the complete `Store` type, which the header only
// declares.
History::~History() = default;

bool History::on() const {
  const std::lock_guard lock(mutex_);
  return store_ != nullptr;
}

std::string History::off_reason() const {
  const std::lock_guard lock(mutex_);
  return store_ ? std::string() : off_reason_;
}

std::optional<std::string> History::take_off_notice() {
  const std::lock_guard lock(mutex_);
  if (store_ || noticed_) return std::nullopt;
  noticed_ = true;
  return off_reason_;
}

// Nothing more is written to a file in trouble: the connection ends, and says why from then on.
template <class T>
Result<T> History::checked(Result<T> outcome) const {
  if (outcome) return outcome;
  // Kept without the "History is off: " prefix, which `off_text` adds once to each answer.
  off_reason_ = outcome.error();
  store_.reset();
  util::log_line("history off: " + off_reason_);
  return Error{off_text(off_reason_)};
}

Result<std::int64_t> History::add_scan(const ScanSummary& scan, std::span<const StoredItem> items) {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  // The current time is what the store measures scan ages against when thinning.
  return checked(store_->add_scan(scan, items, retention_, std::time(nullptr)));
}

Status History::add_clean(const CleanRecord& clean) {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  return checked(store_->add_clean(clean));
}

Result<std::vector<ScanSummary>> History::scans(std::optional<std::string_view> real_root) const {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  return checked(store_->scans(real_root));
}

Result<Comparison> History::comparison(std::int64_t id, std::string_view real_root) const {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  // Two layers are unpacked: a database failure has already closed the store, while an empty
  // optional counts as success and leaves history on.
  auto found = checked(store_->comparison(id, real_root));
  if (!found) return Error{found.error()};
  if (!*found) return Error{"no stored scan of this folder"};
  return std::move(**found);
}

Result<std::vector<CleanRecord>> History::cleans(std::string_view path, std::int64_t since) const {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  return checked(store_->cleans(path, since));
}

Status History::forget() {
  const std::lock_guard lock(mutex_);
  if (!store_) return Error{off_text(off_reason_)};
  return checked(store_->forget());
}

std::string default_history_file() {
  return util::path::join(base_dir(platform::base_dirs_from_environment().state, ".local/state"),
                          "kestrin/history.sqlite3");
}

std::string default_settings_file() {
  return util::path::join(base_dir(platform::base_dirs_from_environment().config, ".config"),
                          "kestrin/settings.toml");
}

}  // namespace kestrin::history
