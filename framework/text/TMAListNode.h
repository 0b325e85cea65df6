#pragma once

// TMAListNode: one link of a TMAList. It holds a pointer it does not own.
//
// Threading: belongs to its list and to the list's thread.
struct TMAListNode {
  void* data = nullptr;
  // In a list, the head's prev points to the last node, so that appending
  // needs no walk; every other prev is the node before. The last node's
  // next is null.
  TMAListNode* prev = nullptr;
  TMAListNode* next = nullptr;
};
