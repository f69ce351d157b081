#include "app/DisplayCheck.h"

#include <cstdio>

std::optional<QString> DisplayCheck::missingDisplayMessage(const QProcessEnvironment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment.value(QString::fromLatin1(name)).isEmpty()) return std::nullopt;
    }
    return QStringLiteral(
        "korvu: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start Korvu from a desktop session (X11 or Wayland), as your own user.\n"
        "Without a screen, run it under a virtual display: xvfb-run ./scripts/run.sh\n");
}

bool DisplayCheck::displayAvailable() {
    const auto message = missingDisplayMessage(QProcessEnvironment::systemEnvironment());
    if (!message) return true;
    std::fputs(message->toLocal8Bit().constData(), stderr);
    return false;
}
