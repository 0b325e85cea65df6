#pragma once

#include <cstdint>

#include "framework/service/TBVBufferItem.h"
#include "framework/text/TMAList.h"

// TBVBuffer: numbered byte buffers, meant as a base class of connection
// handlers: a handler takes a number with NewBuffer when it is built,
// collects the bytes of its connection under it, takes whole messages off
// the front with GetData/ConsumeData, and gives the number back with
// DeleteBuffer. A number that no buffer bears makes every operation return
// false and change nothing.
//
// Threading: one thread; the buffers belong to the object.
class TBVBuffer {
public:
    // More buffers than this and NewBuffer refuses.
    static constexpr int kMaxBuffers = 100;

    TBVBuffer() = default;
    virtual ~TBVBuffer();

    TBVBuffer(const TBVBuffer&) = delete;
    TBVBuffer& operator=(const TBVBuffer&) = delete;

    // The smallest number from 1 that no buffer uses, for a new empty
    // buffer; 0 (nothing created) when 101 or more buffers exist.
    uint8_t NewBuffer();
    bool DeleteBuffer(uint8_t id);
    bool AppendData(uint8_t id, const void* data, int len);
    // Drops the first count bytes (all when count >= length, count taken as
    // unsigned; nothing for 0).
    bool ConsumeData(uint8_t id, int count);
    // The current bytes (null when empty) and their number; the pointer
    // changes at every append and consume.
    bool GetData(uint8_t id, const uint8_t*& data, uint32_t& length) const;

    TMAList items;  // of TBVBufferItem, owned

private:
    TBVBufferItem* Find(uint8_t id) const;
};
