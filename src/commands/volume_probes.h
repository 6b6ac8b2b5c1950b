#pragma once
// Questions to filesystems that may never answer (a network filesystem whose server is gone), asked
// on helper threads so that no command waits for one: `disk_stats` answers within
// kVolumeTimeLimit, and a question that is still stuck stays stuck alone.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "map/volume.h"
#include "util/result.h"

namespace kestrin::commands {

// How long `disk_stats` waits for a filesystem. A local one answers in microseconds and a network
// one that is alive within a few round trips; one that is gone retries for a minute or for ever
// (an NFS "hard" mount), so waiting longer than a moment only keeps the page's line blank.
inline constexpr std::chrono::seconds kVolumeTimeLimit{2};

// At most this many questions are out at once, across all folders, stuck ones included: each
// holds a thread that may never come back.
inline constexpr std::size_t kMaxVolumeQuestions = 8;

// "The volume holding <path> did not answer within 2 seconds."
std::string not_answering_text(const std::string& path);

class VolumeProbes {
 public:
  using Probe = std::function<Result<map::VolumeFacts>(const std::string& dir)>;
  // The facts; none when the filesystem answered that it cannot tell (no such folder); an error
  // with the message for the page when it did not answer or was not asked.
  using Answered = Result<std::optional<map::VolumeFacts>>;
  using Answer = std::function<void(Answered)>;

  // `probe` is what is asked: map::ask_volume, or a stand-in in tests.
  explicit VolumeProbes(Probe probe = map::ask_volume);

  // Asks `probe` about `dir` and calls `answer` exactly once, within kVolumeTimeLimit: with what
  // the probe returned, or with not_answering_text when it is later than that. Returns at once;
  // `answer` runs on a helper thread, or on the calling thread when it is known at once. There is
  // at most one question per folder: an ask while one runs waits for the same answer, and an ask
  // while one is past its limit fails at once, until the probe returns and the folder can be
  // asked again. Thread-safe. Copies share their questions.
  void ask(const std::string& dir, Answer answer) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kestrin::commands
