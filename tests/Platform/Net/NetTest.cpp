#include "Platform/Net/Net.h"

#include <gtest/gtest.h>

#include "tests/fixtures/IcmpAccess.h"

namespace {

using kv::net::Ping;
using kv::net::PingOptions;

// The tests that reach the socket layer need the right to open an ICMP socket.
class PingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = kv::testing::WhyNoIcmpSocket(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(PingTest, LoopbackAddressAnswers) { EXPECT_EQ(Ping("127.0.0.1"), 1); }

TEST_F(PingTest, LoopbackNameIsResolved) { EXPECT_EQ(Ping("localhost"), 1); }

// A name that does not resolve gives 0 before any socket is opened: no privilege needed.
TEST(Ping, UnresolvableNameGivesNoReply) {
    EXPECT_EQ(Ping("no-such-host.invalid"), 0);
    EXPECT_EQ(Ping(""), 0);
}

TEST_F(PingTest, SilentHostTimesOutWithoutReply) {
    // 198.51.100.0/24 is reserved for documentation: nothing on the Internet answers it.
    PingOptions options;
    options.timeoutMs = 300;
    EXPECT_EQ(Ping("198.51.100.1", options), 0);
}

TEST_F(PingTest, SocketLayerErrorsPropagate) {
    // A time-to-live outside 1..255 is refused by the socket layer itself.
    PingOptions options;
    options.ttl = 256;
    EXPECT_THROW(Ping("127.0.0.1", options), kv::net::NetError);
}

}  // namespace
