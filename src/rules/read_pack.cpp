// Reading a pack document with toml++: its [[rule]] tables, checked against the schema.

#include <sstream>
#include <utility>

#include <toml++/toml.h>

#include "rules/rules.h"

namespace kestrin::rules {
namespace {

// Reads the keys of one [[rule]] table. Keeps the first schema error, prefixed with which rule
// it is and the line of its header, and reads nothing after it.
class RuleReader {
 public:
  RuleReader(const toml::table& table, std::size_t index) : table_(table) {
    std::ostringstream where;
    where << "rule " << index + 1;
    // toml++ counts lines from 1; a line of 0 means the node has no known position, and the prefix
    // is then the rule number alone.
    if (const auto& src = table.source(); src.begin.line > 0)
      where << " (line " << src.begin.line << ")";
    where_ = where.str();
  }

  const std::optional<std::string>& error() const { return error_; }

  // A key of the wrong type has already left its error through optional_string, so only a truly
  // absent key is called missing. On failure the result is an empty string, which means nothing
  // until error() has been checked.
  std::string required_string(std::string_view key) {
    auto value = optional_string(key);
    if (!value && !error_) fail("missing key '" + std::string(key) + "'");
    return value.value_or(std::string());
  }

  std::optional<std::string> optional_string(std::string_view key) {
    const toml::node* node = table_.get(key);
    // An absent key is no error here. Testing `error_` in each getter is what stops the reading:
    // after a first failure the remaining calls return nothing, so the caller need not check
    // between them.
    if (node == nullptr || error_) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    fail_type(key, *node, "a string");
    return std::nullopt;
  }

  bool optional_bool(std::string_view key) {
    const toml::node* node = table_.get(key);
    if (node == nullptr || error_) return false;
    if (const auto* b = node->as_boolean()) return b->get();
    fail_type(key, *node, "true or false");
    return false;
  }

  // A cleanup command runs only where it cleans the item itself, so it says how that place is
  // found: a question to its program, or that it empties the desktop's Trash.
  void check_cleaner(const Rule& rule) {
    // An empty `cleaner_cmd` array counts as no command at all.
    const bool runs = rule.cleaner_cmd && !rule.cleaner_cmd->empty();
    const bool asks = rule.cleaner_locate.has_value();
    // The order of the branches matters: the last one calls front() on both arrays, and by then
    // the earlier ones have ruled out a missing or empty command and an empty `cleaner_locate`.
    if (runs && !asks && !rule.cleaner_empties_trash)
      fail(
          "key 'cleaner_cmd' needs 'cleaner_locate' (how to ask its program which folder it "
          "cleans) or 'cleaner_empties_trash = true'");
    else if (!runs && (asks || rule.cleaner_empties_trash))
      fail(std::string("key '") + (asks ? "cleaner_locate" : "cleaner_empties_trash") +
           "' needs a 'cleaner_cmd'");
    else if (asks && rule.cleaner_empties_trash)
      fail("keys 'cleaner_locate' and 'cleaner_empties_trash' exclude each other");
    else if (asks && rule.cleaner_locate->empty())
      fail("key 'cleaner_locate' must name a program");
    else if (asks && rule.cleaner_locate->front() != rule.cleaner_cmd->front())
      fail("key 'cleaner_locate' must ask the program of 'cleaner_cmd'");
  }

  // `whole` speaks for what lies below a place, so only a rule that names a place by its path
  // may say it: a name or an ending is found anywhere, and would make every folder above a path
  // a question.
  void check_whole(const ReadRule& entry) {
    if (entry.rule.whole && entry.pattern.starts_with("**/"))
      fail(
          "key 'whole' needs a place's pattern (a path, \"path/*\" or a path with \"*\" "
          "components), not a \"**/\" name or ending");
  }

  // An absent key gives no value while `[]` gives an empty vector; check_cleaner needs that
  // difference to reject an empty `cleaner_locate`. One item that is not a string discards the
  // whole array.
  std::optional<std::vector<std::string>> optional_string_array(std::string_view key) {
    const toml::node* node = table_.get(key);
    if (node == nullptr || error_) return std::nullopt;
    const auto* array = node->as_array();
    if (array == nullptr) {
      fail_type(key, *node, "an array of strings");
      return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      const toml::node& item = *array->get(i);
      const auto* s = item.as_string();
      if (s == nullptr) {
        fail_type(key, item, "an array of strings", i);
        return std::nullopt;
      }
      out.push_back(s->get());
    }
    return out;
  }

