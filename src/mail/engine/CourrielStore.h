#pragma once

#include "mail/engine/BrouillonMail.h"
#include "mail/engine/Courriel.h"
#include "mail/engine/ErreurCourriel.h"
#include "mail/engine/Reveil.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

/// The mail engine's store: fetches the newest mails of the configured account, has the
/// cloud model classify them (category, importance 0-3, reason), keeps the learned
/// categories ("courrielCategories"), sorts the mails most important and newest first and
/// raises one system notification for the newest urgent mail. It also drafts replies with
/// the model and sends them when asked. Lives on the main thread; `shared()` is the
/// application's instance. Mails are kept in memory only.
class CourrielStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(bool enCours READ enCours NOTIFY enCoursChanged)
    Q_PROPERTY(QString message READ texteMessage NOTIFY messageChanged)

public:
    static inline const QString modele = QStringLiteral("glm-5.3-flash:cloud");
    static inline const QString cleCategories = QStringLiteral("courrielCategories");
    /// Which sender first held each mail id (stored as a digest), kept across restarts.
    static inline const QString cleTitulaires = QStringLiteral("courrielTitulaires");
    /// How long a sender keeps an id after the last fetch that brought its mail: longer than
    /// the desk keeps its cards.
    static constexpr qint64 dureeTitulaire = 72 * 3600;
    /// The longest part of a mail's body put into a draft prompt.
    static constexpr qsizetype corpsMaxDansPrompt = 8000;
    /// The longest header text of a mail (subject, sender, id) put into a prompt or a
    /// notification.
    static constexpr qsizetype enteteMaxDansPrompt = 300;
    /// The longest subject of a draft: a text field takes at most 32,767 characters.
    static constexpr qsizetype sujetMaxBrouillon = 300;

    /// A header text of a mail as a prompt or a notification carries it: its format controls
    /// dropped (they would reorder the words around it), at most
    /// `enteteMaxDansPrompt` characters, "…" when cut. The stored mail keeps it whole.
    static QString enteteDePrompt(const QString& texte);

    explicit CourrielStore(QObject* parent = nullptr);
    static CourrielStore& shared();

    [[nodiscard]] const QList<Courriel>& mails() const { return m_mails; }
    void setMails(QList<Courriel> mails);
    [[nodiscard]] QStringList categories() const { return m_categories; }
    /// Stores the whole list under "courrielCategories".
    void setCategories(QStringList categories);
    [[nodiscard]] bool enCours() const { return m_enCours; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] QString texteMessage() const { return m_message.value_or(QString()); }
    void setMessage(std::optional<QString> message);
    /// Where the senders' record, read back unreadable, is kept; nothing when it read.
    [[nodiscard]] const std::optional<QString>& copieTitulaires() const {
        return m_copieTitulaires;
    }
    /// The senders' record was unreadable and could not be kept: it is never written over.
    [[nodiscard]] bool titulairesFiges() const { return m_titulairesFiges; }

    /// Fetch and triage; a call while a fetch runs waits for that one instead of starting
    /// another.
    QCoro::Task<> relever();
    /// Why the last fetch failed, as the user is told it; nothing after one that succeeded.
    /// Unlike `message`, a send that ends meanwhile does not change it.
    [[nodiscard]] const std::optional<QString>& echecReleve() const { return m_echecReleve; }
    /// Stops the running fetch: what it brings back is dropped, and `enCours` falls at once.
    /// For a configuration that has just been deleted.
    void abandonnerReleve();
    /// The mails classified by the model and sorted; unchanged when the model fails.
    QCoro::Task<QList<Courriel>> classer(QList<Courriel> mails);
    /// Marks each fetched mail (oldest first) whose id (its Message-ID, or its date and
    /// subject) a mail from another sender held before it, in this fetch or an earlier one,
    /// before a restart too: the first holder keeps the id, the newcomer gets an id of its own.
    void distinguer(QList<Courriel>& recus);
    static QString promptClassement(const QList<Courriel>& mails, const QStringList& categories);

    // Replies

    QCoro::Task<BrouillonMail> proposerReponse(Courriel mail, std::optional<QString> consigne);
    QCoro::Task<BrouillonMail> reformulerBrouillon(QString sujet, QString corps, QString consigne);
    /// True when the server accepted the reply; `message` says what happened either way, and
    /// `echecEnvoi` why it failed. `avantFin` runs just before the message's end goes to the
    /// server; returning false keeps the whole message back.
    QCoro::Task<bool> envoyerReponse(Courriel mail, QString a, QString sujet, QString texte,
                                     std::function<bool()> avantFin = {});
    [[nodiscard]] const std::optional<ErreurCourriel>& echecEnvoi() const { return m_echecEnvoi; }
    static BrouillonMail brouillonDe(const QString& reponse, const QString& sujetDeRepli);
    static QString adresseSeule(const QString& texte);

signals:
    void mailsChanged();
    void categoriesChanged();
    void enCoursChanged();
    void messageChanged();

private:
    void setEnCours(bool enCours);
    void frapperSiImportant(const QList<Courriel>& tries);

    struct Titulaire {
        QString adresse;
        QDateTime vu;
    };
    void sauverTitulaires() const;

    QList<Courriel> m_mails;
    // A digest of each id seen, with the address of the first sender that held it and when it
    // was last fetched.
    QHash<QString, Titulaire> m_titulaires;
    std::optional<QString> m_copieTitulaires;
    bool m_titulairesFiges = false;
    QStringList m_categories;
    bool m_enCours = false;
    // Grows with each abandoned fetch, so that a fetch begun before knows it was dropped.
    quint64 m_generationReleve = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_echecReleve;
    std::optional<ErreurCourriel> m_echecEnvoi;
    Reveil m_finReleve;
};
