// Arrays and texts keep room at both ends: what is put in front or at the
// end lands in order, the room is reused, and a node held twice is never
// changed.
#include <gtest/gtest.h>

#include <algorithm>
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

// Objects keep room in front too: entries put there keep the order and
// every lookup, mixed with the changes that keep the key index valid. A
// model of the same changes says what each key holds and where.
TEST(ObjectRoom, PutInFrontKeepsOrderAndLookupsThroughOtherChanges) {
    ObjectMap map;
    std::vector<std::pair<std::string, int>> model;
    auto check = [&](int step) {
        ASSERT_EQ(map.size(), model.size()) << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(map[i].first, model[i].first) << step;
            const Value* found = map.find(model[i].first);
            ASSERT_NE(found, nullptr) << step << " " << model[i].first;
            ASSERT_EQ(found->text(), std::to_string(model[i].second)) << step;
        }
        ASSERT_EQ(map.find("absent"), nullptr);
        std::size_t walked = 0;
        for (const auto& entry : map) ASSERT_EQ(entry.first, model[walked++].first);
    };
    int next = 0;
    std::uint32_t seed = 7;
    auto roll = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t what = model.empty() ? 0 : roll(7);
        if (what <= 1) {
            // Up to three new keys in front, in their order.
            std::vector<ObjectMap::Entry> batch;
            std::vector<std::pair<std::string, int>> added;
            for (std::uint32_t k = 0; k <= roll(3); ++k, ++next) {
                batch.emplace_back(Key("k" + std::to_string(next)), Value::integer(next));
                added.emplace_back("k" + std::to_string(next), next);
            }
            map.prepend_unique(batch);
            model.insert(model.begin(), added.begin(), added.end());
        } else if (what == 2) {
            map.append_unique(Key("k" + std::to_string(next)), Value::integer(next));
            model.emplace_back("k" + std::to_string(next), next);
            ++next;
        } else if (what == 3) {
            const std::size_t at = roll(static_cast<std::uint32_t>(model.size()));
            ASSERT_TRUE(map.erase(model[at].first));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (what == 4) {
            const std::size_t at = roll(static_cast<std::uint32_t>(model.size()));
            ASSERT_TRUE(map.erase_moving_last(model[at].first));
            if (at + 1 != model.size()) model[at] = model.back();
            model.pop_back();
        } else if (what == 5) {
            const std::size_t at = roll(static_cast<std::uint32_t>(model.size()));
            if (step % 2 == 0) {
                map.insert(Key(model[at].first), Value::integer(-step));
            } else {
                std::optional<Value> had = map.exchange(Key(model[at].first), Value::integer(-step));
                ASSERT_TRUE(had.has_value());
                ASSERT_EQ(had->text(), std::to_string(model[at].second));
            }
            model[at].second = -step;
        } else {
            // A present key goes last with its new value, as mergeWith leaves it.
            const std::size_t at = roll(static_cast<std::uint32_t>(model.size()));
            std::pair<std::string, int> moved{model[at].first, step};
            std::optional<Value> had = map.put_last(Key(moved.first), Value::integer(step));
            ASSERT_TRUE(had.has_value());
            ASSERT_EQ(had->text(), std::to_string(model[at].second));
            if (at + 1 != model.size()) model[at] = model.back();
            model.back() = moved;
        }
        if (step % 97 == 0) check(step);
    }
    check(-1);
    // A copy keeps no room in front and reads alike; a move leaves nothing behind.
    ObjectMap copy = map;
    EXPECT_TRUE(copy == map);
    ObjectMap indexed = map.copy_with_index();
    for (const auto& [key, value] : model) ASSERT_NE(indexed.find(key), nullptr);
    ObjectMap moved = std::move(map);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(moved.size(), model.size());
    map = std::move(moved);
    check(-2);
}

TEST(ObjectRoom, FrontEntriesCostAmortisedConstantMoves) {
    ObjectMap map;
    map.append_unique(Key("start"), Value::integer(0));
    int moves = 0;
    for (int i = 1; i <= 50000; ++i) {
        const ObjectMap::Entry* before = map.entries().data();
        ObjectMap::Entry one{Key("k" + std::to_string(i)), Value::integer(i)};
        map.prepend_unique(std::span<ObjectMap::Entry>(&one, 1));
        if (map.entries().data() != before - 1) ++moves;
        if (i % 5000 == 0) {
            ASSERT_NE(map.find("k" + std::to_string(i / 2)), nullptr);
        }
    }
    EXPECT_LT(moves, 40);
    EXPECT_EQ(map[0].first, "k50000");
    EXPECT_EQ(map[map.size() - 1].first, "start");
}

