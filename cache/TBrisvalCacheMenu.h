#pragma once
// One stored menu: its id and the whole service answer that carried it.
//
// Threading: owned by the store, on the loop thread.

#include <string>

class TBrisvalCacheMenu {
 public:
  TBrisvalCacheMenu(int id, const std::string& text) : menuID(id), text(text) {}
  virtual ~TBrisvalCacheMenu() = default;

  int menuID;
  std::string text;
};
