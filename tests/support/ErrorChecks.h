#pragma once
// Checks of the errors the library raises, by number.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/KeloError.h"

namespace kelo::test {

// The number of the KeloError that `action` raises; 0 when it raises none.
inline int32_t ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KeloError& e) {
        return e.Number();
    }
    return 0;
}

// Runs `action`, which must raise error `number`; returns the description
// (empty when nothing was raised).
template <class Action>
std::string RaisedDescription(int32_t number, Action&& action) {
    try {
        action();
    } catch (const KeloError& e) {
        EXPECT_EQ(e.Number(), number) << e.what();
        return e.Description();
    }
    ADD_FAILURE() << "no error raised, expected " << number;
    return {};
}

// Runs `action`, expecting it to raise error `number`.
template <class Action>
void ExpectError(int32_t number, Action&& action) {
    RaisedDescription(number, std::forward<Action>(action));
}

}  // namespace kelo::test
