// Compiling pack documents: pattern kinds, "~" expansion, tiers, schema errors and the exact-path
// map.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rules/rules.h"

namespace kestrin {
namespace {

// The tests write small TOML documents, compile them against a fixed home folder and read the
// resulting pack. Compiling keeps the rules in document order in all_rules; exact_paths and
// pattern_rules refer to them by position there, which is why many checks compare plain numbers. A
// document with an error yields no pack at all, only a message, so each test checks the result
// before it reads the pack. One test compiles the built-in packs both from text and from data and
// requires the same outcome.
constexpr std::string_view kHome = "/Users/ann";

// One [[rule]] table with the required keys and `extra` lines appended.
std::string rule_toml(std::string_view pattern, std::string_view extra = {}) {
  std::string out = "[[rule]]\npattern = \"";
  out += pattern;
  out += "\"\nname = \"n\"\nwhat = \"w\"\nsafety = \"safe\"\n";
  out += extra;
  return out;
}

TEST(RulesExpand, TildeAndTildeSlashOnly) {
  struct Case {
    std::string_view pattern, home, expected;
  };
  // The "~" counts only as the first character, and only when it stands alone or a slash follows.
  // A home that already ends in a slash gets no second one, and "~/" keeps its slash because an
  // empty rest is still joined.
  const Case cases[] = {
      {"~", "/Users/ann", "/Users/ann"},
      {"~/Library/Caches", "/Users/ann", "/Users/ann/Library/Caches"},
      {"~/Library", "/Users/ann/", "/Users/ann/Library"},
      {"~/", "/Users/ann", "/Users/ann/"},
      {"~//opt/x", "/Users/ann", "/opt/x"},  // an absolute rest replaces home, as joining does
      {"~bob/x", "/Users/ann", "~bob/x"},
      {"~bob", "/Users/ann", "~bob"},
      {"/abs/~/x", "/Users/ann", "/abs/~/x"},
      {"x/~", "/Users/ann", "x/~"},
      {"", "/Users/ann", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::expand_home(c.pattern, c.home), c.expected) << c.pattern;
}

TEST(RulesTier, StringFormsAreExactAndCaseSensitive) {
  // Tier::unknown is left out of the round trip: it is also the answer for text that names no
  // tier, so getting it back would prove nothing.
  for (const rules::Tier t :
       {rules::Tier::safe, rules::Tier::caution, rules::Tier::your_files, rules::Tier::system})
    EXPECT_EQ(rules::tier_from_string(rules::to_string(t)), t) << rules::to_string(t);
  EXPECT_EQ(rules::to_string(rules::Tier::safe), "safe");
  EXPECT_EQ(rules::to_string(rules::Tier::caution), "caution");
  EXPECT_EQ(rules::to_string(rules::Tier::your_files), "your-files");
  EXPECT_EQ(rules::to_string(rules::Tier::system), "system");
  EXPECT_EQ(rules::to_string(rules::Tier::unknown), "unknown");
  // Nothing is trimmed, folded or corrected: "your_files" fails because the written form has a
  // hyphen, and "safe " because of its trailing space.
  for (const std::string_view s : {"Safe", "SAFE", "unknown", "", " safe", "your_files", "safe "})
    EXPECT_EQ(rules::tier_from_string(s), rules::Tier::unknown) << '"' << s << '"';
}

TEST(RulesCompile, PatternKinds) {
  struct Case {
    std::string_view pattern;
    rules::PatternKind kind;
    std::string_view value;
  };
  const Case cases[] = {
      {"**/*.ShipIt", rules::PatternKind::suffix, ".ShipIt"},
      {"**/*", rules::PatternKind::suffix, ""},
      {"**/*/x", rules::PatternKind::suffix, "/x"},
      {"**/node_modules", rules::PatternKind::basename, "node_modules"},
      {"**/", rules::PatternKind::basename, ""},
      {"**/a/*", rules::PatternKind::basename,
       "a/*"},  // the basename test comes before the children test
      {"~/Library/Caches/*", rules::PatternKind::children_of, "/Users/ann/Library/Caches"},
      {"~/*", rules::PatternKind::children_of, "/Users/ann"},
      {"/opt/data/*", rules::PatternKind::children_of, "/opt/data"},
      {"~", rules::PatternKind::exact, "/Users/ann"},
      {"~/.npm", rules::PatternKind::exact, "/Users/ann/.npm"},
      {"/abs/path", rules::PatternKind::exact, "/abs/path"},
      {"~user/x", rules::PatternKind::exact, "~user/x"},
      {"relative/path", rules::PatternKind::exact, "relative/path"},
      {"**", rules::PatternKind::exact, "**"},
      {"*", rules::PatternKind::wildcard, "*"},  // a whole "*" component stands for any one
      {"~/.var/app/*/cache", rules::PatternKind::wildcard, "/Users/ann/.var/app/*/cache"},
      {"/a/*/b/*/c", rules::PatternKind::wildcard, "/a/*/b/*/c"},
      {"~/a*b?", rules::PatternKind::exact,
       "/Users/ann/a*b?"},  // a "*" inside a name is an ordinary character
  };
  for (const auto& c : cases) {
    const auto pack = rules::compile_pack(rule_toml(c.pattern), kHome);
    ASSERT_TRUE(pack.ok()) << c.pattern << ": " << pack.error();
    ASSERT_EQ(pack->rule_count(), 1u);
    const rules::Rule& rule = pack->all_rules[0];
    EXPECT_EQ(rule.kind, c.kind) << c.pattern;
    EXPECT_EQ(rule.value, c.value) << c.pattern;
    // A rule lands in one of the two indexes: exact ones in the path map, all other kinds in
    // pattern_rules, here as position 0 of a pack with a single rule.
    if (c.kind == rules::PatternKind::exact) {
      EXPECT_EQ(pack->exact_paths.size(), 1u) << c.pattern;
      EXPECT_TRUE(pack->pattern_rules.empty()) << c.pattern;
    } else {
      EXPECT_TRUE(pack->exact_paths.empty()) << c.pattern;
      EXPECT_EQ(pack->pattern_rules, std::vector<std::size_t>{0}) << c.pattern;
    }
  }
}

TEST(RulesCompile, RelativePatternNeverMatchesAScannedPath) {
  const auto pack = rules::compile_pack(rule_toml("Users/ann/x"), kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  EXPECT_EQ(pack->match_path("/Users/ann/x"), nullptr);
  // The pattern is kept as written and is not anchored to the home or the root, so it matches only
  // the same relative text. Matches are pointers into all_rules, which lets the test compare
  // addresses.
  EXPECT_EQ(pack->match_path("Users/ann/x"), &pack->all_rules[0]);
}

TEST(RulesCompile, AllFieldsAndDefaults) {
  // Three rules: one with nearly every key, one with only the required ones, and one for
  // cleaner_empties_trash, which needs a rule of its own because it and cleaner_locate exclude
  // each other.
  const std::string doc = rule_toml("~/.npm",
                                    "regenerates = \"Yes — again\"\n"
                                    "cleaner_display = \"npm cache clean --force\"\n"
                                    "cleaner_cmd = [\"npm\", \"cache\", \"clean\", \"--force\"]\n"
                                    "cleaner_locate = [\"npm\", \"config\", \"get\", \"cache\"]\n"
                                    "owner = \"binary:npm\"\n"
                                    "requires_sibling = \"package.json\"\n"
                                    "whole = true\n") +
                          rule_toml("**/x") +
                          rule_toml("~/.local/share/Trash",
                                    "cleaner_cmd = [\"gio\", \"trash\", \"--empty\"]\n"
                                    "cleaner_empties_trash = true\n");
  const auto pack = rules::compile_pack(doc, kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  ASSERT_EQ(pack->rule_count(), 3u);

  const rules::Rule& full = pack->all_rules[0];
  EXPECT_EQ(full.name, "n");
  EXPECT_EQ(full.what, "w");
  EXPECT_EQ(full.safety, rules::Tier::safe);
  EXPECT_EQ(full.regenerates, "Yes — again");
  EXPECT_EQ(full.cleaner_display, "npm cache clean --force");
  EXPECT_EQ(full.cleaner_cmd, (std::vector<std::string>{"npm", "cache", "clean", "--force"}));
  EXPECT_EQ(full.cleaner_locate, (std::vector<std::string>{"npm", "config", "get", "cache"}));
  EXPECT_FALSE(full.cleaner_empties_trash);
  EXPECT_EQ(full.owner, "binary:npm");
  EXPECT_EQ(full.requires_sibling, "package.json");
  EXPECT_TRUE(full.whole);

  const rules::Rule& bare = pack->all_rules[1];
  // A key left out gives no value at all, which differs from an empty one: an empty cleaner_cmd
  // array is stored as an empty list.
  EXPECT_FALSE(bare.regenerates);
  EXPECT_FALSE(bare.cleaner_display);
  EXPECT_FALSE(bare.cleaner_cmd);
  EXPECT_FALSE(bare.cleaner_locate);
  EXPECT_FALSE(bare.cleaner_empties_trash);
  EXPECT_FALSE(bare.owner);
  EXPECT_FALSE(bare.requires_sibling);
  EXPECT_FALSE(bare.whole);

  const rules::Rule& trash = pack->all_rules[2];
  EXPECT_TRUE(trash.cleaner_empties_trash);
  EXPECT_FALSE(trash.cleaner_locate);
}

TEST(RulesCompile, LenientWhereTheFormatIsLenient) {
  // Unknown keys at both levels, odd safety strings, empty strings and an empty argv all pass.
  const std::string doc =
      "version = 3\n"
      "[meta]\nauthor = \"x\"\n\n" +
      rule_toml("~/a", "comment = \"ignored\"\nextra = [1, 2]\nnested = { a = 1 }\n") +
      "[[rule]]\npattern = \"~/b\"\nname = \"\"\nwhat = \"\"\nsafety = \"Safe\"\ncleaner_cmd = "
      "[]\n" +
      "[[rule]]\npattern = \"~/c\"\nname = \"c\"\nwhat = \"c\"\nsafety = \"unknown\"\n";
  const auto pack = rules::compile_pack(doc, kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  ASSERT_EQ(pack->rule_count(), 3u);
  EXPECT_EQ(pack->all_rules[0].safety, rules::Tier::safe);
  // A safety text that names no tier is accepted and becomes unknown; only a missing key or a
  // value that is not a string is an error.
  EXPECT_EQ(pack->all_rules[1].safety, rules::Tier::unknown);
  EXPECT_EQ(pack->all_rules[1].name, "");
  // An empty command passes without cleaner_locate, while a command with words in it must say how
  // its folder is found.
  EXPECT_EQ(pack->all_rules[1].cleaner_cmd, std::vector<std::string>{});
  EXPECT_EQ(pack->all_rules[2].safety, rules::Tier::unknown);
}

TEST(RulesCompile, EmptyRuleArrayIsAnEmptyPack) {
  // An empty array is a valid pack with no rules; leaving the key out altogether is an error, as
  // the table of bad documents shows.
  for (const std::string_view doc : {"rule = []\n", "title = \"x\"\nrule = []\n"}) {
    const auto pack = rules::compile_pack(doc, kHome);
    ASSERT_TRUE(pack.ok()) << pack.error();
    EXPECT_EQ(pack->rule_count(), 0u);
    EXPECT_EQ(pack->match_path("/Users/ann/.npm"), nullptr);
    // With no rules in the pack, this tier comes from classify itself and not from a match.
    EXPECT_EQ(pack->classify("/Users/ann/Cache", true).tier, rules::Tier::safe);
  }
}

TEST(RulesCompile, InlineArrayOfTablesIsAccepted) {
  // In TOML this is the same data as a [[rule]] table, so it must compile to the same kind of
  // rule.
  const auto pack = rules::compile_pack(
      "rule = [{ pattern = \"~/a\", name = \"a\", what = \"w\", safety = \"caution\" }]\n", kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  ASSERT_EQ(pack->rule_count(), 1u);
  EXPECT_EQ(pack->all_rules[0].safety, rules::Tier::caution);
}

TEST(RulesCompile, LaterExactRuleForTheSamePathWins) {
  // "~/a/" and "/Users/ann/./a" are the same path as "~/a".
  const std::string doc =
      rule_toml("~/a") + rule_toml("~/a/") + rule_toml("/Users/ann/./a") + rule_toml("~/b");
  const auto pack = rules::compile_pack(doc, kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  // All four rules stay in all_rules, but the map has one entry for each distinct path: the first
  // three share "/Users/ann/a", and the fourth has "/Users/ann/b".
  EXPECT_EQ(pack->rule_count(), 4u);
  EXPECT_EQ(pack->exact_paths.size(), 2u);
  // Position 2 is the third rule, the last one written for this path; it replaced the entries for
  // positions 0 and 1.
  EXPECT_EQ(pack->exact_paths.find(std::string_view("/Users/ann/a"))->second, 2u);
  EXPECT_EQ(pack->match_path("/Users/ann/a"), &pack->all_rules[2]);
  // Still position 3: the replaced rules keep their places, so later positions do not shift.
  EXPECT_EQ(pack->match_path("/Users/ann/b"), &pack->all_rules[3]);
}

// A document that must not compile. The label names the case when a check fails, and the parts are
// looked for separately, so the wording between them is left open.
struct BadDoc {
  std::string label;
  std::string doc;
  std::vector<std::string> message_parts;  // each must appear in the error
};

TEST(RulesCompile, SchemaAndSyntaxErrorsFailTheWholeDocument) {
  const std::string ok = rule_toml("~/ok");
  const std::vector<BadDoc> cases = {
      {"no rule key", "title = \"x\"\n", {"missing key 'rule'"}},
      {"empty document", "", {"missing key 'rule'"}},
      {"rule is a string", "rule = \"x\"\n", {"'rule' must be an array of tables", "not string"}},
      {"rule is a table",
       "[rule]\npattern = \"~/a\"\n",
       {"'rule' must be an array of tables", "not table"}},
      {"rule holds a number", "rule = [1]\n", {"rule 1: must be a table, not integer"}},
      {"missing pattern",
       "[[rule]]\nname = \"n\"\nwhat = \"w\"\nsafety = \"safe\"\n",
       {"rule 1", "missing key 'pattern'"}},
      {"missing name",
       "[[rule]]\npattern = \"~/a\"\nwhat = \"w\"\nsafety = \"safe\"\n",
       {"missing key 'name'"}},
      {"missing what in the second rule",
       ok + "\n[[rule]]\npattern = \"~/a\"\nname = \"n\"\nsafety = \"safe\"\n",
       {"rule 2 (line 7): missing key 'what'"}},
      {"missing safety",
       "[[rule]]\npattern = \"~/a\"\nname = \"n\"\nwhat = \"w\"\n",
       {"missing key 'safety'"}},
      {"safety is a number",
       rule_toml("~/a").replace(rule_toml("~/a").find("\"safe\""), 6, "3"),
       {"rule 1", "key 'safety' must be a string, not integer", "line 5"}},
      {"pattern is an array",
       "[[rule]]\npattern = [\"~/a\"]\nname = \"n\"\nwhat = \"w\"\nsafety = \"safe\"\n",
       {"key 'pattern' must be a string, not array"}},
      {"regenerates is a boolean",
       rule_toml("~/a", "regenerates = true\n"),
       {"key 'regenerates' must be a string"}},
      {"cleaner_display is a number",
       rule_toml("~/a", "cleaner_display = 1\n"),
       {"key 'cleaner_display'"}},
      {"owner is a table",
       rule_toml("~/a", "owner = { a = 1 }\n"),
       {"key 'owner' must be a string, not table"}},
      {"requires_sibling is an array",
       rule_toml("~/a", "requires_sibling = [\"x\"]\n"),
       {"key 'requires_sibling'"}},
      {"cleaner_cmd is a string",
       rule_toml("~/a", "cleaner_cmd = \"npm cache clean\"\n"),
       {"key 'cleaner_cmd' must be an array of strings, not string"}},
      {"cleaner_cmd holds a number",
       rule_toml("~/a", "cleaner_cmd = [\"npm\", 1]\n"),
       {"key 'cleaner_cmd' must be an array of strings, but item 2 is integer"}},
      // A command that could clean somewhere else than the item is never built in.
      {"cleaner_cmd with no way to find its folder",
       rule_toml("~/a", "cleaner_cmd = [\"npm\", \"cache\", \"clean\"]\n"),
       {"rule 1", "key 'cleaner_cmd' needs 'cleaner_locate'"}},
      {"cleaner_locate without a command",
       rule_toml("~/a", "cleaner_locate = [\"npm\", \"config\", \"get\", \"cache\"]\n"),
       {"key 'cleaner_locate' needs a 'cleaner_cmd'"}},
      {"cleaner_empties_trash without a command",
       rule_toml("~/a", "cleaner_empties_trash = true\n"),
       {"key 'cleaner_empties_trash' needs a 'cleaner_cmd'"}},
      {"both ways at once",
       rule_toml("~/a",
                 "cleaner_cmd = [\"gio\", \"trash\", \"--empty\"]\ncleaner_locate = [\"gio\"]\n"
                 "cleaner_empties_trash = true\n"),
       {"exclude each other"}},
      {"an empty question",
       rule_toml("~/a", "cleaner_cmd = [\"npm\", \"cache\", \"clean\"]\ncleaner_locate = []\n"),
       {"key 'cleaner_locate' must name a program"}},
      {"a question to another program",
       rule_toml("~/a",
                 "cleaner_cmd = [\"npm\", \"cache\", \"clean\"]\ncleaner_locate = [\"sh\", \"-c\", "
                 "\"echo ~/.npm\"]\n"),
       {"key 'cleaner_locate' must ask the program of 'cleaner_cmd'"}},
      {"cleaner_empties_trash is a string",
       rule_toml("~/a", "cleaner_cmd = [\"gio\"]\ncleaner_empties_trash = \"yes\"\n"),
       {"key 'cleaner_empties_trash' must be true or false, not string"}},
      {"whole is a string",
       rule_toml("~/a", "whole = \"yes\"\n"),
       {"rule 1", "key 'whole' must be true or false, not string", "line 6"}},
      {"whole is a number", rule_toml("~/a", "whole = 1\n"), {"key 'whole' must be true or false"}},
      // A name or an ending is no place: nothing lies "below" it.
      {"whole on a name rule",
       rule_toml("**/node_modules", "whole = true\n"),
       {"rule 1", "key 'whole' needs a place's pattern"}},
      {"whole on an ending rule",
       rule_toml("**/*.app", "whole = true\n"),
       {"key 'whole' needs a place's pattern"}},
      {"duplicated key in a rule",
       rule_toml("~/a", "pattern = \"~/b\"\n"),
       {"line 6", "cannot redefine existing string 'pattern'"}},
      {"duplicated quoted key in a rule",
       rule_toml("~/a", "\"name\" = \"again\"\n"),
       {"line 6", "cannot redefine"}},
      {"duplicated top-level key", "x = 1\nx = 2\n" + ok, {"line 2", "cannot redefine"}},
      {"duplicated rule array", "rule = []\n" + ok, {"line 2", "rule"}},
      {"syntax error", ok + "what = \"unterminated\n", {"line 6"}},
      {"not TOML at all", "{ \"rule\": [] }", {"line 1, column 1"}},
  };
  for (const auto& c : cases) {
    const auto pack = rules::compile_pack(c.doc, kHome);
    // Asserted because error() is read next, which makes sense only for a document that failed.
    ASSERT_FALSE(pack.ok()) << c.label;
    for (const auto& part : c.message_parts)
      EXPECT_NE(pack.error().find(part), std::string::npos)
          << c.label << ": \"" << pack.error() << '"';
  }
}

// The packs the programs start from, turned into data when they were built, compile to the very
// rules their texts compile to: every field of every rule, in order, and the same indexes.
TEST(RulesCompile, PacksBuiltInAsDataAreTheirTexts) {
  struct Case {
    const char* pack;
    std::span<const rules::PackedRule> data;
    std::string_view text;
  };
  // All three packs are compared on whichever platform the test runs, so a difference in the macOS
  // pack shows up on Linux too.
  for (const Case& c : {Case{"common", rules::common_pack_rules(), rules::common_pack_text()},
                        Case{"Linux", rules::linux_pack_rules(), rules::linux_pack_text()},
                        Case{"macOS", rules::macos_pack_rules(), rules::macos_pack_text()}}) {
    const auto from_text = rules::compile_pack(c.text, kHome);
    ASSERT_TRUE(from_text) << c.pack << ": " << from_text.error();
    // Compiling packed data gives a pack directly, with no error to check, whereas compiling text
    // can fail.
    const rules::RulePack from_data = rules::compile_packed(c.data, kHome);
    // Must hold before the loop, which uses the same index into both lists.
    ASSERT_EQ(from_data.all_rules.size(), from_text->all_rules.size()) << c.pack;
    for (std::size_t i = 0; i < from_data.all_rules.size(); ++i)
      EXPECT_TRUE(from_data.all_rules[i] == from_text->all_rules[i])
          << c.pack << " rule " << i + 1 << ": " << from_text->all_rules[i].name;
    // The map's values are positions in all_rules, so equality here also needs the rules to be in
    // the same order.
    EXPECT_EQ(from_data.exact_paths, from_text->exact_paths) << c.pack;
    // The lookup indexes are compared as well, since equal rules alone would not show that both
    // ways of compiling index them alike.
    EXPECT_EQ(from_data.index.by_name, from_text->index.by_name) << c.pack;
    EXPECT_EQ(from_data.index.wildcards, from_text->index.wildcards) << c.pack;
  }
}

TEST(RulesCompile, PatternRulesKeepPackOrder) {
  const std::string doc = rule_toml("**/a") + rule_toml("~/x") + rule_toml("~/c/*") +
                          rule_toml("**/*.b") + rule_toml("~/y");
  const auto pack = rules::compile_pack(doc, kHome);
  ASSERT_TRUE(pack.ok()) << pack.error();
  EXPECT_EQ(pack->pattern_rules, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(pack->exact_paths.size(), 2u);
}

}  // namespace
}  // namespace kestrin
