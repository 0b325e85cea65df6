#pragma once
// A UPnP device: an event listener that the library's device callback
// reaches. It adds nothing of its own.
//
// Threading: as UPnPEventListener.

#include "upnp/UPnPEventListener.h"

class UPnPDevice : public UPnPEventListener {};
