/*
 * Cuts a path at its last '.' and joins it again; replaceExtension builds on stem, so a path
 * without a dot simply gains one.
 */
#include "io/path_util.h"

namespace postdata {
namespace io {

bool hasExtension(std::string_view path) { return path.rfind('.') != std::string_view::npos; }

std::string extension(std::string_view path) {
  const size_t dot = path.rfind('.');
  // For "name." dot + 1 equals the size, which substr accepts, giving an empty text.
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string stem(std::string_view path) { return std::string(path.substr(0, path.rfind('.'))); }

std::string replaceExtension(std::string_view path, std::string_view newExtension) {
  std::string replaced = stem(path);
  replaced += '.';
  replaced += newExtension;
  return replaced;
}

} // namespace io
} // namespace postdata
