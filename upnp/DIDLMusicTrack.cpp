/*
 * Reads the item's tags after the base class has cloned the element, searching direct children
 * only; nothing is read when cloning produced no element.
 */
#include "upnp/DIDLMusicTrack.h"

#include "upnp/DocumentHelpers.h"

DIDLMusicTrack::DIDLMusicTrack(IXML_Node* element) : DIDLObject(element, false) {
  if (!FElement) return;
  FArtist = DocumentHelpers::FindElementText(FElement, "upnp:artist", false);
  if (!FArtist) FArtist = DocumentHelpers::FindElementText(FElement, "dc:creator", false);
  FAlbum = DocumentHelpers::FindElementText(FElement, "upnp:album", false);
  FDate = DocumentHelpers::FindElementText(FElement, "dc:date", false);
}