// A key taken out of a large map leaves a hole: reads by position at either
// side of the holes, lookups, the place of the entry taken out and every walk
// see the live entries in order, as a model of the same changes does, with
// holes left open between the walks. The sizes have the holes closed with
// the index kept and with it dropped.
class ObjectHoles : public ::testing::TestWithParam<int> {};

TEST_P(ObjectHoles, ReadersSeeTheLiveEntriesInOrder) {
    ObjectMap map;
    std::vector<std::pair<std::string, int>> model;
    for (int i = 0; i < GetParam(); ++i) {
        map.append_unique(Key("k" + std::to_string(i)), Value::integer(i));
        model.emplace_back("k" + std::to_string(i), i);
    }
    std::uint32_t seed = 11;
    auto roll = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        const std::size_t at = roll(static_cast<std::uint32_t>(model.size()));
        const std::string key = model[at].first;
        ASSERT_TRUE(map.erase(key)) << step;
        ASSERT_EQ(map.erased_position(), at) << step;
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        ASSERT_EQ(map.size(), model.size());
        ASSERT_EQ(map.find(key), nullptr);
        // The fold's way: put back at the end, then read the newest entry,
        // the first one and a random other.
        if (roll(5) != 0) {
            map.append_unique(Key(key), Value::integer(step));
            model.emplace_back(key, step);
        }
        ASSERT_EQ(map[map.size() - 1].first, model.back().first) << step;
        ASSERT_EQ(map[0].first, model.front().first) << step;
        const std::size_t probe = roll(static_cast<std::uint32_t>(model.size()));
        const Value* found = map.find(model[probe].first);
        ASSERT_NE(found, nullptr) << step;
        ASSERT_EQ(found->text(), std::to_string(model[probe].second));
        if (step % 7 == 0) {
            ASSERT_EQ(map[probe].first, model[probe].first) << step;
        }
        if (step % 301 == 0) {
            std::size_t walked = 0;
            for (const auto& entry : map) ASSERT_EQ(entry.first, model[walked++].first) << step;
            ASSERT_EQ(walked, model.size());
            for (const auto& [name, value] : model) {
                const Value* each = map.find(name);
                ASSERT_NE(each, nullptr) << step << ' ' << name;
                ASSERT_EQ(each->text(), std::to_string(value)) << step;
            }
        }
        if (model.size() < 50) {
            for (int i = 0; i < 100; ++i, ++step) {
                map.append_unique(Key("n" + std::to_string(step)), Value::integer(i));
                model.emplace_back("n" + std::to_string(step), i);
            }
        }
    }
    // A copy, a move and entries put in front see the same.
    ObjectMap copy = map;
    ASSERT_EQ(copy.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(copy[i].first, model[i].first);
    EXPECT_TRUE(copy == map);
    ObjectMap::Entry front{Key("front"), Value::integer(-1)};
    map.erase(model[model.size() / 2].first);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
    map.prepend_unique(std::span<ObjectMap::Entry>(&front, 1));
    model.insert(model.begin(), {"front", -1});
    std::size_t walked = 0;
    for (const auto& entry : map) ASSERT_EQ(entry.first, model[walked++].first);
    for (const auto& [name, value] : model) ASSERT_NE(map.find(name), nullptr) << name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ObjectHoles, ::testing::Values(40, 400, 1500));

// A large map taken down to a few keys keeps its index: moving a key last,
// as a merge does, then finds and reads each key where the order says.
TEST(ObjectHoles, ShrunkMapMovesKeysLast) {
    ObjectMap map;
    std::vector<std::string> order;
    for (int i = 0; i < 40; ++i) {
        map.append_unique(Key("k" + std::to_string(i)), Value::integer(i));
        order.push_back("k" + std::to_string(i));
    }
    for (int i = 0; i < 36; ++i) {
        ASSERT_TRUE(map.erase(order.front()));
        order.erase(order.begin());
    }
    for (int round = 0; round < 12; ++round) {
        const std::string key = order[round % order.size()];
        ASSERT_TRUE(map.put_last(Key(key), Value::integer(100 + round)).has_value());
        // Its place takes the last entry.
        *std::find(order.begin(), order.end(), key) = order.back();
        order.back() = key;
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(map[i].first, order[i]) << round;
            ASSERT_NE(map.find(order[i]), nullptr) << round;
        }
        ASSERT_EQ(map.find(key)->text(), std::to_string(100 + round));
        map.append_unique(Key("n" + std::to_string(round)), Value::integer(round));
        order.push_back("n" + std::to_string(round));
    }
}

}  // namespace
}  // namespace lorvex
