/*
 * Keeps the list's nodes in a chain linked by next from head to a null end, with head->prev
 * pointing back to the last node so that appending needs no walk. Insert places nodes, NodeAt
 * finds a position by walking from the head, and Unlink takes a node out; each keeps count equal
 * to the nodes in the chain, and none reads or frees the stored pointers.
 */
#include "framework/text/TMAList.h"

#include <cstdio>

TMAList::TMAList() : head(nullptr), count(0) {}

TMAList::~TMAList() {
  if (count > 0) {
    std::printf(
        "**--**--**--**--**--** TMAList::~TMAList, reste %d \xE9l\xE9ments non lib\xE9r\xE9s.",
        static_cast<int>(count));
    std::fflush(stdout);
  }
  TMAListNode* node = head;
  while (node) {
    TMAListNode* next = node->next;
    delete node;
    node = next;
  }
}

bool TMAList::Add(void* data) { return Insert(data, count); }

bool TMAList::AddFirst(void* data) { return Insert(data, 0); }

bool TMAList::Insert(void* data, int index) {
  TMAListNode* node = new TMAListNode;
  node->data = data;
  if (index < 0) index = 0;
  if (!head) {
    // The only node is its own prev, since the head's prev is the last node; its next stays null.
    node->prev = node;
    head = node;
  } else if (index >= count) {
    TMAListNode* last = head->prev;
    last->next = node;
    node->prev = last;
    head->prev = node;
  } else {
    // Example: A,B,C and Insert(x, 1): at is B, x->prev is A, A->next becomes x and B->prev
    // becomes x, giving A,x,B,C.
    TMAListNode* at = NodeAt(index);
    node->next = at;
    node->prev = at->prev;  // for the head this is the last node
    // Before the head, the new node takes over as head, and the prev it copied from the old head
    // keeps pointing at the last node.
    if (at == head)
      head = node;
    else
      at->prev->next = node;
    at->prev = node;
  }
  ++count;
  return true;
}

bool TMAList::Remove(void* data) {
  for (TMAListNode* node = head; node; node = node->next) {
    if (node->data == data) {
      Unlink(node);
      return true;
    }
  }
  return false;
}

bool TMAList::RemoveAt(int index) {
  TMAListNode* node = NodeAt(index);
  if (!node) return false;
  Unlink(node);
  return true;
}

void* TMAList::Get(int index) const {
  TMAListNode* node = NodeAt(index);
  return node ? node->data : nullptr;
}

TMAListNode* TMAList::NodeAt(int index) const {
  if (index < 0) index = 0;
  TMAListNode* node = head;
  // An index past the end walks off the chain and gives null: with 3 nodes, index 5 stops at null
  // after 3 steps.
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node;
}

void TMAList::Unlink(TMAListNode* node) {
  if (node == head) {
    head = node->next;
    // The new head inherits the old head's back link to the last node; with one node, head becomes
    // null and nothing is left to relink.
    if (head) head->prev = node->prev;  // still the last node
  } else {
    node->prev->next = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else
      head->prev = node->prev;  // removed the last node
  }
  delete node;
  --count;
}
