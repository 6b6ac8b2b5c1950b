#include "util/log.h"

#include <cstdio>
#include <string>

namespace kestrin::util {

void log_line(std::string_view message) {
  std::string line = "[kestrin] ";
  line.append(message);
  line.push_back('\n');
  // Nothing useful can be done when standard error is gone.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace kestrin::util
