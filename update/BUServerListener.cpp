/*
 * Adopts the first accepted connection as the controller, giving it the record parser and read
 * set, and drops both when that connection closes.
 */
#include "update/BUServerListener.h"

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntServer.h"

#include <cstdio>

BUServerListener::BUServerListener() : parser(*this) { FD_ZERO(&readSet); }

void BUServerListener::OnAccept(TMAEntServer* /*server*/, TMAEntClient* client) {
  if (controller) {
    // Only one controller at a time.
    client->Close();
    return;
  }
  controller = client;
  client->listener = &parser;
  // A new controller must not inherit half a record left by the one before.
  parser.parser.Reset();
  client->AddToSet(readSet);
  std::printf("BrisvalUpdate: controller connected\n");
}

void BUServerListener::ControllerClosed(TMAEntClient* client) {
  if (client != controller) return;
  client->RemoveFromSet(readSet);
  controller = nullptr;
  parser.parser.Reset();
}
