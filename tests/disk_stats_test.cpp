// disk_stats asks the volume on a helper thread with a time limit: a volume that never answers
// (a stand-in probe held on a latch, and a real FUSE filesystem whose statfs waits) fails
// disk_stats with its message while every other command answers, a second ask fails at once
// without asking again, and once the probe comes back the folder is asked again. Through the
// real command table and the shells' command thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "commands/volume_probes.h"
#include "platform/volume.h"
#include "shell/command_thread.h"
#include "support/app.h"
#include "support/hung_volume.h"
#include "support/support.h"

namespace kestrin {
namespace {

using nlohmann::json;
using Kind = commands::CommandReply::Kind;
using namespace std::chrono_literals;

// A volume that does not answer until the test lets it: every ask of the probe is counted and
// waits for release(), then asks the real volume. Released when it goes, so no helper thread
// stays stuck after a test that failed.
class HungVolume {
 public:
  ~HungVolume() { release(); }

  commands::VolumeProbes probes() const {
    return commands::VolumeProbes([held = held_](const std::string& dir) {
      {
        std::unique_lock lock(held->mutex);
        ++held->asked;
        held->changed.wait(lock, [&] { return held->released; });
      }
      return map::ask_volume(dir);
    });
  }

  void release() {
    {
      const std::lock_guard lock(held_->mutex);
      held_->released = true;
    }
    held_->changed.notify_all();
  }

  int asked() const {
    const std::lock_guard lock(held_->mutex);
    return held_->asked;
  }

 private:
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int asked = 0;
  };
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

// disk_stats through the table, and whether its reply was there when the call returned (answered
// on the asking thread) or came later.
struct Asked {
  commands::CommandReply reply;
  bool at_once = false;
};

Asked ask_disk_stats(const commands::AppHandle& app, const std::string& path) {
  const auto reply = commands::dispatch(app, "disk_stats", {{"path", path}});
  EXPECT_TRUE(reply.later) << "disk_stats answered on the command thread";
  if (!reply.later) return {reply, true};
  auto got = std::make_shared<std::promise<commands::CommandReply>>();
  auto future = got->get_future();
  reply.later->then([got](commands::CommandReply r) { got->set_value(std::move(r)); });
  const bool at_once = future.wait_for(0s) == std::future_status::ready;
  return {future.get(), at_once};
}

struct DiskStatsTest : ::testing::Test {
  test::TempTree home;
  commands::AppHandle app = test::make_app(home.root());
  HungVolume hung;
  std::string mount = home / "nfs";

