#include "engine/ScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryFile>

ScreenCapture ScreenCapture::take() {
    // A program without a graphical application (a command-line mode) has no screen.
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (!screen) return {QStringLiteral("aucun ecran disponible"), {}};

    // A fresh file readable by this user only, removed when it goes out of scope.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("korvu_shot_XXXXXX.png")));
    if (!file.open()) return {file.errorString(), {}};
    const QPixmap shot = screen->grabWindow(0);
    if (!shot.isNull()) shot.save(&file, "PNG");
    file.close();

    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly)) return {};
    return {std::nullopt, written.readAll()};
}
