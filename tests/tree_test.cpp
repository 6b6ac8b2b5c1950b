/*
 * Checks the scan tree's operations on small hand-built trees: sorting, looking a node up by path,
 * replacing or removing one, and adding a folder. Two builders make the nodes, and each fixture
 * holds a fresh tree per test, which the tests then change in place. Edits return the signed
 * change in bytes, and the tests follow that change up through the ancestors' sizes and the order
 * of their children. Lookups pass the path the root stands for beside the path wanted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/node.h"
#include "util/path.h"

namespace kestrin {
namespace {

// The size is stored as given and not added up from the children, so a test can build a folder
// whose size differs from its contents.
scanner::Node dir(std::string name, std::uint64_t size, std::vector<scanner::Node> children = {}) {
  return scanner::Node{std::move(name), std::move(children), size, 0, true};
}
scanner::Node file(std::string name, std::uint64_t size) {
  return scanner::Node{std::move(name), {}, size, 0, false};
}

std::vector<std::string> names(const scanner::Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.children) out.push_back(c.name);
  return out;
}

// b and c tie at 9 and keep their given order, then come a (5) and d (1). Inside b, y (3) moves
// before x (1), which shows that the sort goes below the top level.
TEST(SortTree, StableLargestFirstAtEveryLevel) {
  scanner::Node root =
      dir("r", 0,
          {file("a", 5), dir("b", 9, {file("x", 1), file("y", 3)}), file("c", 9), file("d", 1)});
  scanner::sort_tree(root);
  EXPECT_EQ(names(root), (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(names(root.children[0]), (std::vector<std::string>{"y", "x"}));

  scanner::Node empty = dir("e", 7);
  scanner::sort_tree(empty);
  EXPECT_TRUE(empty.children.empty());
}

class FindTest : public ::testing::Test {
 protected:
  scanner::Node root =
      dir("ann", 100,
          {dir("Music", 60, {file("big.iso", 50)}), dir("..", 1), dir("Ünï\xEF\xBF\xBD", 2)});
};

TEST_F(FindTest, ResolvesPathsByComponents) {
  struct Case {
    const char* path;
    const char* expected;  // name of the node found, or nullptr
  };
  const Case cases[] = {
      {"/Users/ann", "ann"},
      {"/Users/ann/", "ann"},
      {"//Users/./ann//", "ann"},
      {"/Users/ann/Music", "Music"},
      {"/Users/ann/Music/big.iso", "big.iso"},
      {"/Users/ann/Music/big.iso/inside", nullptr},  // through a file node
      {"/Users/anna/Music", nullptr},
      {"/Users", nullptr},
      {"/Users/ann/music", nullptr},  // case-sensitive
      {"/Users/ann/Nope", nullptr},
      {"/Users/ann/Ünï\xFF", "Ünï\xEF\xBF\xBD"},  // invalid bytes compare as U+FFFD
  };
  for (const auto& c : cases) {
    // The second argument is the path root stands for. Whole components are compared, so
    // /Users/anna is not taken for something below /Users/ann.
    const scanner::Node* found = scanner::find_node(root, "/Users/ann", c.path);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      // Has to stop the test on null, because the next line reads through the pointer.
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(found->name, c.expected) << c.path;
    }
  }
}

TEST_F(FindTest, RootWithTrailingSeparatorMatches) {
  EXPECT_EQ(scanner::find_node(root, "/Users/ann/", "/Users/ann/Music")->name, "Music");
}

TEST_F(FindTest, FirstOfTwoEqualNamesWins) {
  root.children.push_back(dir("Music", 1));
  // The later Music has size 1, so 60 can only come from the one that stands first among the
  // children.
  EXPECT_EQ(scanner::find_node(root, "/Users/ann", "/Users/ann/Music")->size, 60u);
}

// The root's 5000 is 3990 + 1000 + 10, but folder's 1000 is 50 more than its children's 650 + 300.
// A size summed anew from the children would therefore differ from one adjusted by the change.
class FixPathTest : public ::testing::Test {
 protected:
  // parent(5000) > folder(1000) > {victim 300, keep 700}; parent also has sibling(4000)
  scanner::Node root =
      dir("root", 5000,
          {dir("sibling", 3990), dir("folder", 1000, {dir("keep", 650), dir("victim", 300)}),
           file("f", 10)});

  // Without a replacement the node is removed; otherwise it gives way to the new one. The result
  // is new size less old, negative when the tree shrinks.
  scanner::SizeDelta fix(std::string_view rel, std::optional<scanner::Node> replacement) {
    const auto comps = util::path::components(rel);
    return scanner::replace_node(root, comps, std::move(replacement));
  }
};

TEST_F(FixPathTest, RemovalShrinksEveryAncestorAndResorts) {
  const scanner::SizeDelta change = fix("folder/victim", std::nullopt);
  EXPECT_EQ(change, -300);
  EXPECT_EQ(root.size, 4700u);
  EXPECT_EQ(names(root), (std::vector<std::string>{"sibling", "folder", "f"}));
  // 1000 - 300, not the 650 of the child that is left: folder keeps its own 50.
  EXPECT_EQ(root.children[1].size, 700u);
  EXPECT_EQ(names(root.children[1]), (std::vector<std::string>{"keep"}));
}

TEST_F(FixPathTest, ReplacementChangesSizeBothWays) {
  struct Case {
    std::uint64_t new_size;
    scanner::SizeDelta change;
    std::vector<std::string> folder_order;
  };
  const Case cases[] = {
      {100, -200, {"keep", "victim"}},
      {800, +500, {"victim", "keep"}},
  };
  for (const auto& c : cases) {
    // Each case starts from the full tree again, since the edit before it has changed sizes and
    // order.
    root = dir("root", 5000,
               {dir("sibling", 3990), dir("folder", 1000, {dir("keep", 650), dir("victim", 300)}),
                file("f", 10)});
    const scanner::SizeDelta change = fix("folder/victim", file("victim", c.new_size));
    EXPECT_EQ(change, c.change);
    // Compared as signed numbers, because the change may be negative.
    EXPECT_EQ(static_cast<scanner::SizeDelta>(root.size), 5000 + c.change);
    // The root node is named "root" and still answers to /r: its place comes from the path passed
    // in, not from its name.
    const scanner::Node& folder = *scanner::find_node(root, "/r", "/r/folder");
    EXPECT_EQ(names(folder), c.folder_order);
    // The old victim was a folder, so this shows the whole node was exchanged and not just its
    // size.
    EXPECT_FALSE(scanner::find_node(root, "/r", "/r/folder/victim")->is_dir);
  }
  // a grown folder may overtake its siblings
  fix("folder", dir("folder", 9000));
  // 9000 passes sibling's 3990, so the level that holds the replaced node is sorted again too.
  EXPECT_EQ(names(root).front(), "folder");
}

TEST_F(FixPathTest, SizesNeverWrapBelowZero) {
  scanner::Node small = dir("r", 500, {dir("a", 900)});
  const auto comps = util::path::components("a");
  // The full -900 is reported although the parent had only 500 to give; only the stored size stops
  // at 0.
  EXPECT_EQ(scanner::replace_node(small, comps, std::nullopt), -900);
  EXPECT_EQ(small.size, 0u);
}

TEST_F(FixPathTest, NothingChangesForEmptyOrMissingTargets) {
  const scanner::Node before = root;
  // The empty path would mean the root itself, and ".." is not followed upwards. Each of these
  // must return 0 and leave the tree as it was, so one snapshot serves the whole loop.
  for (const char* rel : {"", "nope", "folder/nope", "folder/victim/deeper", "..", "folder/.."}) {
    EXPECT_EQ(fix(rel, file("x", 123)), 0) << rel;
    EXPECT_EQ(root.size, before.size) << rel;
    EXPECT_EQ(names(root), names(before)) << rel;
    EXPECT_EQ(root.children[1].size, before.children[1].size) << rel;
  }
}

TEST_F(FixPathTest, OffPathNodesKeepTheirSizes) {
  fix("folder/victim", std::nullopt);
  EXPECT_EQ(scanner::find_node(root, "/r", "/r/sibling")->size, 3990u);
  EXPECT_EQ(scanner::find_node(root, "/r", "/r/folder/keep")->size, 650u);
}

// A folder made since the scan joins its parent; nothing else is ever added.
TEST_F(FixPathTest, AddNodeJoinsOnlyANewFolderOfAnExistingOne) {
  const auto add = [&](std::string_view parent, scanner::Node child) {
    const auto comps = util::path::components(parent);
    return scanner::add_node(root, comps, std::move(child));
  };
  // folder grows to 5000 and the root to 9000, and folder passes sibling's 3990.
  EXPECT_EQ(add("folder", dir("made", 4000)), 4000);
  EXPECT_EQ(root.size, 9000u);
  EXPECT_EQ(names(root).front(), "folder");  // grown past its sibling
  EXPECT_EQ(names(*scanner::find_node(root, "/r", "/r/folder")),
            (std::vector<std::string>{"made", "keep", "victim"}));
  EXPECT_EQ(scanner::find_node(root, "/r", "/r/sibling")->size, 3990u);

  // Taken after the successful add, so the refusals are measured against the grown tree.
  const scanner::Node before = root;
  const std::pair<const char*, const char*> refused[] = {
      {"folder", "keep"},  // a name the folder holds already
      {"nope", "x"},       // no such parent
      {"f", "x"},          // a file holds nothing
      {"folder/..", "x"},
  };
  for (const auto& [parent, name] : refused) {
    EXPECT_EQ(add(parent, dir(name, 123)), 0) << parent << "/" << name;
    EXPECT_EQ(root.size, before.size) << parent << "/" << name;
    // Looked up by path, as folder has moved to the front and its old index no longer fits.
    EXPECT_EQ(names(*scanner::find_node(root, "/r", "/r/folder")),
              names(*scanner::find_node(before, "/r", "/r/folder")));
  }
}

}  // namespace
}  // namespace kestrin
