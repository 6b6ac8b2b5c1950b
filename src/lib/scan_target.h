#pragma once
// The checks a scan makes on the folder it was asked to scan, before scanning.

#include <string>

#include "platform/fs.h"
#include "platform/result.h"

namespace kestrin {

// The metadata of the folder to scan, read without following a final symbolic link. Fails with
// "<path>: <system text> (os error N)" when it cannot be read, and with "scan target must be a
// directory" when it is not a folder (a symbolic link to a folder included).
Result<fs::Meta> scan_target(const std::string& path);

}  // namespace kestrin
