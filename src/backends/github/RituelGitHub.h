#pragma once

#include "backends/github/Connecteurs.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

class CancellationToken;
class MCPRegistry;

/// The GitHub sign-in as the settings window follows it: one device-code flow at a time, which
/// asks for a code, opens GitHub's page in the browser, polls until the user confirms, stores
/// the token in the Secret Service, restarts the MCP servers so that the built-in "github" one
/// comes up with it, and looks up the account's login. Publishes the code to type, the last
/// status or failure text and the login. The flow belongs to the object, not to a window.
/// Main thread.
class RituelGitHub : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(QString login READ loginText NOTIFY changed)
    Q_PROPERTY(bool running READ isRunning NOTIFY changed)

public:
    using Opener = std::function<void(const QUrl&)>;

    /// A flow that restarts `registry` (the shared one when null) and opens pages with `opener`
    /// (the desktop's browser when empty).
    explicit RituelGitHub(MCPRegistry* registry = nullptr, Opener opener = {},
                          QObject* parent = nullptr);

    static RituelGitHub& shared();

    /// Starts a new flow, stopping the one under way; returns at once.
    Q_INVOKABLE void connecter();
    /// Stops the flow under way and drops its code; the last status text stays.
    Q_INVOKABLE void annuler();
    /// What the settings window sets when the account is disconnected or its login found.
    void setLogin(std::optional<QString> login);
    void setMessage(std::optional<QString> message);

    [[nodiscard]] std::optional<Connecteurs::DeviceCode> pendingCode() const {
        return m_pendingCode;
    }
    [[nodiscard]] std::optional<QString> message() const { return m_message; }
    [[nodiscard]] std::optional<QString> login() const { return m_login; }
    [[nodiscard]] QString userCode() const {
        return m_pendingCode ? m_pendingCode->userCode : QString();
    }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QString loginText() const { return m_login.value_or(QString()); }
    /// Whether a flow is under way.
    [[nodiscard]] bool isRunning() const { return !m_tache.isNull(); }

    /// The length of one second of the flow's waits and deadline (tests shorten it).
    void setSecond(std::chrono::milliseconds second) { m_second = second; }

signals:
    void changed();

private:
    QCoro::Task<> flow(QPointer<CancellationToken> token);
    QCoro::Task<> boucle(Connecteurs::DeviceCode code, QPointer<CancellationToken> token);
    QCoro::Task<> succeed(QString token);
    void endFlow(const QPointer<CancellationToken>& token);
    // Sleeps `duration`, or less when the flow is cancelled meanwhile.
    QCoro::Task<> pause(std::chrono::milliseconds duration, QPointer<CancellationToken> token);

    MCPRegistry* m_registry;
    Opener m_opener;
    std::chrono::milliseconds m_second{1000};
    std::optional<Connecteurs::DeviceCode> m_pendingCode;
    std::optional<QString> m_message;
    std::optional<QString> m_login;
    QPointer<CancellationToken> m_tache;
};
