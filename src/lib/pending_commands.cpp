// Placeholder bodies for the commands whose real implementations are still to come. Delete this
// file when lib/explain.cpp and lib/clean_command.cpp exist.
#include "lib/clean_command.h"
#include "lib/explain.h"

namespace kestrin {

Result<nlohmann::json> explain_command(const AppState&, std::string_view) {
  return Error{"explain is not available yet"};
}

Result<nlohmann::json> clean_path_command(AppState&, std::string_view) {
  return Error{"clean_path is not available yet"};
}

}  // namespace kestrin
