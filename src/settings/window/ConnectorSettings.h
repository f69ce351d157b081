#pragma once

#include "settings/window/SettingsLinks.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class MCPRegistry;
class RituelGitHub;

/// The Connecteurs tab: the GitHub row (a code waiting to be typed, connected with the
/// account's login, or not connected), the OAuth client identifier written on Return, and the
/// folder of `mcp.json`, which it creates when missing. Follows the shared GitHub sign-in; the
/// token's presence in the Secret Service is read when the tab is shown and when the sign-in
/// changes, not at each drawing. Owned by the settings window; main thread.
class ConnectorSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(bool attente READ attente NOTIFY changed)
    Q_PROPERTY(bool connecte READ connecte NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(QString statut READ statut NOTIFY changed)
    Q_PROPERTY(QString connecteText READ connecteText NOTIFY changed)
    Q_PROPERTY(QString githubHelp READ githubHelp NOTIFY changed)
    Q_PROPERTY(QString clientIDField READ clientIDField WRITE setClientIDField NOTIFY changed)
    Q_PROPERTY(QString clientIDHelp READ clientIDHelp CONSTANT)
    // Why the last identifier given was not stored; empty when it was.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY changed)
    Q_PROPERTY(QString mcpHelp READ mcpHelp NOTIFY changed)

public:
    ConnectorSettings(RituelGitHub& rituel, MCPRegistry& registry, SettingsLinks links,
                      QObject* parent = nullptr);

    /// A new window: no login known yet, an empty identifier field.
    void load();

    [[nodiscard]] bool attente() const;
    [[nodiscard]] bool connecte() const { return !attente() && m_tokenStored; }
    [[nodiscard]] QString userCode() const;
    /// The sign-in's last status or failure; empty for none.
    [[nodiscard]] QString statut() const;
    /// "Connecte — <login>" or "Connecte".
    [[nodiscard]] QString connecteText() const;
    [[nodiscard]] QString githubHelp() const;
    [[nodiscard]] QString clientIDField() const { return m_clientIDField; }
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }
    void setClientIDField(const QString& text);
    [[nodiscard]] static QString clientIDHelp();
    [[nodiscard]] QString mcpPath() const;
    [[nodiscard]] QString mcpHelp() const;
    [[nodiscard]] std::optional<QString> githubLogin() const { return m_githubLogin; }

    /// Each time the tab is shown: the stored identifier, then the login of a stored token.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void connecter();
    Q_INVOKABLE void annuler();
    Q_INVOKABLE void deconnecter();
    /// Return in the identifier field: stored exactly as typed, the empty text included.
    Q_INVOKABLE void submitClientID();
    Q_INVOKABLE void ouvrirMcp();

signals:
    void changed();

private:
    QCoro::Task<> lookUpLogin(QString token);
    void readToken();

    RituelGitHub& m_rituel;
    MCPRegistry& m_registry;
    SettingsLinks m_links;
    bool m_tokenStored = false;
    std::optional<QString> m_githubLogin;
    QString m_clientIDField;
    QString m_saveFailure;
};
