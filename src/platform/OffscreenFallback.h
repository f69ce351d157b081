#pragma once

#include <QByteArray>
#include <QString>

/// The Qt platform of a program that draws without needing a screen (the command-line modes and
/// the web worker): the display the environment names when it opens, else off screen. Qt tries
/// each platform of a list in turn, so a display that cannot be opened (a stale one over ssh)
/// falls back instead of ending the program with Qt's abort.
namespace OffscreenFallback {

/// The list QT_QPA_PLATFORM is given: the platform the environment chose, or the display
/// servers it names, then "offscreen". `platform`, `wayland`, `x11` and `sessionType` are the
/// values of QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY and XDG_SESSION_TYPE.
[[nodiscard]] QString platformList(const QString& platform, const QString& wayland,
                                   const QString& x11, const QString& sessionType);

/// Held while the graphical application object is made: QT_QPA_PLATFORM is platformList() of
/// the process's environment meanwhile, Qt's warnings about a platform that could not start are
/// held back, and when none starts, not even off screen, the program ends with one French line
/// and status 2 instead of Qt's abort. started() takes the platform that started: drawing off
/// screen in place of a named display says so in one French line (the held warnings are
/// dropped) and the programs started from then on go off screen at once; otherwise
/// QT_QPA_PLATFORM is given back its value, for the programs the process starts.
class StartGuard {
public:
    StartGuard();
    ~StartGuard();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;

    /// `platformName` is QGuiApplication::platformName() once the object exists.
    void started(const QString& platformName);

private:
    QByteArray m_platform;
    bool m_platformSet = false;
};

} // namespace OffscreenFallback
