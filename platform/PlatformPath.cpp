#include "platform/PlatformPath.h"

#include <cstdlib>
#include <vector>

#include "platform/PlatformBuild.h"

std::string PlatformRoot() {
  if constexpr (!kBrisvalHostBuild) return std::string();
  const char* root = std::getenv("BRISVAL_ROOT");
  if (!root) return std::string();
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

namespace {

// "/a/./b/../c" -> "/a/c"; ".." at the top stays at the top, as "/.." is "/".
std::string Normalised(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty() || (path.size() > 1 && path.back() == '/')) out += "/";
  return out;
}

}  // namespace

std::string PlatformPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  const std::string root = PlatformRoot();
  if (root.empty() || root == "/") return path;
  // Normalised first, so that no ".." in a path built from outside values
  // (a USB key's mount path) leads out of the sandbox.
  return root + Normalised(path);
}
