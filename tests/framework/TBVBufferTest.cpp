#include <gtest/gtest.h>

#include <string>

#include "framework/service/TBVBuffer.h"

TEST(TBVBuffer, NumbersAreTheSmallestFreeAndLimited)
{
    TBVBuffer set;
    EXPECT_EQ(set.NewBuffer(), 1);
    EXPECT_EQ(set.NewBuffer(), 2);
    EXPECT_EQ(set.NewBuffer(), 3);
    EXPECT_TRUE(set.DeleteBuffer(2));
    EXPECT_FALSE(set.DeleteBuffer(2));
    EXPECT_EQ(set.NewBuffer(), 2);  // with 1 and 3
    EXPECT_EQ(set.NewBuffer(), 4);  // with 1, 2 and 3
    while (set.items.count < 101)
        ASSERT_NE(set.NewBuffer(), 0);
    EXPECT_EQ(set.NewBuffer(), 0);
    EXPECT_EQ(set.items.count, 101);
}

TEST(TBVBuffer, AppendConsumeAndGet)
{
    TBVBuffer set;
    uint8_t id = set.NewBuffer();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t length = 99;
    EXPECT_TRUE(set.GetData(id, data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    EXPECT_TRUE(set.AppendData(id, "hello", 5));
    EXPECT_TRUE(set.AppendData(id, " world", 6));
    EXPECT_TRUE(set.ConsumeData(id, 0));
    EXPECT_TRUE(set.ConsumeData(id, 6));
    ASSERT_TRUE(set.GetData(id, data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "world");
    EXPECT_TRUE(set.ConsumeData(id, 100));  // more than there is: emptied, kept
    EXPECT_TRUE(set.GetData(id, data, length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(set.AppendData(id, "abc", 3));
    EXPECT_TRUE(set.ConsumeData(id, -1));  // taken as unsigned: all of it
    EXPECT_TRUE(set.GetData(id, data, length));
    EXPECT_EQ(length, 0u);

    EXPECT_FALSE(set.AppendData(77, "x", 1));
    EXPECT_FALSE(set.ConsumeData(77, 1));
    EXPECT_FALSE(set.GetData(77, data, length));
    EXPECT_FALSE(set.AppendData(0, "x", 1));
}
