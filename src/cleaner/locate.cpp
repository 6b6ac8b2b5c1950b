#include "cleaner/locate.h"

#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/trash.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

// The twin of kNeutralFolder in clean.cpp: the question is asked where the command would run.
constexpr std::string_view kLocateFolder = "/";
constexpr std::string_view kBlanks = " \t\r\v\f";

// The first line of `out`, without the blanks around it; none when `out` was cut short before
// the line ended (the answer would be a piece of a path).
std::optional<std::string> first_line(const std::string& out, std::size_t kept) {
  const std::size_t end = out.find('\n');
  if (end == std::string::npos && out.size() >= kept) return std::nullopt;
  std::string_view line = std::string_view(out).substr(0, end);
  const std::size_t from = line.find_first_not_of(kBlanks);
  if (from == std::string_view::npos) return std::string();
  line = line.substr(from, line.find_last_not_of(kBlanks) + 1 - from);
  return std::string(line);
}

// `path` as the page shows it: under `home`, written from "~"; invalid UTF-8 replaced.
std::string shown_path(std::string_view path, std::string_view home) {
  const auto inner = util::path::relative_components(path, home);
  if (!inner || home.empty()) return util::text::lossy_utf8(path);
  std::string out = "~";
  for (const std::string_view part : *inner) out.append("/").append(part);
  return util::text::lossy_utf8(out);
}

// The folder the rule's program names, as printed; none when it cannot say.
struct Answer {
  bool stopped = false;
  std::optional<std::string> folder;
};

// `question` is asked of `program`, its first word's full path.
Answer ask_program(std::vector<std::string> question, std::string_view program,
                   const platform::ProgramPlaces& places, const CleanGuards& guards) {
  platform::RunLimits limits{std::string(kLocateFolder), guards.locate_time_limit, guards.stopper,
                             kLocateAnswerBytes};
  auto environment = cleaner_environment(question.front(), places);
  question.front() = std::string(program);
  const auto ran = platform::run_program(question, environment, limits);
  if (!ran) return {};
  if (ran->stopped) return {.stopped = true, .folder = std::nullopt};
  if (!ran->succeeded()) return {};
  auto line = first_line(ran->out, kLocateAnswerBytes);
  if (!line || !line->starts_with('/')) return {};
  return {.stopped = false, .folder = std::move(line)};
}

}  // namespace

Located locate_cleaner(const rules::Rule& rule, std::string_view program, std::string_view item,
                       const platform::ProgramPlaces& places, const CleanGuards& guards) {
  std::string folder;
  if (rule.cleaner_empties_trash) {
    folder = platform::home_trash_folder();
  } else {
    // Only the command's own program is ever asked.
    if (!rule.cleaner_locate || rule.cleaner_locate->empty() || !rule.cleaner_cmd ||
        rule.cleaner_cmd->empty() || rule.cleaner_locate->front() != rule.cleaner_cmd->front())
      return {};
    auto answer = ask_program(*rule.cleaner_locate, program, places, guards);
    if (answer.stopped) return {Place::stopped, {}};
    if (!answer.folder) return {};
    folder = std::move(*answer.folder);
  }

  Located elsewhere{Place::elsewhere, shown_path(folder, places.home)};
  const auto real_folder = platform::real_path(folder);
  const auto real_item = platform::real_path(std::string(item));
  // A folder that is not there is not the item (a command would clean nothing of it).
  if (!real_folder || !real_item) return elsewhere;
  const bool here = rule.cleaner_empties_trash ? util::path::equal(*real_folder, *real_item)
                                               : util::path::has_prefix(*real_folder, *real_item);
  return here ? Located{Place::the_item, {}} : elsewhere;
}

std::string not_here_detail(const rules::Rule& rule, const Located& located) {
  // The program as the user knows it: the first word of what the page shows ("pip", not
  // "python3").
  std::string program = rule.cleaner_cmd && !rule.cleaner_cmd->empty() ? rule.cleaner_cmd->front()
                                                                       : std::string("its cleaner");
  if (rule.cleaner_display && !rule.cleaner_display->empty())
    program = rule.cleaner_display->substr(0, rule.cleaner_display->find(' '));
  if (located.place == Place::elsewhere)
    return program + " cleans another folder here (" + located.shown + "); moved to Trash instead";
  return program + " could not say which folder it cleans; moved to Trash instead";
}

}  // namespace kestrin::cleaner
