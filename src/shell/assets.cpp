/*
 * Looks up request paths in the table of compressed files linked into the program and returns a
 * hit as a decompressed body with its MIME type. load_asset binary-searches the span from
 * embedded_files, asks mime_type_for for the type and unpacks the zstd frame into a new string.
 * Nothing is cached, so calls share only the constant table.
 */
#include "shell/assets.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <utility>

#include "util/log.h"

extern const kestrin::shell::EmbeddedFile kestrin_ui_files[];
extern const std::size_t kestrin_ui_file_count;

namespace kestrin::shell {

std::span<const EmbeddedFile> embedded_files() { return {kestrin_ui_files, kestrin_ui_file_count}; }

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto slash = path.rfind('/');
  // Cutting to the last segment first keeps a dot in a folder name from counting: "/v1.2/readme"
  // leaves "readme", which has no extension.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto extension = name.substr(dot);
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return "application/octet-stream";
}

std::optional<Asset> load_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto files = embedded_files();
  auto it = std::lower_bound(
      files.begin(), files.end(), path,
      [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
  // lower_bound stops at the first path not below the wanted one, which may be another file's, so
  // only an exact match counts.
  if (it == files.end() || std::string_view(it->path) != path) return std::nullopt;

  Asset asset{std::string(mime_type_for(path)), std::string(it->original_size, '\0')};
  std::size_t written = ZSTD_decompress(asset.body.data(), asset.body.size(), it->data, it->size);
  // A frame that unpacks to fewer bytes than recorded is no zstd error, hence the second test.
  if (ZSTD_isError(written) || written != it->original_size) {
    // Only a broken build gets here: the table was generated from these very bytes.
    util::log_line("embedded file " + std::string(path) + " does not decompress");
    return std::nullopt;
  }
  return asset;
}

}  // namespace kestrin::shell
