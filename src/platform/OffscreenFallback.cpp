/*
 * Lets a program that draws start even when no display opens, by handing Qt a list of platforms
 * that includes offscreen. StartGuard's constructor rewrites QT_QPA_PLATFORM and installs a
 * message handler; the caller then makes the application object and passes the platform that
 * started to started(), which settles the variable and the held warnings. The destructor puts the
 * former handler back. The handler is a plain function, so it shares file-level variables with the
 * guard, and two guards must not overlap.
 */
#include "platform/OffscreenFallback.h"

#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

const QString offscreen = QStringLiteral("offscreen");

QtMessageHandler handlerBefore = nullptr;
// Qt's warnings while the platform starts, printed only when the first platform started.
QStringList heldWarnings;

QString environmentValue(const char* name) {
    return qEnvironmentVariable(name);
}

// An outside value on one line.
QString oneLine(QString text) {
    // Each such character becomes one space, so a value holding a line break cannot split the
    // message in two.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

// What could not be drawn on, named as the user named it.
QString whatFailed(const QString& firstPlatform) {
    QString display = environmentValue("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = environmentValue("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("la plateforme Qt ") + oneLine(firstPlatform) +
               QStringLiteral(" ne demarre pas");
    return QStringLiteral("l'affichage ") + oneLine(display) + QStringLiteral(" ne s'ouvre pas");
}

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

void holdPlatformWarnings(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    // Qt aborts once the handler returns from a fatal message, so the process has to end in here.
    // _Exit runs no static destructors or atexit handlers, which suits a half-built application
    // object.
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        printLine(QStringLiteral("korvu : aucune plateforme graphique ne demarre, pas meme hors "
                                 "ecran (QT_QPA_PLATFORM=") +
                  oneLine(environmentValue("QT_QPA_PLATFORM")) + QStringLiteral(")."));
        std::_Exit(2);
    }
    const QLatin1String category(context.category ? context.category : "");
    if (category.startsWith(QLatin1String("qt.qpa"))) {
        // Formatted at once, because the context's pointers need not outlive this call.
        heldWarnings.append(qFormatLogMessage(type, context, message));
        return;
    }
    if (handlerBefore) {
        handlerBefore(type, context, message);
    } else {
        printLine(qFormatLogMessage(type, context, message));
    }
}

} // namespace

QString OffscreenFallback::platformList(const QString& platform, const QString& wayland,
                                        const QString& x11, const QString& sessionType) {
    QStringList platforms;
    if (!platform.isEmpty()) {
        platforms = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    } else {
        // As Qt chooses by itself: Wayland first in a Wayland session or where it is the only
        // display named, else X11.
        const bool waylandFirst =
            !wayland.isEmpty() && (sessionType == QLatin1String("wayland") || x11.isEmpty());
        // With both displays named, session type "wayland" gives "wayland;xcb;offscreen" and any
        // other gives "xcb;wayland;offscreen".
        if (waylandFirst) platforms.append(QStringLiteral("wayland"));
        if (!x11.isEmpty()) platforms.append(QStringLiteral("xcb"));
        if (!wayland.isEmpty() && !waylandFirst) platforms.append(QStringLiteral("wayland"));
    }
    // With no platform or display named the list is "offscreen" alone, so it is never empty; one
    // that already names offscreen keeps its order.
    if (!platforms.contains(offscreen)) platforms.append(offscreen);
    return platforms.join(QLatin1Char(';'));
}

// The old value is saved before the body overwrites it, with a separate flag because qgetenv
// returns the same empty array for an unset variable and an empty one.
OffscreenFallback::StartGuard::StartGuard()
    : m_platform(qgetenv("QT_QPA_PLATFORM"))
    , m_platformSet(qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    const QString list =
        platformList(environmentValue("QT_QPA_PLATFORM"), environmentValue("WAYLAND_DISPLAY"),
                     environmentValue("DISPLAY"), environmentValue("XDG_SESSION_TYPE"));
    qputenv("QT_QPA_PLATFORM", list.toUtf8());
    heldWarnings.clear();
    handlerBefore = qInstallMessageHandler(holdPlatformWarnings);
}

// Restores the handler only: the variable keeps the list unless started() was called.
OffscreenFallback::StartGuard::~StartGuard() {
    qInstallMessageHandler(handlerBefore);
    handlerBefore = nullptr;
}

void OffscreenFallback::StartGuard::started(const QString& platformName) {
    const QStringList tried =
        environmentValue("QT_QPA_PLATFORM").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The variable still holds the list here. "xcb;offscreen" ending on offscreen is a fallback;
    // offscreen named first was asked for, and "wayland;xcb;offscreen" ending on xcb still found a
    // display, so both take the other branch.
    const bool fellBack =
        platformName == offscreen && !tried.isEmpty() && tried.first() != offscreen;
    if (fellBack) {
        printLine(QStringLiteral("korvu : ") + whatFailed(tried.first()) +
                  QStringLiteral(", le rendu se fait hors ecran."));
        // The web worker and any other program started later need not try it again.
        qputenv("QT_QPA_PLATFORM", offscreen.toUtf8());
    } else {
        for (const QString& warning : std::as_const(heldWarnings))
            printLine(warning);
        // A list means nothing to an older Qt that a command of the user's may start.
        if (m_platformSet) {
            qputenv("QT_QPA_PLATFORM", m_platform);
        } else {
            qunsetenv("QT_QPA_PLATFORM");
        }
    }
    heldWarnings.clear();
}
