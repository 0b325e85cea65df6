#include "update/BUClientListener.h"

#include "update/BUServerListener.h"

void BUClientListener::OnReceive(TMAEntClient* /*client*/, const char* data, uint16_t len) {
  last = parser.Feed(reinterpret_cast<const uint8_t*>(data), len);
}

void BUClientListener::OnClose(TMAEntClient* client) {
  // The kept record stays; only the connection goes.
  link_.ControllerClosed(client);
}
