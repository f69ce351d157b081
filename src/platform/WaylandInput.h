#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

/// What a Wayland compositor offers for the keyboard, asked before the application object is
/// made. Qt's Wayland platform reaches the compositor's text input through its first seat: a
/// compositor with a text-input manager but no seat (headless, remote, kiosk) ends the program
/// at the first text field. There the window takes its keys through Qt's own compose input
/// method instead.
namespace WaylandInput {

struct Offer {
    bool seat = false;      // a wl_seat
    bool textInput = false; // a text-input manager Qt's Wayland platform uses
};

/// The globals the compositor behind `display` (a WAYLAND_DISPLAY value: a name under
/// `runtimeDir`, or an absolute path) offers, read with one registry round trip; nothing when it
/// cannot be reached or does not answer within `limit`.
[[nodiscard]] std::optional<Offer> probe(const QString& display, const QString& runtimeDir,
                                         std::chrono::milliseconds limit);

/// The input method to set in QT_IM_MODULE for `offer`, or nothing to leave Qt's own choice.
[[nodiscard]] std::optional<QByteArray> fallbackFor(const Offer& offer);

/// Before the application object: when the program is going to try Wayland, the user named no
/// input method and the compositor has no seat or no text-input manager, sets QT_IM_MODULE to
/// the fallback. Returns the module it set, if any.
std::optional<QByteArray> chooseBeforeStart();

} // namespace WaylandInput
