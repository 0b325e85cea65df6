#pragma once

#include <cstdint>

class TMAEntClientHttpRadio;
class TMAString;

// TMAListenerEntClientHttpRadio: what the owner of a TMAEntClientHttpRadio
// (the audio main object) does for it beyond the plain client listener:
// gives it the device's values for an authenticated request, computes and
// checks the radio service's credentials, starts the player when an answer
// is accepted, and takes the client's socket out of its select set and puts
// it back around a redirect. Every operation gets the calling client first.
//
// Threading: called on the loop's thread, from inside the client's
// Connect or OnReadable.
class TMAListenerEntClientHttpRadio {
 public:
  // The program's version text; no client asks for it.
  virtual void GetVersion(TMAEntClientHttpRadio* client, TMAString& version) = 0;
  // The location text for the HTTP_LOCATION line (the text of the
  // controller's last language command).
  virtual void GetLocation(TMAEntClientHttpRadio* client, TMAString& location) = 0;
  // The password and salt of one authenticated request; called once per
  // request, so every request (a redirect's too) steps the salt.
  virtual void MakePassword(TMAEntClientHttpRadio* client, const TMAString& mac,
                            TMAString& password, TMAString& salt) = 0;
  // Checks the service's proof and stores the new token when it holds.
  // The client goes on with the stream whatever the result.
  virtual bool CheckNewToken(TMAEntClientHttpRadio* client, const TMAString& mac,
                             const TMAString& proof, const TMAString& newToken) = 0;
  // The answer header was accepted: kind 0 plain, 1 ICY (metaInt bytes of
  // audio between metadata blocks), 2 MMS over HTTP. The first body bytes
  // follow at once through the client listener's OnReceive, unless the
  // owner closed the client here.
  virtual void OnStreamStart(TMAEntClientHttpRadio* client, uint8_t kind, int metaInt) = 0;
  // Take the client's socket out of the master set (it is still open).
  virtual void Unwatch(TMAEntClientHttpRadio* client) = 0;
  // Put the client's (new) socket into the master set; false when the
  // client is not connected.
  virtual bool Watch(TMAEntClientHttpRadio* client) = 0;
  // The device's MAC address as text (17 characters).
  virtual void GetMacAddress(TMAEntClientHttpRadio* client, TMAString& mac) = 0;

 protected:
  ~TMAListenerEntClientHttpRadio() = default;
};
