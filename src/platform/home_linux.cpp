/*
 * Lists where Linux home folders lie, root's apart from the rest.
 */
#include "platform/home.h"

namespace kestrin::platform {

std::vector<std::string> home_places() { return {"/home/*", "/root"}; }

}  // namespace kestrin::platform
