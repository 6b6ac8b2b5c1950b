/*
 * Gathers the figures of the mounted volumes into one JSON array. Each volume is asked separately,
 * and the callbacks share one record that counts down the answers outstanding. Whichever callback
 * comes last builds the array and gives the deferred reply.
 */
#include "commands/volumes.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/records.h"
#include "platform/volumes.h"
#include "util/path.h"

namespace kestrin::commands {
namespace {

// The answers gathered for one call; the last answer gives the reply.
struct Gathering {
  // Complete before the first ask and unchanged after it, so it is read without the mutex.
  std::vector<platform::Volume> volumes;
  std::vector<VolumeProbes::Answered> answers;
  std::size_t waiting = 0;
  std::mutex mutex;
};

}  // namespace

CommandReply volumes_command(const AppHandle& app) {
  auto listed = platform::mounted_volumes();
  if (!listed) return CommandReply{CommandReply::Kind::failed, {}, listed.error()};
  CommandReply reply;
  // With nothing to ask, no callback would ever give a deferred reply.
  if (listed->empty()) {
    reply.value = nlohmann::ordered_json::array();
    return reply;
  }
  auto gathering = std::make_shared<Gathering>();
  gathering->volumes = std::move(*listed);
  gathering->answers.assign(gathering->volumes.size(),
                            VolumeProbes::Answered(std::optional<map::VolumeFacts>()));
  // Set in full before asking, since `ask` may answer on this thread: counted up per ask, it could
  // reach zero early.
  gathering->waiting = gathering->volumes.size();
  reply.later = std::make_shared<LaterReply>();
  // The home's real path names its volume "Home" where it is a mount point of its own.
  const std::string home = app.state->map.home_real;
  for (std::size_t i = 0; i < gathering->volumes.size(); ++i) {
    app.state->volumes.ask(
        gathering->volumes[i].point,
        [gathering, i, home, later = reply.later](const VolumeProbes::Answered& answered) {
          std::unique_lock lock(gathering->mutex);
          // Stored by index, so records keep the listed order whatever order answers arrive in.
          gathering->answers[i] = answered;
          if (--gathering->waiting > 0) return;
          // At zero no callback is left to write, so the answers can be read unlocked.
          lock.unlock();
          nlohmann::ordered_json out = nlohmann::ordered_json::array();
          for (std::size_t k = 0; k < gathering->volumes.size(); ++k)
            out.push_back(volume_record(gathering->volumes[k], gathering->answers[k], home));
          CommandReply done;
          done.value = std::move(out);
          later->give(std::move(done));
        });
  }
  return reply;
}

}  // namespace kestrin::commands
