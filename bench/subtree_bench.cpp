// The `subtree` command on a large stored tree: what the explore screen asks for (depth 2, top
// 48) and the largest view the command allows (depth 3, top 64), with and without turning the
// view into the compact text the page receives.

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/events.h"
#include "rules/rules.h"
#include "scanner/entry.h"

namespace kestrin {
namespace {

constexpr std::string_view kHome = "/home/bench";

class NoEvents : public commands::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// A home-folder-like tree of exactly `total` nodes: uneven fan-out (most folders hold a few
// entries, some hold hundreds), budgets split with heavy-tailed weights so that a few subtrees
// are much larger than their siblings, names that the rules know mixed with plain ones, and
// large files among the leaves.
class TreeGenerator {
 public:
  explicit TreeGenerator(std::uint32_t seed) : rng_(seed) {}

  scanner::Node generate(std::size_t total) {
    scanner::Node root{"bench", {}, 0, 0, true};
    root.noted = scanner::NotedNames::kListed;
    fill(root, total - 1, 0);
    scanner::sort_tree(root);
    return root;
  }

 private:
  static constexpr std::array<const char*, 16> kKnown = {
      "node_modules", ".cache",      "Library", "Caches",      "target",    "build",
      ".git",         "src",         ".npm",    "__pycache__", "Downloads", "Documents",
      ".cargo",       "DerivedData", "venv",    "dist"};

  std::string name() {
    if (rng_() % 8 == 0) return kKnown[rng_() % kKnown.size()];
    return "item" + std::to_string(counter_++);
  }

  std::size_t fan_out(std::size_t depth) {
    const auto roll = rng_() % 100;
    if (depth == 0) return 60;
    if (roll < 5) return 200 + rng_() % 600;  // package folders, caches
    if (roll < 30) return 10 + rng_() % 40;
    return 1 + rng_() % 8;
  }

  void fill(scanner::Node& node, std::size_t budget, std::size_t depth) {
    node.size = 4096;
    if (budget == 0) return;
    const std::size_t k = std::min(fan_out(depth), budget);
    std::vector<double> weights(k);
    double sum = 0;
    std::exponential_distribution<double> tail(1.0);
    for (auto& w : weights) sum += (w = std::pow(tail(rng_), 3.0));
    std::size_t left = budget - k;
    node.children.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      std::size_t share =
          i + 1 == k ? left : static_cast<std::size_t>(double(budget - k) * weights[i] / sum);
      share = std::min(share, left);
      left -= share;
      const bool big_file = share == 0 && rng_() % 50 == 0;
      scanner::Node child{name(), {}, 0, 1700000000, !big_file};
      // Listed as a scan lists a folder, noting none of the names the rules' conditions ask for.
      if (!big_file) child.noted = scanner::NotedNames::kListed;
      if (big_file) {
        child.size = 104857600 + rng_() % 4000000000ull;
      } else {
        fill(child, share, depth + 1);
        child.size += rng_() % 2000000;  // the folder's own small files
      }
      node.size += child.size;
      node.children.push_back(std::move(child));
    }
  }

