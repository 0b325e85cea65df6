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

std::string PlatformNormalPath(const std::string& path) {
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
  return out.empty() ? std::string("/") : out;
}

namespace {

// The normal form with a trailing "/" kept ("/a/b/" stays a folder).
std::string Normalised(const std::string& path) {
  std::string out = PlatformNormalPath(path);
  if (out != "/" && path.size() > 1 && path.back() == '/') out += "/";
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
