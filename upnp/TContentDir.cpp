/*
 * Keeps owned copies of the current container and of each child, so the caller may free the
 * objects it passed in; lookups go by object id.
 */
#include "upnp/TContentDir.h"

#include <cstdio>

void TContentDir::setCurrent_object(const DIDLObject* object) {
  if (!object) {
    std::printf("[BrisvalDMC] TContentDir::setCurrent_object() objet NULL!\n");
    return;
  }
  FCurrent = object->Copy();
}

void TContentDir::addChild(const DIDLObject* object) {
  if (!object) {
    std::printf("[BrisvalUPnP] TContentDir::addChild() objet NULL!\n");
    return;
  }
  FChildren.push_back(object->Copy());
}

DIDLObject* TContentDir::findChild(const std::string& id) const {
  // The first child with a matching id wins.
  for (const auto& child : FChildren)
    if (child->id == id) return child.get();
  return nullptr;
}

bool TContentDir::isContainer(const std::string& id) const {
  const DIDLObject* child = findChild(id);
  // An id that matches no child counts as not a container.
  return child && child->FIsContainer;
}
