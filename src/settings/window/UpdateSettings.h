#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class UpdateSource;

/// The Mise a jour tab: the installed version with the one control that fits the update
/// manager's state, the report of the last check, and how updates work. When it comes on
/// screen before any check has reported, it starts one. Without a manager it shows the
/// version row alone. Owned by the settings window; main thread.
class UpdateSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    // "inactif", "verification", "disponible", "telechargement", "pret" or "echec".
    Q_PROPERTY(QString etat READ etat NOTIFY changed)
    Q_PROPERTY(QString installLabel READ installLabel NOTIFY changed)
    Q_PROPERTY(double progression READ progression NOTIFY changed)
    Q_PROPERTY(bool hasStatut READ hasStatut NOTIFY changed)
    Q_PROPERTY(QString statutVerif READ statutVerif NOTIFY changed)
    // Why the last check or install failed, while "echec"; else empty.
    Q_PROPERTY(QString messageEchec READ messageEchec NOTIFY changed)
    Q_PROPERTY(QString versionHelp READ versionHelp CONSTANT)
    Q_PROPERTY(QString howHelp READ howHelp CONSTANT)

public:
    /// The host of the built-in update feed, quoted in the help texts.
    static inline const QString feedHost = QStringLiteral("korvu.app");

    explicit UpdateSettings(UpdateSource* source, QObject* parent = nullptr);

    [[nodiscard]] QString versionTitle() const;
    [[nodiscard]] QString etat() const;
    /// "Installer 1.5.0".
    [[nodiscard]] QString installLabel() const;
    [[nodiscard]] double progression() const;
    [[nodiscard]] bool hasStatut() const;
    [[nodiscard]] QString statutVerif() const;
    [[nodiscard]] QString messageEchec() const;
    [[nodiscard]] static QString versionHelp();
    [[nodiscard]] static QString howHelp();

    /// The page came on screen: a check when none has reported yet.
    Q_INVOKABLE void appear();
    /// "Vérifier" and "Réessayer".
    Q_INVOKABLE void verifier();
    Q_INVOKABLE void installer();

signals:
    void changed();

private:
    UpdateSource* m_source;
};