  void SetUp() override {
    home.dir("nfs");
    app.state->volumes = hung.probes();
  }
};

// What the scenario below needs of a volume that does not answer.
struct Hang {
  std::function<void()> release;
  std::function<int()> asked;  // how often the volume was asked
};

// disk_stats of `mount`, whose volume does not answer until `hang.release()`, holds up no other
// command and fails with its message at the limit; asked again, it fails at once without asking
// the volume; after the release it is asked again. Returns that last answer.
json holds_up_nothing(const commands::AppHandle& app, const std::string& mount, const Hang& hang) {
  const std::string message = "The volume holding " + mount + " did not answer within 2 seconds.";
  shell::CommandThread thread(
      [&](std::string_view name, const json& args) { return commands::dispatch(app, name, args); });
  const auto submit = [&](const std::string& name, json args) {
    auto got = std::make_shared<std::promise<commands::CommandReply>>();
    thread.submit(name, std::move(args),
                  [got](commands::CommandReply r) { got->set_value(std::move(r)); });
    return got->get_future();
  };

  auto stats = submit("disk_stats", {{"path", mount}});
  // Sent after it, answered before it: the command thread is not waiting for the volume.
  auto home_dir = submit("home_dir", json::object());
  auto cancel = submit("cancel_clean", json::object());
  EXPECT_EQ(home_dir.get().value, app.state->map.home);
  EXPECT_EQ(cancel.get().kind, Kind::ok);
  EXPECT_NE(stats.wait_for(0s), std::future_status::ready) << "disk_stats did not wait for it";

  const auto late = stats.get();
  EXPECT_EQ(late.kind, Kind::failed);
  EXPECT_EQ(late.error, message);
  const int asked = hang.asked();
  EXPECT_GE(asked, 1);

  // Asked again while the probe is still stuck: the same message at once, and no second probe.
  const auto again = ask_disk_stats(app, mount);
  EXPECT_TRUE(again.at_once);
  EXPECT_EQ(again.reply.kind, Kind::failed);
  EXPECT_EQ(again.reply.error, message);
  EXPECT_EQ(hang.asked(), asked);

  // Once the probe is back the folder is asked again. Until its helper thread has put it away,
  // an ask still fails at once, so ask until one is answered by a probe.
  hang.release();
  Asked answered;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  do {
    answered = ask_disk_stats(app, mount);
    std::this_thread::yield();
  } while (answered.at_once && std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(answered.reply.kind, Kind::ok) << answered.reply.error;
  EXPECT_GT(hang.asked(), asked);
  return answered.reply.value;
}

TEST_F(DiskStatsTest, AVolumeThatNeverAnswersHoldsUpNothingAndFailsWithItsMessage) {
  const json answered =
      holds_up_nothing(app, mount, {[&] { hung.release(); }, [&] { return hung.asked(); }});
  const auto real = platform::disk_stats(mount);
  ASSERT_TRUE(real.ok()) << real.error();
  EXPECT_EQ(answered["total"], real->total);
  EXPECT_EQ(answered["shares_blocks"], real->shares_blocks);
}

// The same with the real calls on a real filesystem whose statfs waits (a FUSE mount served by
// the test); once it answers, its figures are its blocks times their size.
TEST(DiskStatsOnAHungFilesystem, HoldsUpNothingAndFailsWithItsMessage) {
  test::TempTree home;
  home.dir("nfs");
  const std::string mount = home / "nfs";
  test::HungFuse fs(mount, {.blocks = 1000, .free = 500, .available = 400, .block_size = 4096});
  if (!fs.ok()) GTEST_SKIP() << fs.why();
  const commands::AppHandle app = test::make_app(home.root());

  const json answered =
      holds_up_nothing(app, mount, {[&] { fs.release(); }, [&] { return fs.asked(); }});
  EXPECT_EQ(answered["total"], 1000u * 4096);
  EXPECT_EQ(answered["free"], 400u * 4096);
  EXPECT_EQ(answered["shares_blocks"], false);
  const auto stats = platform::disk_stats(mount);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->used, (1000u - 500u) * 4096);
}

// Asks of one folder while its probe runs share that probe and its answer.
TEST_F(DiskStatsTest, AFolderHasOneProbeAtATime) {
  auto first = commands::dispatch(app, "disk_stats", {{"path", mount}});
  auto second = commands::dispatch(app, "disk_stats", {{"path", mount}});
  hung.release();
  const auto a = commands::await_reply(std::move(first));
  const auto b = commands::await_reply(std::move(second));
  EXPECT_EQ(hung.asked(), 1);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.error, b.error);
}

// Stuck probes do not pile up: with the most questions out, another folder is not asked and its
// ask fails at once, saying so.
TEST_F(DiskStatsTest, NoMoreThanTheMostQuestionsAreOutAtOnce) {
  std::vector<commands::CommandReply> out;
  for (std::size_t i = 0; i < commands::kMaxVolumeQuestions; ++i)
    out.push_back(commands::dispatch(app, "disk_stats", {{"path", home / std::to_string(i)}}));
  const auto refused = ask_disk_stats(app, mount);
  EXPECT_TRUE(refused.at_once);
  EXPECT_EQ(refused.reply.kind, Kind::failed);
  EXPECT_EQ(refused.reply.error,
            "Too many volumes are not answering; the one holding " + mount + " was not asked.");
  hung.release();
  for (auto& reply : out) (void)commands::await_reply(std::move(reply));
  EXPECT_LE(hung.asked(), static_cast<int>(commands::kMaxVolumeQuestions));
}

}  // namespace
}  // namespace kestrin
