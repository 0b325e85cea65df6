#pragma once
// The way back up the content directory: for each opened container, the
// entry index that was opened and the page that was shown. 100 levels are
// kept; deeper levels come back as {0, 0}.
//
// Threading: main thread only.

#include <cstdio>
#include <string>

class TBrowseTreeStack {
 public:
  static constexpr int kDepth = 100;
  // Where the user was before opening a container: the entry and page of
  // the listing, and the id of the container listed (the way back, which a
  // server's parentID may not give).
  struct Pair {
    int entry = 0;
    int page = 0;
    std::string container;
  };
  void Push(int entry, int page, const std::string& container) {
    if (FTop >= kDepth - 1) return;
    ++FTop;
    FPairs[FTop] = {entry, page, container};
  }
  Pair Pop() {
    if (FTop < 0) {
      std::printf("[BrisvalUPnPDMC] TBrowseTreeStack error\n");
      return {};
    }
    return FPairs[FTop--];
  }
  void Reset() { FTop = -1; }
  int Top() const { return FTop; }

 private:
  int FTop = -1;
  Pair FPairs[kDepth];
};
