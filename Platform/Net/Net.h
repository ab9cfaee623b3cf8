#pragma once
// One ICMP echo exchange with a host, as the suite's requirement check sends it: 56-byte
// payload, time-to-live 64, 4000 ms time-out. An unprivileged ICMP datagram socket is used
// where the system allows it (net.ipv4.ping_group_range), a raw socket otherwise.
#include <string>

#include "Platform/Errors/Errors.h"

namespace kv::net {

// The socket layer itself failed (no ICMP socket of either kind could be opened, or a send or
// receive failed for a reason other than an unreachable host).
class NetError : public kv::Error {
public:
    using kv::Error::Error;
};

struct PingOptions {
    int payloadSize = 56;
    int ttl = 64;
    int timeoutMs = 4000;
};

// Sends one echo request to the host (a name resolved through getaddrinfo, or a dotted IPv4
// address) and returns the number of echo replies received within the time-out (0 or 1).
// The name is resolved on a thread of its own, given the same time-out: a name server that
// does not answer holds the caller no longer than that. An unresolvable, unreachable or silent
// host, or one whose name is not resolved in time, gives 0; failures of the socket layer raise
// NetError.
int Ping(const std::string& host, const PingOptions& options = {});

}  // namespace kv::net
