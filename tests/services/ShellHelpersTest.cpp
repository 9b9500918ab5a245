#include "ShellHelpers.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

TEST(ShellHelpers, NewGuidTextIsBracedUpperCaseAndFresh) {
    const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string guid = NewGuidText();
        ASSERT_EQ(guid.size(), 38u);
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}
