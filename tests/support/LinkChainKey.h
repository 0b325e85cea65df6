#pragma once
// LinkChainKey: a hostile key's chain of links, for tests that bound what a
// walk of it costs. In a key folder:
//   d/d/.../d            a folder kDepth deep
//   L1 ... L<kLinks>     links: each leads down through that folder and
//                        back up again to the next, the last to song.mp3
//   song.mp3             a regular file
// Following L1 to its end takes kLinks links (within the kernel's own 40
// even from one more link to L1) and about 2 x kDepth x kLinks names: far
// past what one path can name.
//
// Single-threaded; the folder is the caller's (a TestSandbox's).

#include <string>

class LinkChainKey {
 public:
  static constexpr int kDepth = 800;
  static constexpr int kLinks = 39;

  // Lays the chain out in key (a file-system path, which exists); returns
  // the deepest folder's file-system path. Failures throw.
  static std::string Make(const std::string& key);
};
