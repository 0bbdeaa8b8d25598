// Asserting that a Result or Status holds a value, with the error's text in
// the failure message when it does not:
//   ASSERT_OK(LoadSession(path));
//   auto s = LoadSession(path);
//   ASSERT_OK(s) << "while resuming";
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <optional>

#include "base/error.h"

namespace qm::test {

template <class T, class E>
::testing::AssertionResult IsOk(const std::expected<T, E>& r) {
  if (r) return ::testing::AssertionSuccess();
  if constexpr (requires { r.error().text(); }) {
    return ::testing::AssertionFailure() << "error: " << r.error().text();
  } else {
    return ::testing::AssertionFailure() << "error: " << ::testing::PrintToString(r.error());
  }
}

// An optional has no error to print; it only says it is empty.
template <class T>
::testing::AssertionResult IsOk(const std::optional<T>& o) {
  if (o) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "empty";
}

}  // namespace qm::test

#define ASSERT_OK(...) ASSERT_TRUE(::qm::test::IsOk(__VA_ARGS__))
#define EXPECT_OK(...) EXPECT_TRUE(::qm::test::IsOk(__VA_ARGS__))
