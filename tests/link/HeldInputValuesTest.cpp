/*
 * Checks a holder of input messages that keeps one message per object, the latest, and hands them
 * to a handler in the order the objects came. Each test holds messages under their object id, then
 * releases them and looks at what the handler was given. A release leaves the holder empty,
 * whether the handler took everything or stopped early.
 */
#include "link/HeldInputValues.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vurn {
namespace {

constexpr std::uint32_t kAxis = 0x12305300;
constexpr std::uint32_t kOther = 0x12305400;

Message inputValue(std::uint32_t objectId, std::int32_t value) {
    // The built bytes start with a header; a Message carries its type separately, so only what
    // follows kHeaderSize becomes the payload.
    const Bytes wire = buildInputValue(objectId, value);
    return Message{MsgInputValue, Bytes(wire.begin() + kHeaderSize, wire.end())};
}

// (object, value) of every message handed out.
std::vector<std::pair<std::uint32_t, std::int32_t>> releaseAll(HeldInputValues& held) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    EXPECT_TRUE(held.release([&](const Message& m) {
        const auto input = parseInputValue(m);
        out.emplace_back(input->objectId, input->value);
        return true;
    }));
    return out;
}

TEST(HeldInputValues, KeepsTheLastValueOfEachObjectInTheOrderTheObjectsCame) {
    HeldInputValues held;
    EXPECT_TRUE(held.empty());
    const std::pair<std::uint32_t, std::int32_t> arrivals[] = {
        {kAxis, 1}, {kOther, -7}, {kAxis, 2}, {kAxis, -3}, {kOther, 8}};
    for (const auto& [id, value] : arrivals) {
        Message m = inputValue(id, value);
        held.hold(id, m);
    }
    EXPECT_FALSE(held.empty());
    // Five arrivals shrink to two: 1 and 2 give way to -3, and -7 to 8.
    EXPECT_EQ(releaseAll(held), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{kAxis, -3}, {kOther, 8}}));
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(releaseAll(held).empty());
}

TEST(HeldInputValues, ReleaseStopsWhenTheHandlerSaysSoAndForgetsTheRest) {
    HeldInputValues held;
    for (const std::uint32_t id : {kAxis, kOther}) {
        Message m = inputValue(id, 5);
        held.hold(id, m);
    }
    int calls = 0;
    // The first call makes calls 1, and 1 < 1 is false, so the handler refuses at once and
    // kOther's message is dropped unseen.
    EXPECT_FALSE(held.release([&](const Message&) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(held.empty());
    // Held afresh after a release, in a new order.
    Message m = inputValue(kOther, 9);
    held.hold(kOther, m);
    EXPECT_EQ(releaseAll(held), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{kOther, 9}}));
}

}  // namespace
}  // namespace vurn
