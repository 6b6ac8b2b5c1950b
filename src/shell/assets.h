#pragma once
// The page's files, built into the program compressed (zstd) and served decompressed by both
// shells. The build generates the table from the front-end build's output folder.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrin::shell {

struct EmbeddedFile {
  const char* path;           // "/index.html", "/assets/index-1a2b3c.js", ...
  const unsigned char* data;  // one zstd frame
  std::size_t size;           // of `data`
  std::size_t original_size;  // decompressed
};

// Sorted by path.
std::span<const EmbeddedFile> embedded_files();

struct Asset {
  std::string mime_type;
  std::string body;  // decompressed
};

// The embedded file at a request path ("/" is "/index.html"); none when there is no such file.
// Decompresses on every call.
std::optional<Asset> load_asset(std::string_view path);

// By the file name's extension; "application/octet-stream" when it is not known.
std::string_view mime_type_for(std::string_view path);

}  // namespace kestrin::shell
