#pragma once
// The container being shown and its entries, as copies of the server's
// objects, with the way back up (TBrowseTreeStack).
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "upnp/DIDLObject.h"
#include "upnp/TBrowseTreeStack.h"

class TContentDir {
 public:
  void setCurrent_object(const DIDLObject* object);
  void addChild(const DIDLObject* object);
  DIDLObject* findChild(const std::string& id) const;
  bool isContainer(const std::string& id) const;
  void clearChildren() { FChildren.clear(); }

  std::unique_ptr<DIDLObject> FCurrent;
  std::vector<std::unique_ptr<DIDLObject>> FChildren;
  TBrowseTreeStack FStack;
};
