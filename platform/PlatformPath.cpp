#include "platform/PlatformPath.h"

#include <cstdlib>

#include "platform/PlatformBuild.h"

std::string PlatformRoot()
{
    if constexpr (!kBrisvalHostBuild)
        return std::string();
    const char* root = std::getenv("BRISVAL_ROOT");
    if (!root)
        return std::string();
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

std::string PlatformPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    const std::string root = PlatformRoot();
    if (root.empty() || root == "/")
        return path;
    return root + path;
}
