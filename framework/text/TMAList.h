#pragma once

#include <cstdint>

#include "framework/text/TMAListNode.h"

// TMAList: an ordered, doubly linked list of untyped pointers. The list owns
// its nodes and never the objects they point to: whoever puts an object in a
// list deletes it and empties the list before the list is destroyed. The same
// pointer may be stored more than once. Indexes count from 0 and an index
// below 0 counts as 0. Indexed access walks from the head.
//
// Threading: none; used by the thread that owns it.
class TMAList {
 public:
  TMAList();
  // Prints a warning line on standard output when elements are left (their
  // objects are not freed), then frees every node.
  ~TMAList();

  TMAList(const TMAList&) = delete;
  TMAList& operator=(const TMAList&) = delete;

  bool Add(void* data);
  bool AddFirst(void* data);
  // Puts data before the element now at index; index >= count appends.
  bool Insert(void* data, int index);
  // Removes the first occurrence from the head; false when absent.
  bool Remove(void* data);
  // False when index >= count.
  bool RemoveAt(int index);
  // Null when index >= count.
  void* Get(int index) const;

  TMAListNode* head;
  // Number of elements; users read it directly.
  int32_t count;

 private:
  TMAListNode* NodeAt(int index) const;
  void Unlink(TMAListNode* node);
};