 private:
  // Later messages are dropped, so a check that runs on fields left blank by an earlier error
  // cannot hide the real cause.
  void fail(std::string message) {
    if (!error_) error_ = where_ + ": " + std::move(message);
  }

  // The position given is the value's own, not the rule header's. With `item` 1 holding a number
  // the text reads "key 'cleaner_cmd' must be an array of strings, but item 2 is integer".
  void fail_type(std::string_view key, const toml::node& node, std::string_view wanted,
                 std::optional<std::size_t> item = std::nullopt) {
    std::ostringstream msg;
    msg << "key '" << key << "' must be " << wanted << ", ";
    if (item)
      msg << "but item " << *item + 1 << " is " << node.type();
    else
      msg << "not " << node.type();
    if (const auto& src = node.source(); src.begin.line > 0)
      msg << " (line " << src.begin.line << ", column " << src.begin.column << ")";
    fail(msg.str());
  }

  const toml::table& table_;
  std::string where_;
  std::optional<std::string> error_;
};

std::string describe_parse_error(const toml::parse_error& e) {
  std::ostringstream msg;
  const auto& begin = e.source().begin;
  if (begin.line > 0) msg << "line " << begin.line << ", column " << begin.column << ": ";
  msg << e.description();
  return msg.str();
}

}  // namespace

// All or nothing: the first bad rule fails the whole pack. Rules keep the document's order, on
// which add_rule's precedence rests, and pattern and safety stay as text for compile_rules or the
// build tool to use.
Result<std::vector<ReadRule>> read_pack(std::string_view text) {
  toml::table doc;
  try {
    // toml++ reports bad syntax by throwing; it is caught here so that callers see only a Result.
    doc = toml::parse(text, std::string_view("rules pack"));
  } catch (const toml::parse_error& e) {
    return Error{describe_parse_error(e)};
  }

  const toml::node* rules_node = doc.get("rule");
  if (rules_node == nullptr) return Error{"missing key 'rule' (the [[rule]] tables)"};
  const toml::array* rules = rules_node->as_array();
  // A single `[rule]` header makes a table instead of an array and ends here. An empty array
  // passes and gives a pack without rules.
  if (rules == nullptr) {
    std::ostringstream msg;
    msg << "key 'rule' must be an array of tables ([[rule]]), not " << rules_node->type();
    return Error{msg.str()};
  }

  std::vector<ReadRule> out;
  out.reserve(rules->size());
  for (std::size_t i = 0; i < rules->size(); ++i) {
    const toml::node& node = *rules->get(i);
    const toml::table* table = node.as_table();
    // An array written inline, such as `rule = [1]`, can hold values that are not tables.
    if (table == nullptr) {
      std::ostringstream msg;
      msg << "rule " << i + 1 << ": must be a table, not " << node.type();
      return Error{msg.str()};
    }

    RuleReader read(*table, i);
    ReadRule entry;
    Rule& rule = entry.rule;
    entry.pattern = read.required_string("pattern");
    rule.name = read.required_string("name");
    rule.what = read.required_string("what");
    entry.safety = read.required_string("safety");
    rule.regenerates = read.optional_string("regenerates");
    rule.cleaner_display = read.optional_string("cleaner_display");
    rule.cleaner_cmd = read.optional_string_array("cleaner_cmd");
    rule.cleaner_locate = read.optional_string_array("cleaner_locate");
    rule.cleaner_empties_trash = read.optional_bool("cleaner_empties_trash");
    rule.owner = read.optional_string("owner");
    rule.requires_sibling = read.optional_string("requires_sibling");
    rule.requires_child = read.optional_string("requires_child");
    rule.whole = read.optional_bool("whole");
    // The cross-key checks need every field filled in, so they follow all the reads.
    read.check_cleaner(rule);
    read.check_whole(entry);
    // This one test covers all the reads and checks above, and must come before the entry is kept,
    // since a failed read leaves blank fields in it.
    if (read.error()) return Error{*read.error()};
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kestrin::rules
