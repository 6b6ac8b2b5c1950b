#pragma once
// The `volumes` command's body: the mounted volumes a scan may start from, each with its
// figures asked through VolumeProbes, so that a volume that does not answer holds up nothing.

#include "commands/commands.h"
#include "commands/events.h"

namespace kestrin::commands {

// Reads the table of mounts at once and answers later, when every listed volume has answered or
// passed kVolumeTimeLimit: a record per volume (volume_record), one that did not answer with its
// figures null and the reason.
CommandReply volumes_command(const AppHandle& app);

}  // namespace kestrin::commands
