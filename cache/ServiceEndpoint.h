#pragma once
// Where radio-service requests go: the address to connect to, its port, the
// host name for the Host header, the path alias and the script name.
//
// Threading: a plain value.

#include <cstdint>
#include <string>

struct ServiceEndpoint {
  std::string ipAddress;
  uint16_t tcpPort = 0;
  std::string alias;
  std::string dnsName;
  std::string phpScript;
};