  std::mt19937_64 rng_;
  std::uint64_t counter_ = 0;
};

std::size_t count_nodes(const scanner::Node& n) {
  std::size_t c = 1;
  for (const auto& child : n.children) c += count_nodes(child);
  return c;
}

std::size_t count_records(const nlohmann::ordered_json& view) {
  std::size_t c = 1;
  for (const auto& child : view["children"]) c += count_records(child);
  return c;
}

// The generated tree with a pack's rules: the rules in force on macOS, or on this system.
enum class Pack { macos, in_force };

commands::AppHandle make_app(Pack which) {
  static const scanner::Node tree = TreeGenerator(7).generate(1'000'000);
  auto rules = which == Pack::macos ? rules::macos_rules_in_force(kHome)
                                    : rules::compile_packs_in_force(kHome).value();
  auto state = std::make_shared<commands::AppState>(std::string(kHome), std::move(rules));
  state->map.stored.write()->tree = tree;
  return commands::AppHandle{state, std::make_shared<NoEvents>()};
}

commands::AppHandle& bench_app(Pack which = Pack::macos) {
  static commands::AppHandle macos = make_app(Pack::macos);
  if (which == Pack::macos) return macos;
  static commands::AppHandle in_force = make_app(Pack::in_force);
  return in_force;
}

void BM_Subtree(benchmark::State& st) {
  const auto& app = bench_app();
  const nlohmann::json args = {{"path", kHome}, {"depth", st.range(0)}, {"top", st.range(1)}};
  const bool serialise = st.range(2) != 0;
  const auto sample = commands::dispatch(app, "subtree", args);
  if (sample.kind != commands::CommandReply::Kind::ok) {
    st.SkipWithError(sample.error.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto reply = commands::dispatch(app, "subtree", args);
    if (serialise) bytes = reply.value.dump().size();
    benchmark::DoNotOptimize(reply);
  }
  st.counters["records"] = static_cast<double>(count_records(sample.value));
  st.counters["tree_nodes"] = static_cast<double>(count_nodes(*app.state->map.stored.read()->tree));
  if (serialise) st.counters["json_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_Subtree)
    ->ArgNames({"depth", "top", "dump"})
    ->Args({2, 48, 0})
    ->Args({2, 48, 1})
    ->Args({3, 64, 0})
    ->Args({3, 64, 1})
    ->Unit(benchmark::kMicrosecond);

// A tree as wide as the largest view reaches: 64 folders, each of 64 folders of 64 files, so
// that depth 3, top 64 would list every node (266,305 records) but for the reply's byte budget.
// Reports the reply's size and the heap the reply holds.
commands::AppHandle& wide_app() {
  static commands::AppHandle app = [] {
    scanner::Node root{"bench", {}, 0, 0, true};
    for (int a = 0; a < 64; ++a) {
      scanner::Node mid{"folder" + std::to_string(a), {}, 0, 0, true};
      for (int b = 0; b < 64; ++b) {
        scanner::Node low{"folder" + std::to_string(b), {}, 0, 0, true};
        for (int c = 0; c < 64; ++c)
          low.children.push_back(
              {"file" + std::to_string(c), {}, std::uint64_t{4096} * (c + 1), 0, false});
        for (const auto& f : low.children) low.size += f.size;
        mid.size += low.size;
        mid.children.push_back(std::move(low));
      }
      root.size += mid.size;
      root.children.push_back(std::move(mid));
    }
    scanner::sort_tree(root);
    auto state = std::make_shared<commands::AppState>(std::string(kHome),
                                                      rules::macos_rules_in_force(kHome));
    state->map.stored.write()->tree = std::move(root);
    return commands::AppHandle{state, std::make_shared<NoEvents>()};
  }();
  return app;
}

void BM_SubtreeWide(benchmark::State& st) {
  const auto& app = wide_app();
  const nlohmann::json args = {{"path", kHome}, {"depth", st.range(0)}, {"top", st.range(1)}};
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto reply = commands::dispatch(app, "subtree", args);
    bytes = reply.value.dump().size();
    benchmark::DoNotOptimize(reply);
  }
  const std::size_t before = mallinfo2().uordblks;
  const auto sample = commands::dispatch(app, "subtree", args);
  st.counters["reply_heap_mb"] = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
  st.counters["records"] = static_cast<double>(count_records(sample.value));
  st.counters["json_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_SubtreeWide)
    ->ArgNames({"depth", "top"})
    ->Args({2, 48})
    ->Args({3, 64})
    ->Unit(benchmark::kMillisecond);

// "What can I free?" over the same tree: every rule-named safe or caution item, outermost only.
void BM_Reclaimable(benchmark::State& st) {
  const auto& app = bench_app(st.range(0) == 0 ? Pack::macos : Pack::in_force);
  const auto sample = commands::dispatch(app, "reclaimable", nlohmann::json::object());
  if (sample.kind != commands::CommandReply::Kind::ok) {
    st.SkipWithError(sample.error.c_str());
    return;
  }
  for (auto _ : st) {
    auto reply = commands::dispatch(app, "reclaimable", nlohmann::json::object());
    benchmark::DoNotOptimize(reply);
  }
  st.counters["items"] = static_cast<double>(sample.value["items"].size() +
                                             sample.value["left_out"].get<std::size_t>());
  st.counters["tree_nodes"] = static_cast<double>(count_nodes(*app.state->map.stored.read()->tree));
}

// pack 0: the rules in force on macOS; 1: the rules in force here (on Linux, the Linux pack and the
// common pack).
BENCHMARK(BM_Reclaimable)->ArgName("pack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrin
