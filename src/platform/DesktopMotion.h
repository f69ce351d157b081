#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

/// Whether the desktop asks for less motion: GNOME's "enable-animations" turned off, or KDE's
/// animation speed set to instant. Qt 6.4 reports neither through its public API, so both are
/// read from the desktop's settings portal on the session bus, and followed as they change.
/// Until the portal answers, and without one, motion stays on. Main thread.
class DesktopMotion : public QObject {
    Q_OBJECT

public:
    static DesktopMotion& shared();

    [[nodiscard]] bool reduceMotion() const { return m_reduce; }

signals:
    void reduceMotionChanged();

private:
    DesktopMotion();
    void ask(const QString& nameSpace, const QString& key);
    void take(const QString& nameSpace, const QString& key, const QVariant& value);

private slots:
    // SettingChanged(namespace, key, value) from the portal.
    void settingChanged(const QDBusMessage& message);

private:
    bool m_gnomeReduces = false;
    bool m_kdeReduces = false;
    bool m_reduce = false;
};
