#pragma once
// Where a cleanup command would clean: its program is asked (or, for the command that empties
// the Trash, the Trash the desktop uses is looked up), so that the command runs only where it
// cleans the item picked. Apart from clean.cpp, which decides what to do with the answer.

#include <string>
#include <string_view>

#include "cleaner/clean.h"
#include "rules/rules.h"

namespace kestrin::cleaner {

enum class Place {
  the_item,   // the folder cleaned is the item, or lies inside it
  elsewhere,  // it is another folder
  unknown,    // the program could not say (it failed, ran too long, or answered no full path)
  stopped,    // the question was ended through the clean's stopper
};

struct Located {
  Place place = Place::unknown;
  std::string shown;  // elsewhere: the folder named, as the page shows paths (the home as "~")
};

// Where `rule`'s cleaner_cmd cleans, compared with the item at `item` (both by their real paths,
// links followed). The rule's cleaner_locate runs like the command itself would: by `program`
// (the full path of the command's program, as runnable_command found it), in "/", in
// cleaner_environment, under `guards.stopper`, for at most `guards.locate_time_limit`, and only
// the first kLocateAnswerBytes of what it prints are read; the answer is its first line, trimmed,
// which must be an absolute path. For a rule that empties the Trash, the place is the Trash GIO
// uses, and it must be the item itself. A rule with neither is `unknown`.
Located locate_cleaner(const rules::Rule& rule, std::string_view program, std::string_view item,
                       const platform::ProgramPlaces& places, const CleanGuards& guards);

// The detail of a clean that went to the Trash instead of running `rule`'s command because of
// `located` (not the_item): "npm cleans another folder here (~/x); moved to Trash instead" or
// "npm could not say which folder it cleans; moved to Trash instead".
std::string not_here_detail(const rules::Rule& rule, const Located& located);

}  // namespace kestrin::cleaner
