/*
 * Explains a missing or unusable display in two stages. Before the application object exists, the
 * environment alone is examined; while it is being made, PlatformStartGuard routes Qt's messages
 * through a handler that recognises a failed platform start. Both paths end with the same advice
 * from withTheFix().
 */
#include "app/DisplayCheck.h"

#include <cstdio>
#include <cstdlib>

namespace {

QString withTheFix(const QString& firstLine) {
    return firstLine +
           QStringLiteral(
               "\nStart Korvu from a desktop session (X11 or Wayland), as your own user.\n"
               "Without a screen, run it under a virtual display: xvfb-run ./scripts/run.sh\n");
}

// A message handler is a plain function without state, so the previous one is kept here. There is
// a single slot: two guards must not be alive at once.
QtMessageHandler handlerBeforeStart = nullptr;

// Qt ends the program with abort() when its platform cannot start, after a message that
// suggests reinstalling; this says what is really missing and ends with a plain failure.
void explainPlatformFailure(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    // Both conditions matter: other fatal messages, and milder ones about the plugin, go on to the
    // earlier handler.
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        const QString text =
            DisplayCheck::platformFailureMessage(QProcessEnvironment::systemEnvironment());
        std::fputs(text.toLocal8Bit().constData(), stderr);
        // Leaves at once, without destructors or atexit handlers, before Qt reaches its abort().
        std::_Exit(1);
    }
    if (handlerBeforeStart) handlerBeforeStart(type, context, message);
}

} // namespace

std::optional<QString> DisplayCheck::missingDisplayMessage(const QProcessEnvironment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        // An unset variable and one set to an empty string both read as empty, so neither counts
        // as a display.
        if (!environment.value(QString::fromLatin1(name)).isEmpty()) return std::nullopt;
    }
    return withTheFix(QStringLiteral(
        "korvu: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)."));
}

QString DisplayCheck::platformFailureMessage(const QProcessEnvironment& environment) {
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    QString cause;
    // A named platform is blamed first; otherwise Wayland comes before X11: with
    // WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0, the message names "wayland-0".
    if (!platform.isEmpty()) {
        cause = QStringLiteral("the Qt platform \"%1\" could not start").arg(platform);
    } else {
        QString display = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.isEmpty()) display = environment.value(QStringLiteral("DISPLAY"));
        cause = QStringLiteral("the display \"%1\" could not be opened").arg(display);
    }
    return withTheFix(QStringLiteral("korvu: no display to open a window on (%1).").arg(cause));
}

bool DisplayCheck::displayAvailable() {
    const auto message = missingDisplayMessage(QProcessEnvironment::systemEnvironment());
    if (!message) return true;
    std::fputs(message->toLocal8Bit().constData(), stderr);
    return false;
}

DisplayCheck::PlatformStartGuard::PlatformStartGuard() {
    handlerBeforeStart = qInstallMessageHandler(explainPlatformFailure);
}

DisplayCheck::PlatformStartGuard::~PlatformStartGuard() {
    // Reinstalled before the slot is cleared; the other way round, the earlier handler would be
    // lost.
    qInstallMessageHandler(handlerBeforeStart);
    handlerBeforeStart = nullptr;
}
