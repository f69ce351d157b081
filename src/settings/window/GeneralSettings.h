#pragma once

#include "settings/window/SettingsLinks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The General tab: the command sandbox and long-code folding switches, the Blender location
/// and remote 3D server with the row that says whether Blender was found, and the projects
/// folder. Each change is written to the settings at once. Owned by the settings window; main
/// thread.
class GeneralSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(bool sandboxOn READ sandboxOn NOTIFY changed)
    Q_PROPERTY(bool replierCodeOn READ replierCodeOn NOTIFY changed)
    Q_PROPERTY(QString blenderPath READ blenderPath NOTIFY changed)
    Q_PROPERTY(QString blenderRemote READ blenderRemote NOTIFY changed)
    Q_PROPERTY(bool blenderDetecte READ blenderDetecte NOTIFY changed)
    Q_PROPERTY(QString blenderHelp READ blenderHelp NOTIFY changed)
    Q_PROPERTY(QString remoteHelp READ remoteHelp CONSTANT)
    // Why the last change was not stored; empty when it was.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY changed)

public:
    static inline const QString downloadPage = QStringLiteral("https://www.blender.org/download/");
    static inline const QString exempleSSH = QStringLiteral("moi@atelier.local");

    explicit GeneralSettings(SettingsLinks links, QObject* parent = nullptr);

    /// Reads every field from the settings.
    void load();

    [[nodiscard]] bool sandboxOn() const { return m_sandboxOn; }
    [[nodiscard]] bool replierCodeOn() const { return m_replierCodeOn; }
    [[nodiscard]] QString blenderPath() const { return m_blenderPath; }
    [[nodiscard]] QString blenderRemote() const { return m_blenderRemote; }
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }
    /// Whether a usable Blender is found, looked up afresh.
    [[nodiscard]] bool blenderDetecte() const;
    [[nodiscard]] QString blenderHelp() const;
    [[nodiscard]] static QString remoteHelp();

    /// Index 0 is "Actif", 1 "Coupe".
    Q_INVOKABLE void chooseSandbox(int index);
    Q_INVOKABLE void chooseReplierCode(int index);
    Q_INVOKABLE void setBlenderPath(const QString& text);
    Q_INVOKABLE void setBlenderRemote(const QString& text);
    Q_INVOKABLE void installBlender();
    Q_INVOKABLE void revealProjects();

signals:
    void changed();

private:
    template <typename T>
    void save(T& field, const T& value, const QString& key);

    SettingsLinks m_links;
    QString m_saveFailure;
    bool m_sandboxOn = true;
    bool m_replierCodeOn = true;
    QString m_blenderPath;
    QString m_blenderRemote;
};
