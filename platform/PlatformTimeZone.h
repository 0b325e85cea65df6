#pragma once

// PlatformTimeZone: makes the C library's local time (localtime_r, mktime)
// follow the zone file that /etc/localtime names on this platform.
//
// The controller selects a zone by pointing the /etc/localtime link (through
// PlatformPath) at a zone file, then calls Apply. In a host build Apply sets
// TZ to the zone file that the sandbox's etc/localtime resolves to, so the
// machine's own zone is never used; the C library reads a zone file again
// only when TZ changes, and each zone has its own file, so a new link takes
// effect. On the device Apply only calls tzset.
//
// PlatformStart calls Apply once; call it again after changing the link.
//
// Threading: changes the process environment; call it from the main thread
// while no other thread reads local time.
class PlatformTimeZone {
 public:
  static void Apply();
};
