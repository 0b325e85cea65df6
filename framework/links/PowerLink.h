#pragma once
// The power link between the controller (client) and the power service
// (server, outside the system): TCP 127.0.0.1:2002, module id 5.
//
// Threading: constants only.

#include <cstdint>

namespace PowerLink {

inline constexpr uint16_t kPort = 2002;

}  // namespace PowerLink
