#pragma once
// What the requirements check asks of the machine, behind one small interface so that tests
// can stage memory, desktop size and Internet answers. The real probes are the core's.
#include <QList>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/System/OsRelease.h"

namespace kv::envcheck {

// The running system on a machine without the Windows version record: its name as shown in the
// report and whether this project supports it.
struct RunningSystem {
    std::string name;
    bool supported = false;
};

class IRequirementProbes {
public:
    virtual ~IRequirementProbes() = default;
    // DetectWinVersion's code 0..10.
    virtual std::uint8_t WinVersionCode() = 0;
    // GetServicePackVersion's text; empty when there is none.
    virtual std::string ServicePack() = 0;
    // Total physical memory in MB.
    virtual std::int64_t RamMegabytes() = 0;
    // Width and height of the whole desktop over all monitors, in pixels.
    virtual QSize DesktopSize() = 0;
    // One ICMP echo; true when answered. Failures of the ICMP layer itself raise. Runs on a thread
    // other than the window's.
    virtual bool Ping(const std::string& host) = 0;
    // The system named by os-release when the Windows version record is absent; nullopt where
    // the record is present (or nothing names the system), and the report then speaks of Windows.
    virtual std::optional<RunningSystem> SystemWithoutVersionRecord() { return std::nullopt; }
};

// The machine's own answers: the version record from the machine hive, the system's memory,
// the screens Qt knows (the QApplication must exist) and a real ping.
class SystemRequirementProbes : public IRequirementProbes {
public:
    std::uint8_t WinVersionCode() override;
    std::string ServicePack() override;
    std::int64_t RamMegabytes() override;
    QSize DesktopSize() override;
    bool Ping(const std::string& host) override;
    std::optional<RunningSystem> SystemWithoutVersionRecord() override;
};

// The report's name for the system (PRETTY_NAME, shown as plain text: printable ASCII only, at
// most kMaxSystemNameLength characters) and whether it is supported: Debian 12 or later.
inline constexpr std::size_t kMaxSystemNameLength = 80;
RunningSystem DescribeRunningSystem(const sys::OsRelease& release);

// Size of the rectangle that holds every screen (monitors side by side add their widths).
QSize VirtualDesktopSize(const QList<QRect>& screens);

// The public host the Internet check pings: KESTROVIA_ENVCHECK_PING_HOST when set and not
// empty, else kDefaultPingHost.
inline constexpr const char* kDefaultPingHost = "www.google.com";
std::string PingHostName();

}  // namespace kv::envcheck
