#include "Programs/envcheck/Probes.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

#include "Core/Utils/SystemProbes.h"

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

QSize VirtualDesktopSize(const QList<QRect>& screens) {
    QRect desktop;
    for (const QRect& screen : screens) {
        desktop = desktop.united(screen);
    }
    return desktop.size();
}

std::string PingHostName() {
    const char* configured = std::getenv("KESTROVIA_ENVCHECK_PING_HOST");
    return configured != nullptr && *configured != '\0' ? configured : kDefaultPingHost;
}

}  // namespace kv::envcheck
