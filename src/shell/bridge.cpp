/*
 * Translates between the page's JSON and the back end's command types, without keeping state. A
 * posted message goes through parse_page_call to become a command with arguments; the reply
 * returns through reply_envelope and json_text. http_status adds the status code for replies sent
 * over HTTP.
 */
#include "shell/bridge.h"

namespace kestrin::shell {

nlohmann::ordered_json reply_envelope(const commands::CommandReply& reply) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  if (reply.kind == commands::CommandReply::Kind::ok)
    envelope["ok"] = reply.value;
  else
    envelope["err"] = reply.error;
  return envelope;
}

int http_status(commands::CommandReply::Kind kind) {
  switch (kind) {
    case commands::CommandReply::Kind::ok:
    // A failed body still answers 200, because the request itself was carried out; the envelope's
    // "err" tells the page.
    case commands::CommandReply::Kind::failed:
      return 200;
    case commands::CommandReply::Kind::bad_arguments:
      return 400;
    case commands::CommandReply::Kind::unknown_command:
      return 404;
  }
  return 500;
}

std::string json_text(const nlohmann::json& value) {
  // Indent -1 keeps the text on one line, as an event stream's single "data:" line needs.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<PageCall> parse_page_call(std::string_view message_json) {
  auto message = nlohmann::json::parse(message_json, nullptr, /*allow_exceptions=*/false);
  // Malformed text parses to a discarded value, which is not an object either, so this one test
  // covers both.
  if (!message.is_object())
    return Error{"a message to the back end must be an object {command, args}"};
  auto command = message.find("command");
  if (command == message.end() || !command->is_string())
    return Error{"a message to the back end needs a \"command\" string"};
  PageCall call{command->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null())
    call.args = *args;
  return call;
}

}  // namespace kestrin::shell
