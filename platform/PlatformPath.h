#pragma once

#include <string>

// Path mapping of the platform layer.
//
// On the device an absolute path names the device's own file. In a host
// build every program runs inside a sandbox folder named by the environment
// variable BRISVAL_ROOT, and an absolute path ("/etc/wifi.macaddress") maps
// under it ("$BRISVAL_ROOT/etc/wifi.macaddress"). Relative paths
// ("../data/conf/BrisvalSetup.ini") are returned unchanged: programs run with
// their working directory at $BRISVAL_ROOT/root/bin, so "../data" and
// "/root/data" name the same files, as on the device.
//
// In a host build the path is normalised lexically before it is mapped
// ("/mnt/../../etc/x" is "$BRISVAL_ROOT/etc/x"), so no ".." leads out of the
// sandbox.
//
// Programs never open a fixed absolute path directly; they pass it through
// PlatformPath first.
//
// Threading: pure functions of their argument and the environment; safe from
// any thread as long as nobody changes the environment meanwhile.

// The sandbox root of a host build ("" on the device or when unset).
std::string PlatformRoot();

// The file that path names on this platform.
std::string PlatformPath(const std::string& path);

// The lexical normal form of an absolute path: "." and empty parts dropped,
// ".." taking off the part before it (never above "/"), no trailing "/"
// ("/a/./b//c/../d/" is "/a/b/d"; "" and "/.." are "/"). Touches no file.
std::string PlatformNormalPath(const std::string& path);
