#pragma once

#include "settings/window/SettingsLinks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

/// The Courriel tab: the mail assistant's switch, the address and the application password
/// (kept only in the Secret Service), the way to the mail area, and the deletion of the whole
/// configuration after a confirmation. The password is read from the Secret Service once when
/// the window opens and again when the mail configuration is reset, never at each drawing. A
/// password the Secret Service cannot keep, or a key it cannot remove, is said on the row and
/// changes nothing else. Owned by the settings window; main thread.
class MailSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(bool actif READ actif NOTIFY changed)
    Q_PROPERTY(QString adresse READ adresse NOTIFY changed)
    Q_PROPERTY(QString motDePasse READ motDePasse NOTIFY changed)
    Q_PROPERTY(bool supprimable READ supprimable NOTIFY changed)
    Q_PROPERTY(bool showSupprimer READ showSupprimer NOTIFY changed)
    // Why the Secret Service refused the last change; empty when it did not.
    Q_PROPERTY(QString trousseauErreur READ trousseauErreur NOTIFY changed)
    // Why the last change of the switch or the address was not stored; empty when it was.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY changed)

public:
    static inline const QString keyPage =
        QStringLiteral("https://myaccount.google.com/apppasswords");
    static const QString refusEnregistrement;
    static const QString refusSuppression;

    /// `forgetMails` drops the fetched mails and any fetch under way when the account is
    /// deleted; none where no mail was fetched.
    MailSettings(std::function<void()> forgetMails, SettingsLinks links, QObject* parent = nullptr);

    /// Reads the switch, the address and the stored password.
    void load();

    [[nodiscard]] bool actif() const { return m_actif; }
    [[nodiscard]] QString adresse() const { return m_adresse; }
    [[nodiscard]] QString motDePasse() const { return m_motDePasse; }
    /// The delete button is enabled while the address or the password holds text.
    [[nodiscard]] bool supprimable() const {
        return !m_adresse.isEmpty() || !m_motDePasse.isEmpty();
    }
    [[nodiscard]] bool showSupprimer() const { return m_showSupprimer; }
    [[nodiscard]] QString trousseauErreur() const { return m_trousseauErreur; }
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }

    /// Index 0 is "Active", 1 "Inactive"; off posts the mail reset, also when it already was.
    Q_INVOKABLE void chooseActif(int index);
    Q_INVOKABLE void setAdresse(const QString& text);
    /// Keeps the text as typed; the Secret Service gets it without whitespace, or loses the
    /// item when nothing is left.
    Q_INVOKABLE void setMotDePasse(const QString& text);
    Q_INVOKABLE void createKey();
    /// Asks the window to close, then shows the mail area.
    Q_INVOKABLE void ouvrirMessagerie();
    Q_INVOKABLE void demanderSuppression();
    Q_INVOKABLE void annulerSuppression();
    /// "Tout supprimer": the key first; when it cannot be removed nothing else changes.
    Q_INVOKABLE void confirmerSuppression();

signals:
    void changed();
    void dismissRequested();

private:
    void supprimerConfigurationCourriel();
    void reread();

    std::function<void()> m_forgetMails;
    SettingsLinks m_links;
    bool m_actif = false;
    QString m_adresse;
    QString m_motDePasse;
    bool m_showSupprimer = false;
    QString m_trousseauErreur;
    QString m_saveFailure;
};
