// Path comparison and text helpers: the one notion of "the same path" and of a name as text that
// tree lookup, rule matching and protected locations all share.

#include "util/path.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "util/text.h"

namespace kestrin {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Runs the path and text helpers over tables of inputs with expected results. Each loop streams
// the offending row into the failure message, and because EXPECT macros do not stop the test, one
// bad row does not hide the rows after it. The equality table is shared by the equality and hash
// tests, so a row added there as equal also becomes a demand on the hash. This string is the
// expected output wherever the helpers replace bytes they cannot keep, and being a std::string it
// can be joined to literals with +.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER

struct EqualCase {
  // Owned strings, not views, because one row builds its path with "/a" + R and a view of that
  // temporary would dangle.
  std::string a;
  std::string b;
  bool equal;
};

// Must stay below R: namespace-scope objects in one file are initialized in order of definition,
// and a row here reads R. The rows treat a path as a list of components, with a leading "/" as one
// of them. Repeated and trailing separators add nothing and an inner "." is dropped, so "//a///b"
// and "/a/./b" both become root, a, b. The empty path has no components, which is why it differs
// from both "." and "/".
const std::vector<EqualCase> kEqualCases = {
    {"/a/b", "/a/b", true},
    {"/a//b", "/a/b", true},
    {"//a///b", "/a/b", true},
    {"/a/b/", "/a/b", true},
    {"/a/b//", "/a/b", true},
    {"/a/./b", "/a/b", true},
    {"/a/b/.", "/a/b", true},
    {"/./a", "/a", true},
    {"/", "//", true},
    {"/", "/.", true},
    {"a/./b", "a/b", true},
    {"./a", "./a/", true},
    {"./a", "a", false},  // a leading "." of a relative path is kept
    {"", ".", false},
    {"/a", "a", false},
    {"", "/", false},
    {"/a/../b", "/b", false},  // ".." is never resolved
    {"/a/..", "/a/../", true},
    {"/a/b", "/a/b/..", false},
    {"/Users/Ann", "/Users/ann", false},
    {"/ab", "/a/b", false},
    {"/a/b", "/a/bc", false},
    {"/a/b", "/a/b/c", false},
    {"/caf\xC3\xA9", "/cafe\xCC\x81", false},  // composed vs decomposed: bytes differ
    {"/a\xFF", "/a\xFF", true},
    {"/a\xFF", "/a" + R, false},  // equality is on bytes, not on the lossy text
};

TEST(PathEquality, ComparesComponentByComponent) {
  for (const auto& c : kEqualCases) {
    EXPECT_EQ(util::path::equal(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    // The swapped call checks that equality is symmetric, so each row needs writing in one order
    // only.
    EXPECT_EQ(util::path::equal(c.b, c.a), c.equal) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(PathEquality, HashAgreesWithEquality) {
  for (const auto& c : kEqualCases) {
    // Unequal rows are skipped because a hash may collide for different keys; only equal keys are
    // bound to share a value.
    if (c.equal) {
      EXPECT_EQ(util::path::hash(c.a), util::path::hash(c.b))
          << '"' << c.a << "\" vs \"" << c.b << '"';
    }
  }
  // Unequal paths that differ only in how their bytes split into components must not collide.
  EXPECT_NE(util::path::hash("/ab"), util::path::hash("/a/b"));
  // The root counts as a component, so "/a" hashes two components and "a" one.
  EXPECT_NE(util::path::hash("/a"), util::path::hash("a"));
}

TEST(PathEquality, MapKeyedByPathFindsEquivalentSpellings) {
  // Looking up a string_view in a map with std::string keys needs both functors to be transparent.
  // Without that the count calls below would not compile, since a view does not convert to
  // std::string implicitly.
  std::unordered_map<std::string, int, util::path::Hash, util::path::Equal> map;
  map.emplace("/Users/ann/.npm", 1);
  map.emplace("/Users/ann/Library", 2);
  EXPECT_EQ(map.count("/Users/ann/.npm/"sv), 1u);
  EXPECT_EQ(map.count("/Users//ann/./.npm"sv), 1u);
  EXPECT_EQ(map.count("/Users/ann/.NPM"sv), 0u);
  // ".." stays a component of its own, so this key is one component longer than the stored
  // "/Users/ann/Library" and does not fall back to "/Users/ann".
  EXPECT_EQ(map.count("/Users/ann/Library/.."sv), 0u);
}

TEST(PathPrefix, MatchesWholeComponentsOnly) {
  struct Case {
    std::string_view p, prefix;
    bool expected;
  };
  // A plain text comparison would accept "/Users/anna" under "/Users/ann"; comparing components
  // sets anna against ann and fails. Every absolute path starts with the root component, so "/" is
  // a prefix of "/x" but not of "a".
  const Case cases[] = {
      {"/Users/ann/Music", "/Users/ann", true},
      {"/Users/anna", "/Users/ann", false},
      {"/Users/anna/x", "/Users/ann", false},
      {"/Users/ann", "/Users/ann/", true},
      {"/Users/ann/", "/Users/ann", true},
      {"/Users/ann", "/Users/ann/Music", false},
      {"/a/./b/c", "/a//b", true},
      {"/x", "/", true},
      {"/", "/", true},
      {"a/b", "a", true},
      {"/a/b", "a", false},
      {"a", "/", false},
      {"/a/../b", "/b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::path::has_prefix(c.p, c.prefix), c.expected) << c.p << " prefix " << c.prefix;
}

TEST(PathPrefix, RelativeComponents) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(util::path::relative_components("/Users/ann/Music/x", "/Users/ann"),
            (Parts{"Music", "x"}));
  EXPECT_EQ(util::path::relative_components("/a//b/", "/a/"), (Parts{"b"}));
  // An empty list means the two paths are equal, while nullopt below means the first path does not
  // lie under the second. Callers have to keep the two apart.
  EXPECT_EQ(util::path::relative_components("/Users/ann", "/Users/ann/"), Parts{});
  EXPECT_EQ(util::path::relative_components("/Users/anna/x", "/Users/ann"), std::nullopt);
  EXPECT_EQ(util::path::relative_components("/a", "/a/b"), std::nullopt);
  EXPECT_EQ(util::path::relative_components("/a/x", "/"), (Parts{"a", "x"}));
}

TEST(PathJoin, InsertsOneSeparatorAndLetsAbsoluteRestWin) {
  struct Case {
    std::string_view base, rest, expected;
  };
  // An empty base gets no separator, otherwise "a/b" would turn into the absolute "/a/b". An empty
  // rest still gets one, giving "/Users/ann/", which equals "/Users/ann" by component.
  const Case cases[] = {
      {"/Users/ann", "Library/Caches", "/Users/ann/Library/Caches"},
      {"/Users/ann/", "Library", "/Users/ann/Library"},
      {"/", "a", "/a"},
      {"/Users/ann", "/opt/x", "/opt/x"},
      {"", "a/b", "a/b"},
      {"/Users/ann", "", "/Users/ann/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::path::join(c.base, c.rest), c.expected) << c.base << " + " << c.rest;
}

TEST(PathParts, FileNameParentAndCount) {
  struct Case {
    std::string_view p;
    std::optional<std::string_view> name;
    // No parent and an empty parent are different answers: "/" has none, while the parent of "a"
    // is "".
    std::optional<std::string_view> parent;
    std::size_t count;
  };
  // Separators and "." at the end are skipped before the last component is taken off, so "/a/b/."
  // gives name b and parent "/a". A final ".." is no file name but still counts: "/a/.." has three
  // components and parent "/a".
  const Case cases[] = {
      {"/", std::nullopt, std::nullopt, 1},
      {"//", std::nullopt, std::nullopt, 1},
      {"", std::nullopt, std::nullopt, 0},
      {"/a", "a", "/", 2},
      {"//a", "a", "/", 2},
      {"/./a", "a", "/", 2},
      {"a", "a", "", 1},
      {"/a/b", "b", "/a", 3},
      {"/a/b/", "b", "/a", 3},
      {"/a//b//", "b", "/a", 3},
      {"/a/./b", "b", "/a", 3},
      {"a/./b", "b", "a", 2},
      {"/a/b/.", "b", "/a", 3},
      {"./a", "a", ".", 2},
      {".", std::nullopt, "", 1},
      {"..", std::nullopt, "", 1},
      {"/a/..", std::nullopt, "/a", 3},
      {"/a/../b", "b", "/a/..", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::path::file_name(c.p), c.name) << '"' << c.p << '"';
    EXPECT_EQ(util::path::parent(c.p), c.parent) << '"' << c.p << '"';
    EXPECT_EQ(util::path::component_count(c.p), c.count) << '"' << c.p << '"';
  }
}

TEST(PathParts, ComponentTextIsLossy) {
  EXPECT_EQ(util::path::component_text("caf\xC3\xA9"), "caf\xC3\xA9");
  // The text cannot stand in for the name's bytes: the equality table keeps "/a\xFF" and "/a" + R
  // apart.
  EXPECT_EQ(util::path::component_text("a\xFF"), "a" + R);
  EXPECT_EQ(util::path::component_text("/"), "/");
  EXPECT_EQ(util::path::component_text(".."), "..");
}

TEST(TextLossyUtf8, OneReplacementPerMaximalIllFormedSubpart) {
  struct Case {
    // The s suffix on some rows keeps bytes after an embedded NUL, where a plain literal would end
    // the string.
    std::string input;
    std::string expected;
  };
  // One replacement covers the longest run that could still begin a valid sequence. F0 9F 98 is
  // such a run and yields one, but E0 must be followed by A0 to BF, so in E0 80 80 each byte is
  // replaced separately. Literals such as "\xE1\x80" "a" are split because a hex escape would
  // otherwise swallow the letter.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a\0b"s, "a\0b"s},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, just below the surrogates
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // a replacement character already there
      {"\x80", R},
      {"\xBF\x80", R + R},
      {"\xC0\x80", R + R},  // overlong two-byte form
      {"\xC1\xBF", R + R},
      {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
      {"\xF0\x80\x80", R + R + R},          // overlong four-byte lead
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5\x80", R + R},
      {"\xFF", R},
      {"\xC2", R},          // truncated at the end
      {"\xF0\x9F\x98", R},  // truncated four-byte sequence
      {"\xF0\x9F\x98x", R + "x"},
      {"\xE1\x80"
       "a",
       R + "a"},
      // The Unicode standard's worked example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::text::lossy_utf8(c.input), c.expected) << testing::PrintToString(c.input);
    // Validity needs no column of its own: decoding leaves well-formed input unchanged and alters
    // anything else, so input equal to output means valid. A replacement character already in the
    // input counts as valid.
    EXPECT_EQ(util::text::is_valid_utf8(c.input), c.input == c.expected)
        << testing::PrintToString(c.input);
  }
}

TEST(TextToLower, FullUnicodeLowerCasing) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Lowering can change the byte length, as three bytes become "k" for the Kelvin sign and two
  // become three for the dotted capital I. It also depends on context: the sigma ending a word
  // becomes CF 82, not the usual CF 83, so characters cannot be mapped one at a time.
  const Case cases[] = {
      {"GPUCache", "gpucache"},
      {"\xC3\x89"
       "CACHE",
       "\xC3\xA9"
       "cache"},                                                 // ÉCACHE
      {"\xD0\x9A\xD0\xAD\xD0\xA8", "\xD0\xBA\xD1\x8D\xD1\x88"},  // КЭШ → кэш
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ → i + combining dot
      {"\xE2\x84\xAA", "k"},                                     // KELVIN SIGN
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος, final sigma
      {"A\xFF"
       "B",
       "a" + R + "b"},  // invalid bytes decoded first
      {"A\0B"s, "a\0b"s},
      {"\xC3\x89\0B"s, "\xC3\xA9\0b"s},  // NUL inside non-ASCII text keeps what follows it
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::text::to_lower(c.input), c.expected) << testing::PrintToString(c.input);
}

TEST(TextFirstChars, CutsOnlyBetweenWholeCharacters) {
  struct Case {
    std::string_view input;
    // Counts code points, not bytes: a limit of 2 on the first row returns three bytes.
    std::size_t max;
    std::string_view expected;
  };
  const Case cases[] = {
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"", 3, ""},
      {"\xF0\x9F\x98\x80"
       "a",
       1, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(util::text::first_chars(c.input, c.max), c.expected) << c.input << " / " << c.max;
}

TEST(TextOneLine, ControlCharactersNeverReachTheText) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Tab, line feed and carriage return each become one space without merging, so "\r\n" leaves
  // two, and spaces at the ends are trimmed. Other control characters, including vertical tab and
  // form feed, become a replacement character, so an escape sequence leaves its printable
  // remainder behind. A leading no-break space is not trimmed.
  const Case cases[] = {
      {"plain text, kept", "plain text, kept"},
      {"", ""},
      {"two\nlines\r\nand\ta tab", "two lines  and a tab"},
      {" \t blank ends\r\n", "blank ends"},
      {"\n \n", ""},
      {"nul\0byte"s, "nul" + R + "byte"},
      {"\x1b]0;title\x07\x1b[31mred", R + "]0;title" + R + R + "[31mred"},
      {"\x01\x1f\x7f", R + R + R},
      {"\x0b\x0c", R + R},                                       // vertical tab, form feed
      {"\xC2\x80\xC2\x9B\xC2\x9F", R + R + R},                   // C1: U+0080, CSI, U+009F
      {"\xC2\xA0\xC2\xBF\xC3\xA9", "\xC2\xA0\xC2\xBF\xC3\xA9"},  // no-break space, ¿, é
      {"\x9b[2J", R + "[2J"},                                    // a lone C1 byte is not UTF-8
      {"bad \xFF\xC2", "bad " + R + R},
      {"\xF0\x9F\xA6\x85 eagle", "\xF0\x9F\xA6\x85 eagle"},
  };
  for (const auto& c : cases) {
    const std::string got = util::text::one_line(c.input);
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.input);
    // Checks the table too, since an ill-formed expected value could still match the output above.
    EXPECT_TRUE(util::text::is_valid_utf8(got)) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace kestrin
