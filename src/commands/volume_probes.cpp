#include "commands/volume_probes.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "util/log.h"
#include "util/text.h"

namespace kestrin::commands {
namespace {

// One question about one folder. Its prober thread asks and then ends it; its timer thread gives
// up on it at the limit. Whichever of the two comes first answers everyone waiting.
struct Question {
  std::vector<VolumeProbes::Answer> waiting;
  bool returned = false;  // the probe came back
  bool late = false;      // the limit passed first
  std::condition_variable came_back;
};

}  // namespace

// Held by the probes and by every helper thread, so a probe still stuck after the application's
// state is gone finds what it writes to.
struct VolumeProbes::Shared {
  explicit Shared(Probe p) : probe(std::move(p)) {}
  const Probe probe;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Question>> out;  // the questions not returned, by folder
};

namespace {

using Answered = VolumeProbes::Answered;

void answer_all(const std::vector<VolumeProbes::Answer>& waiting, const Answered& answered) {
  for (const auto& answer : waiting) answer(answered);
}

Answered from_probe(const Result<map::VolumeFacts>& facts) {
  if (!facts) return std::optional<map::VolumeFacts>();
  return std::optional<map::VolumeFacts>(*facts);
}

}  // namespace

std::string not_answering_text(const std::string& path) {
  return "The volume holding " + util::text::lossy_utf8(path) + " did not answer within " +
         std::to_string(kVolumeTimeLimit.count()) + " seconds.";
}

VolumeProbes::VolumeProbes(Probe probe) : shared_(std::make_shared<Shared>(std::move(probe))) {}

void VolumeProbes::ask(const std::string& dir, Answer answer) const {
  const auto shared = shared_;
  std::unique_lock lock(shared->mutex);
  if (const auto it = shared->out.find(dir); it != shared->out.end()) {
    if (!it->second->late) {
      it->second->waiting.push_back(std::move(answer));
      return;
    }
    lock.unlock();
    return answer(Error{not_answering_text(dir)});
  }
  if (shared->out.size() >= kMaxVolumeQuestions) {
    lock.unlock();
    return answer(Error{"Too many volumes are not answering; the one holding " +
                        util::text::lossy_utf8(dir) + " was not asked."});
  }
  auto question = std::make_shared<Question>();
  question->waiting.push_back(std::move(answer));
  shared->out.emplace(dir, question);
  lock.unlock();

  try {
    std::thread([shared, question, dir] {
      const auto facts = shared->probe(dir);
      std::vector<Answer> waiting;
      {
        const std::lock_guard held(shared->mutex);
        question->returned = true;
        waiting.swap(question->waiting);
        shared->out.erase(dir);
      }
      question->came_back.notify_all();
      answer_all(waiting, from_probe(facts));
    }).detach();
  } catch (const std::system_error& e) {
    std::vector<Answer> waiting;
    {
      const std::lock_guard held(shared->mutex);
      waiting.swap(question->waiting);
      shared->out.erase(dir);
    }
    util::log_line(std::string("disk_stats: no thread to ask the volume on: ") + e.what());
    return answer_all(waiting, Error{"Kestrin could not ask the volume holding " +
                                     util::text::lossy_utf8(dir) + "."});
  }

  // The prober may be stuck for good: the wait has its own thread, which ends at the limit.
  const auto give_up = [shared, question, dir] {
    std::vector<Answer> waiting;
    {
      std::unique_lock held(shared->mutex);
      if (question->came_back.wait_for(held, kVolumeTimeLimit, [&] { return question->returned; }))
        return;
      question->late = true;
      waiting.swap(question->waiting);
    }
    answer_all(waiting, Error{not_answering_text(dir)});
  };
  try {
    std::thread(give_up).detach();
  } catch (const std::system_error& e) {
    // Without a timer the answer waits for the prober, as long as it takes; nothing else does.
    util::log_line(std::string("disk_stats: no thread to time the volume on: ") + e.what());
  }
}

}  // namespace kestrin::commands
