// Arrays and texts keep room at both ends: what is put in front or at the
// end lands in order, the room is reused, and a node held twice is never
// changed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {
namespace {

std::vector<std::string> texts(const Array& items) {
    std::vector<std::string> out;
    for (const Value& item : items) out.push_back(std::string(item.text()));
    return out;
}

Array numbered(int from, int to) {
    Array items;
    for (int i = from; i < to; ++i) items.push_back(Value::integer(i));
    return items;
}

TEST(ArrayRoom, PutInFrontKeepsOrderAndReusesRoom) {
    Array items = numbered(0, 3);
    std::vector<std::string> expected{"0", "1", "2"};
    for (int round = 1; round <= 200; ++round) {
        Array head{Value::integer(-2 * round), Value::integer(-2 * round + 1)};
        items.insert(items.begin(), head.begin(), head.end());
        expected.insert(expected.begin(), {std::to_string(-2 * round), std::to_string(-2 * round + 1)});
    }
    EXPECT_EQ(texts(items), expected);
    // Growing at the end keeps what lies in front.
    items.push_back(Value::integer(7));
    expected.push_back("7");
    EXPECT_EQ(texts(items), expected);
}

TEST(ArrayRoom, FrontInsertsCostAmortisedConstantMoves) {
    // Few reallocations for many items put in front: the room doubles.
    Array items;
    items.push_back(Value::integer(0));
    int moves = 0;
    for (int i = 1; i <= 100000; ++i) {
        const Value* before = items.data();
        Value one = Value::integer(i);
        items.insert(items.begin(), &one, &one + 1);
        if (items.data() != before - 1) ++moves;
    }
    EXPECT_LT(moves, 40);
    EXPECT_EQ(items.size(), 100001u);
    EXPECT_EQ(items.front().text(), "100000");
    EXPECT_EQ(items.back().text(), "0");
}

TEST(ArrayRoom, MiddleInsertEraseAndSelfReference) {
    Array items = numbered(0, 5);
    items.insert(items.begin() + 2, Value::string("x"));
    items.emplace(items.end(), Value::string("end"));
    items.erase(items.begin());
    items.erase(items.begin() + 1, items.begin() + 3);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"1", "3", "4", "end"}));
    // An item pushed from the array itself survives the array's growth.
    for (int i = 0; i < 10; ++i) items.push_back(items.front());
    EXPECT_EQ(items.back().text(), "1");
    items.resize(2);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"1", "3"}));
    Array copy = items;
    EXPECT_TRUE(copy == items);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(items.size(), 2u);
}

TEST(TextRoom, PrependAndAppendInPlace) {
    Value text = Value::string("middle");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(text.prepend_text_in_place("<"));
        ASSERT_TRUE(text.append_text_in_place(">"));
    }
    EXPECT_EQ(text.text(), std::string(1000, '<') + "middle" + std::string(1000, '>'));
    // Put in front of a text read by position: its marks are dropped.
    ASSERT_NE(text.text_memo(), nullptr);
    *text.text_memo() = std::make_shared<int>(1);
    ASSERT_TRUE(text.prepend_text_in_place("é"));
    EXPECT_EQ(*text.text_memo(), nullptr);
    EXPECT_TRUE(text.text().starts_with("é<"));
}

TEST(TextRoom, HeldTwiceIsNeverChanged) {
    Value text = Value::string("shared");
    Value other = text;
    EXPECT_FALSE(text.prepend_text_in_place("x"));
    EXPECT_FALSE(text.append_text_in_place("x"));
    EXPECT_EQ(other.text(), "shared");
    EXPECT_EQ(text.text(), "shared");
    Value number = Value::integer(5000);
    EXPECT_FALSE(number.prepend_text_in_place("x"));
}

}  // namespace
}  // namespace lorvex
