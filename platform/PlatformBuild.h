#pragma once

// Which build this is, as a constant, so that both the host and the device
// branches of the platform layer are compiled (and checked) in every build.
#if defined(BRISVAL_DEVICE)
inline constexpr bool kBrisvalHostBuild = false;
#else
inline constexpr bool kBrisvalHostBuild = true;
#endif
