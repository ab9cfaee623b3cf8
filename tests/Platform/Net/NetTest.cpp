#include "Platform/Net/Net.h"

#include <gtest/gtest.h>

namespace {

using kv::net::Ping;
using kv::net::PingOptions;

TEST(Ping, LoopbackAddressAnswers) { EXPECT_EQ(Ping("127.0.0.1"), 1); }

TEST(Ping, LoopbackNameIsResolved) { EXPECT_EQ(Ping("localhost"), 1); }

TEST(Ping, UnresolvableNameGivesNoReply) {
    EXPECT_EQ(Ping("no-such-host.invalid"), 0);
    EXPECT_EQ(Ping(""), 0);
}

TEST(Ping, SilentHostTimesOutWithoutReply) {
    // 198.51.100.0/24 is reserved for documentation: nothing on the Internet answers it.
    PingOptions options;
    options.timeoutMs = 300;
    EXPECT_EQ(Ping("198.51.100.1", options), 0);
}

TEST(Ping, SocketLayerErrorsPropagate) {
    // A time-to-live outside 1..255 is refused by the socket layer itself.
    PingOptions options;
    options.ttl = 256;
    EXPECT_THROW(Ping("127.0.0.1", options), kv::net::NetError);
}

}  // namespace
