#pragma once
// What both shells share about the wire: the reply envelope the page unpacks, the text form of
// JSON, and the call that the window's page posts.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "util/result.h"

namespace kestrin::shell {

// The name the window's page posts once its event listeners are installed; the shell answers it
// itself and holds events back until it arrives.
inline constexpr std::string_view kReadyCommand = "__ready";
// The window's own command: opens the desktop's folder chooser and answers the chosen folder's
// path, or null. Browser mode has no such chooser and does not know the command.
inline constexpr std::string_view kPickFolderCommand = "pick_folder";

// {"ok": value} on success, {"err": message} for every kind of failure. The value keeps its key
// order.
nlohmann::ordered_json reply_envelope(const commands::CommandReply& reply);

// Browser mode: 200 for a value or a failed body, 400 for argument errors, 404 for unknown names.
int http_status(commands::CommandReply::Kind kind);

// Compact JSON text; bytes that are not UTF-8 become U+FFFD instead of throwing. Objects keep
// their key order (sorted for nlohmann::json, as built for nlohmann::ordered_json).
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

struct PageCall {
  std::string command;
  nlohmann::json args;  // as sent; {} when the page sent none
};

// The window's message: {"command": "<name>", "args": {...}}.
Result<PageCall> parse_page_call(std::string_view message_json);

}  // namespace kestrin::shell
