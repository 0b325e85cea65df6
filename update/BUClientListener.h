#pragma once

#include "framework/links/UpdateLink.h"
#include "framework/net/TMAListenerEntClient.h"

class BUServerListener;

// BUClientListener: the reader of the controller's records on the update
// link. It keeps the last valid record of the last chunk (the kept command
// and value) and the network state the controller reported; a record split
// across two reads is kept until whole (UpdateLink::UpdateRecordParser).
//
// Threading: the agent's thread, inside the agent's waits.
class BUClientListener : public TMAListenerEntClient {
 public:
  explicit BUClientListener(BUServerListener& link) : link_(link) {}

  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  UpdateLink::UpdateRecordParser parser;
  // What the last chunk gave (records looked at, network record seen).
  UpdateLink::UpdateRecordParser::Result last;

 private:
  BUServerListener& link_;
};
