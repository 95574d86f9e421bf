#include "core/text_groups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex {
namespace {

// Keys that share long prefixes, differ only in length or hold a NUL, met
// in growing tables where probes run long: each key finds its own group
// again, and groups keep the order their keys were first met.
TEST(TextGroups, EachKeyFindsItsOwnGroupThroughGrowth) {
    std::vector<std::string> keys{"", std::string(1, '\0'), std::string(2, '\0')};
    for (int i = 0; i < 5000; ++i) {
        keys.push_back("key-" + std::to_string(i));
        keys.push_back(std::string(40, 'p') + std::to_string(i));
    }
    TextGroups<std::vector<int>> groups;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [group, fresh] = groups.met(keys[i]);
        ASSERT_TRUE(fresh) << i;
        group->push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string again = keys[i];
        auto [group, fresh] = groups.met(again);
        EXPECT_FALSE(fresh) << i;
        group->push_back(static_cast<int>(i));
        EXPECT_EQ(groups.find(keys[i]), group);
        groups.at(keys[i]).push_back(-1);
    }
    EXPECT_EQ(groups.size(), keys.size());
    EXPECT_EQ(groups.find("key-5000"), nullptr);
    EXPECT_EQ(groups.find(std::string(3, '\0')), nullptr);
    Value object = groups.to_object([](std::vector<int> group) {
        return Value::integer(group.size() == 3 && group[0] == group[1] && group[2] == -1 ? group[0]
                                                                                         : -2);
    });
    const ObjectMap& map = object.as_object();
    ASSERT_EQ(map.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(std::string_view(map[i].first), keys[i]);
        EXPECT_EQ(map[i].second.text(), std::to_string(i));
    }
}

}  // namespace
}  // namespace lorvex
