#pragma once

#include "models/AccountStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

/// The cloud account as the settings window shows it: the Compte tab (signed in or not, the
/// e-mail, the month's counter, the sign-out, the expiry notice) and the limits section of the
/// Utilisation tab (the two usage windows as gauges, a progress line, a retry link or a note).
/// Both share one account record, fetched from the account server when a page that needs it
/// comes on screen. "Signed in" (a session token in the Secret Service and a stored e-mail) is
/// read again when a page appears and after each change, not at each drawing. Owned by the
/// settings window; main thread.
class AccountSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool counterDanger READ counterDanger NOTIFY changed)
    Q_PROPERTY(QString counterHelp READ counterHelp NOTIFY changed)
    Q_PROPERTY(QString accountMessage READ accountMessage NOTIFY changed)
    Q_PROPERTY(bool showConnexion READ showConnexion WRITE setShowConnexion NOTIFY changed)
    Q_PROPERTY(bool limiteVerifEchec READ limiteVerifEchec NOTIFY changed)
    // "gauges", "retry", "progress" or "note": what the limits section shows.
    Q_PROPERTY(QString limitsState READ limitsState NOTIFY changed)
    Q_PROPERTY(QVariantMap gauge4h READ gauge4h NOTIFY changed)
    Q_PROPERTY(QVariantMap gauge5j READ gauge5j NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    explicit AccountSettings(Clock now = {}, QObject* parent = nullptr);

    /// A new window: no record, no notice, signed-in state read afresh.
    void load();

    [[nodiscard]] bool signedIn() const { return m_signedIn; }
    [[nodiscard]] bool hasInfo() const { return m_info.has_value(); }
    [[nodiscard]] const std::optional<AccountStore::Info>& accountInfo() const { return m_info; }
    [[nodiscard]] QString email() const;
    /// "1200/5000".
    [[nodiscard]] QString counterText() const;
    /// The month's allowance is used up.
    [[nodiscard]] bool counterDanger() const;
    [[nodiscard]] QString counterHelp() const;
    [[nodiscard]] QString accountMessage() const { return m_message.value_or(QString()); }
    [[nodiscard]] bool showConnexion() const { return m_showConnexion; }
    /// Closing the sign-in sheet reads the signed-in state again.
    void setShowConnexion(bool shown);
    [[nodiscard]] bool limiteVerifEchec() const { return m_limiteVerifEchec; }
    [[nodiscard]] QString limitsState() const;
    [[nodiscard]] QVariantMap gauge4h() const;
    [[nodiscard]] QVariantMap gauge5j() const;
    /// The Compte row's subtitle: who is signed in and what the month has used.
    [[nodiscard]] QString summary() const;

    /// The Compte page or its card came on screen: fetches the record when signed in without
    /// one.
    Q_INVOKABLE void appear();
    /// The Utilisation tab came on screen: the limits fetch.
    Q_INVOKABLE void fetchLimits();
    /// The retry link: fetches again whatever is held.
    Q_INVOKABLE void retryLimits();
    Q_INVOKABLE void seConnecter();
    /// Signs out at once, without waiting for the server.
    Q_INVOKABLE void seDeconnecter();

signals:
    void changed();

private:
    void readSignedIn();
    QCoro::Task<> fetch(bool forLimits);
    [[nodiscard]] QVariantMap gauge(const std::optional<AccountStore::Fenetre>& fenetre,
                                    const QString& title, const QString& notePrefix,
                                    const QString& symbol) const;

    Clock m_now;
    bool m_signedIn = false;
    std::optional<AccountStore::Info> m_info;
    std::optional<QString> m_message;
    bool m_showConnexion = false;
    bool m_limiteVerifEchec = false;
    // The limits section waits on a fetch the account page started.
    bool m_limitsWaiting = false;
    int m_fetching = 0;
};
