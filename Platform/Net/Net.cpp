/*
 * Sends one ICMP echo request to a host and reports whether a matching reply arrived in time. Ping
 * first calls Resolve, which runs getaddrinfo on a detached thread that shares a heap-held Answer
 * with the waiting caller. It then opens a socket through OpenIcmpSocket, builds and checksums the
 * request, and polls until a deadline. IsOurReply filters incoming packets by type and sequence,
 * and also by identifier on a raw socket. Sequence numbers come from one process-wide atomic
 * counter, so concurrent pings do not claim each other's replies.
 */
#include "Platform/Net/Net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::net {

namespace {

// Sole owner of a descriptor, closed on destruction; with copying deleted and no move,
// OpenIcmpSocket can return it by value only through guaranteed copy elision.
class Socket {
public:
    Socket(int fd, bool raw) : fd_(fd), raw_(raw) {}
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }
    bool IsRaw() const { return raw_; }

private:
    int fd_;
    // Tells IsOurReply to skip the IP header and to compare the identifier.
    bool raw_;
};

[[noreturn]] void Fail(const std::string& what, int error) {
    throw NetError("ICMP echo: " + what + ": " + std::strerror(error));
}

// Errors that mean "this host cannot be reached" rather than a fault of the socket layer.
bool IsUnreachable(int error) {
    switch (error) {
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case ECONNREFUSED:
        case EADDRNOTAVAIL:
            return true;
        default:
            return false;
    }
}

// The host's address, or nothing when it cannot be resolved within the time-out. getaddrinfo
// has no time limit of its own (a silent name server holds it for many seconds per try), so it
// runs on a thread of its own; a late answer is dropped when that thread ends.
std::optional<sockaddr_in> Resolve(const std::string& host, int timeoutMs) {
    if (host.empty()) return std::nullopt;
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<sockaddr_in> address;
    };
    // Shared ownership keeps Answer alive for the detached thread after Resolve has returned on
    // time-out.
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, host] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            // Asks for IPv4 results only; only the first result's address is copied out.
            hints.ai_socktype = SOCK_RAW;
            hints.ai_protocol = IPPROTO_ICMP;
            addrinfo* found = nullptr;
            std::optional<sockaddr_in> address;
            if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
                sockaddr_in resolved{};
                std::memcpy(&resolved, found->ai_addr, sizeof resolved);
                address = resolved;
            }
            if (found != nullptr) freeaddrinfo(found);
            std::lock_guard lock(answer->mutex);
            answer->address = address;
            answer->finished = true;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw NetError(std::string("ICMP echo: cannot start the name look-up: ") + e.what());
    }
    std::unique_lock lock(answer->mutex);
    // A negative time-out becomes zero, an immediate check; the predicate covers an answer posted
    // before the wait began and spurious wake-ups.
    if (!answer->done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return answer->finished; }))
        return std::nullopt;
    return answer->address;
}

Socket OpenIcmpSocket() {
    // The unprivileged datagram kind is tried first; errno is saved before the raw attempt
    // overwrites it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) return Socket(fd, false);
    int datagramError = errno;
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) return Socket(fd, true);
    int rawError = errno;
    throw NetError(std::string("ICMP echo: no ICMP socket can be opened (datagram: ") + std::strerror(datagramError) +
                   ", raw: " + std::strerror(rawError) + ")");
}

// One's-complement sum of big-endian 16-bit words, with an odd last byte padded by a zero low
// byte. For words 0x0800 and 0x0001 the sum is 0x0801 and the result is 0xF7FE. htons puts it in
// network order so it can be copied straight into the packet.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<std::uint16_t>(~sum));
}

std::uint16_t NextSequence() {
    static std::atomic<std::uint16_t> sequence{0};
    // Wraps from 65535 to 0.
    return ++sequence;
}

// The echo reply inside a received packet (a raw socket delivers the IP header too, and every
// ICMP packet of the machine, including our own request on loopback).
bool IsOurReply(const std::uint8_t* packet, std::size_t size, bool raw, std::uint16_t id, std::uint16_t sequence) {
    if (raw) {
        if (size < sizeof(iphdr)) return false;
        // The low nibble counts 32-bit words: 5 gives 20 bytes.
        std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (headerLength < sizeof(iphdr) || size < headerLength) return false;
        packet += headerLength;
        size -= headerLength;
    }
    if (size < sizeof(icmphdr)) return false;
    icmphdr reply;
    std::memcpy(&reply, packet, sizeof reply);
    if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != sequence) return false;
    // A datagram socket's identifier is chosen by the kernel, which delivers only our replies.
    return !raw || ntohs(reply.un.echo.id) == id;
}

}  // namespace

int Ping(const std::string& host, const PingOptions& options) {
    std::optional<sockaddr_in> address = Resolve(host, options.timeoutMs);
    if (!address) return 0;

    Socket sock = OpenIcmpSocket();
    int ttl = options.ttl;
    if (setsockopt(sock.Fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) Fail("cannot set the time-to-live", errno);

    // Truncated to 16 bits; only a raw socket's replies are matched on it.
    const std::uint16_t id = static_cast<std::uint16_t>(getpid());
    const std::uint16_t sequence = NextSequence();
    // A negative payload size leaves the bare 8-byte header; the default 56 gives 64 bytes.
    std::vector<std::uint8_t> request(sizeof(icmphdr) + static_cast<std::size_t>(std::max(options.payloadSize, 0)));
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.code = 0;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request.data(), &header, sizeof header);
    // Payload byte i holds i modulo 256.
    for (std::size_t i = sizeof header; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
    // Computed while the checksum field is still zero from header{}, then written in place.
    std::uint16_t sum = Checksum(request.data(), request.size());
    std::memcpy(request.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);

    ssize_t sent;
    do {
        sent = sendto(sock.Fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&*address),
                      sizeof *address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (IsUnreachable(errno)) return 0;
        Fail("cannot send the echo request", errno);
    }

    using Clock = std::chrono::steady_clock;
    // Counted from after the send, so resolution and waiting together can take up to about twice
    // timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Recomputed on each pass, so interruptions and foreign packets never extend the wait;
        // under one millisecond left counts as none.
        if (left <= 0) return 0;
        pollfd waitFor{sock.Fd(), POLLIN, 0};
        int ready = poll(&waitFor, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            Fail("cannot wait for the echo reply", errno);
        }
        if (ready == 0) return 0;
        ssize_t got = recv(sock.Fd(), buffer.data(), buffer.size(), 0);
        if (got < 0) {
            // EAGAIN means the readiness poll reported did not lead to a packet, so the loop waits
            // again.
            if (errno == EINTR || errno == EAGAIN) continue;
            if (IsUnreachable(errno)) return 0;
            Fail("cannot receive the echo reply", errno);
        }
        // Any other packet, such as another process's reply or our own request seen on loopback,
        // sends the loop back to waiting.
        if (IsOurReply(buffer.data(), static_cast<std::size_t>(got), sock.IsRaw(), id, sequence)) return 1;
    }
}

}  // namespace kv::net
