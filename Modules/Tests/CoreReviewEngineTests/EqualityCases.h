// A table row that compares two values of any type: equality both ways and, for equal values, equal
// hashes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace quorvex::enginetest {

struct EqualityCase {
  std::string name;
  bool equal;
  std::function<void(bool equal)> check;
};

inline void PrintTo(const EqualityCase& c, std::ostream* out) { *out << c.name; }

template <typename T>
EqualityCase equalityCase(std::string name, bool equal, T a, T b) {
  return EqualityCase{std::move(name), equal, [a = std::move(a), b = std::move(b)](bool expectEqual) {
                        EXPECT_EQ(a == b, expectEqual);
                        EXPECT_EQ(b == a, expectEqual);
                        EXPECT_TRUE(a == a);
                        if (expectEqual) {
                          EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b));
                        }
                      }};
}

inline std::string equalityCaseName(const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.name; }

}  // namespace quorvex::enginetest
