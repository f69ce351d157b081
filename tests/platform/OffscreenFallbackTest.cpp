#include "platform/OffscreenFallback.h"

#include <gtest/gtest.h>

namespace {

// The platforms Qt tries in turn for a program that can draw without a screen: what the
// environment chose or names, always ending off screen.
TEST(OffscreenFallbackTest, TheNamedPlatformsComeFirstAndOffscreenLast) {
    const struct {
        const char* name;
        const char* platform;
        const char* wayland;
        const char* x11;
        const char* session;
        const char* list;
    } cases[] = {
        {"nothing named", "", "", "", "", "offscreen"},
        {"X11", "", "", ":987", "", "xcb;offscreen"},
        {"Wayland alone", "", "wayland-0", "", "", "wayland;offscreen"},
        {"Wayland session", "", "wayland-0", ":0", "wayland", "wayland;xcb;offscreen"},
        {"X11 session beside Wayland", "", "wayland-0", ":0", "x11", "xcb;wayland;offscreen"},
        {"chosen platform", "xcb", "", ":0", "", "xcb;offscreen"},
        {"chosen list", "wayland;xcb", "", ":0", "", "wayland;xcb;offscreen"},
        {"already off screen", "offscreen", "", ":0", "", "offscreen"},
        {"unknown platform", "nowhere", "", "", "", "nowhere;offscreen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OffscreenFallback::platformList(c.platform, c.wayland, c.x11, c.session),
                  QString::fromLatin1(c.list))
            << c.name;
}

} // namespace
