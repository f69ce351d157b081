#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/// The views' `reduceMotion`: whether the desktop asks for less motion (DesktopMotion). The
/// ambient motions (the local server's halo, a project's breathing dot) stand still while it
/// holds. One instance per QML engine, following the desktop; main thread.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    explicit Motion(QObject* parent = nullptr);

    [[nodiscard]] bool reduceMotion() const;

signals:
    void reduceMotionChanged();
};
