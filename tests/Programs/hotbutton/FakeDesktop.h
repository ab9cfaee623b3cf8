/*
 * Stands in for the platform desktop in hotbutton's logic tests. A map from handle to window
 * answers the lookups by class, by title and by handle, and PostMessage appends to the public
 * posted list instead of delivering anything. A test creates a FakeDesktop, makes it the
 * process-wide desktop through ScopedDesktop, and adds or removes windows between calls into the
 * form under test. Handles come from a counter that only grows, so a removed window's handle is
 * never handed out again.
 */
#pragma once
// A desktop of made-up windows for program logic tests: windows are added and removed by the
// test, and posted messages are recorded instead of sent.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/Desktop.h"

namespace kv::testing {

class FakeDesktop : public kv::desktop::IDesktop {
public:
    struct Window {
        std::string className;
        std::string title;
        kv::desktop::WindowRect rect;
    };

    // The first window gets handle 101, because the counter starts at 100 and is incremented
    // before use.
    kv::desktop::WindowHandle Add(Window window) {
        windows_[++lastHandle_] = std::move(window);
        return lastHandle_;
    }
    void Remove(kv::desktop::WindowHandle handle) { windows_.erase(handle); }

    kv::desktop::WindowHandle FindWindowByClass(const std::string& className) override {
        // The map is ordered by handle, so when several windows share a class, the one added first
        // wins.
        for (const auto& [handle, window] : windows_)
            if (window.className == className) return handle;
        return kv::desktop::kNoWindow;
    }
    kv::desktop::WindowHandle FindWindowByTitle(const std::string& title) override {
        for (const auto& [handle, window] : windows_)
            if (window.title == title) return handle;
        return kv::desktop::kNoWindow;
    }
    std::optional<kv::desktop::WindowRect> GetWindowRect(kv::desktop::WindowHandle handle) override {
        const auto found = windows_.find(handle);
        // A removed or never-added handle gives nullopt, which is how a vanished window looks to
        // the code under test.
        if (found == windows_.end()) return std::nullopt;
        return found->second.rect;
    }
    bool PostMessage(kv::desktop::WindowHandle handle, const kv::desktop::WindowMessage& message) override {
        // Posting to an absent window records nothing and reports failure.
        if (windows_.count(handle) == 0) return false;
        posted.emplace_back(handle, message);
        return true;
    }

    // Each entry is the target handle and the message, in posting order, so tests can check both
    // the count and the order.
    std::vector<std::pair<kv::desktop::WindowHandle, kv::desktop::WindowMessage>> posted;

private:
    std::map<kv::desktop::WindowHandle, Window> windows_;
    kv::desktop::WindowHandle lastHandle_ = 100;
};

// Installs the fake as the process's desktop for the lifetime of the object.
class ScopedDesktop {
public:
    // Every SetDesktop call made by the code under test now reaches this object until the
    // destructor resets it.
    explicit ScopedDesktop(kv::desktop::IDesktop& desktop) { kv::desktop::SetDesktop(&desktop); }
    // The pointer is reset to null so that no later code reaches a fake that has already been
    // destroyed. Copying is deleted because a copy would reset it a second time.
    ~ScopedDesktop() { kv::desktop::SetDesktop(nullptr); }
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;
};

}  // namespace kv::testing
