/*
 * Answers the requirement probes from the machine, mostly by passing calls on to the core's probe
 * functions. It also holds the pure helpers the report uses: naming and judging an os-release
 * system, uniting screen rectangles into one desktop size, and choosing the ping host from the
 * environment.
 */
#include "Programs/envcheck/Probes.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

#include "Core/Utils/SystemProbes.h"
#include "Platform/System/System.h"

namespace kv::envcheck {

std::uint8_t SystemRequirementProbes::WinVersionCode() { return DetectWinVersion(); }

std::string SystemRequirementProbes::ServicePack() { return GetServicePackVersion(); }

std::int64_t SystemRequirementProbes::RamMegabytes() { return GetRAMSize(); }

QSize SystemRequirementProbes::DesktopSize() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    return VirtualDesktopSize(screens);
}

bool SystemRequirementProbes::Ping(const std::string& host) { return PingHost(host); }

std::optional<RunningSystem> SystemRequirementProbes::SystemWithoutVersionRecord() {
    // A version record means the Windows report, so os-release is not even read.
    if (sys::ReadOsVersion()) return std::nullopt;
    const std::optional<sys::OsRelease> release = sys::ReadOsRelease();
    if (!release) return std::nullopt;
    return DescribeRunningSystem(*release);
}

RunningSystem DescribeRunningSystem(const sys::OsRelease& release) {
    RunningSystem running;
    for (const char c : release.prettyName) {
        // Stops at kMaxSystemNameLength characters; bytes outside printable ASCII become '?'.
        if (running.name.size() == kMaxSystemNameLength) break;
        running.name += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    // VERSION_ID of a Debian release is its major number ("12"); testing and unstable have none.
    int major = 0;
    const std::string& version = release.versionId;
    std::size_t digits = 0;
    // At most four leading digits count: "12" gives 12 and "12.5" also gives 12, while "" gives no
    // digits and therefore no support.
    while (digits < version.size() && digits < 4 && version[digits] >= '0' && version[digits] <= '9')
        major = major * 10 + (version[digits++] - '0');
    running.supported = release.id == "debian" && digits > 0 && major >= 12;
    return running;
}

QSize VirtualDesktopSize(const QList<QRect>& screens) {
    QRect desktop;
    for (const QRect& screen : screens) {
        // Uniting the empty start rectangle with the first screen gives that screen, so two
        // 1920x1080 screens side by side give 3840x1080; no screens give 0x0.
        desktop = desktop.united(screen);
    }
    return desktop.size();
}

std::string PingHostName() {
    const char* configured = std::getenv("KESTROVIA_ENVCHECK_PING_HOST");
    // An empty variable counts as unset.
    return configured != nullptr && *configured != '\0' ? configured : kDefaultPingHost;
}

}  // namespace kv::envcheck
