#pragma once

#include "mail/engine/Courriel.h"
#include "mail/engine/Tour.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>

class CourrielStore;

/// The mail desk's model: the conversation between the secretary and the user about the
/// fetched mail (turns with cards, drafts, send traces and errors), the command bar's text,
/// the mail open for reading, a command waiting for a précision and the time of the last
/// fetch. Turns survive restarts for 48 hours ("bureauTours", the last 120 and every draft or
/// card still waiting for the user); briefings are
/// cached per set of mails ("bureauBriefing-<hash>", the newest few kept). Reaches the model
/// and the mail servers only through its `CourrielStore`. Main thread; `shared()` is the
/// application's instance.
class BureauModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saisie READ saisie WRITE setSaisie NOTIFY saisieChanged)
    Q_PROPERTY(bool enCours READ enCours NOTIFY enCoursChanged)
    // Why the last save of the turns was refused; empty once one is stored.
    Q_PROPERTY(QString echecSauvegarde READ echecSauvegarde NOTIFY echecSauvegardeChanged)
    // What the desk could not read back of its records, and where their copies are kept.
    Q_PROPERTY(QString illisible READ illisible NOTIFY illisibleChanged)

public:
    static inline const QString cleTours = QStringLiteral("bureauTours");
    static inline const QString cleDateReleve = QStringLiteral("bureauDateReleve");
    static inline const QString prefixeBriefing = QStringLiteral("bureauBriefing-");
    /// The cached briefings' keys, oldest first.
    static inline const QString cleBriefings = QStringLiteral("bureauBriefingCles");
    static constexpr int toursGardes = 120;
    static constexpr int briefingsGardes = 8;
    static constexpr qint64 ageMaxTours = 172800; // seconds

    explicit BureauModel(CourrielStore& store, QObject* parent = nullptr);
    static BureauModel& shared();

    [[nodiscard]] const QList<Tour>& tours() const { return m_tours; }
    void setTours(QList<Tour> tours);
    [[nodiscard]] QString saisie() const { return m_saisie; }
    void setSaisie(const QString& saisie);
    [[nodiscard]] bool enCours() const { return m_enCours; }
    void setEnCours(bool enCours);
    [[nodiscard]] const std::optional<Courriel>& dossierOuvert() const { return m_dossierOuvert; }
    void setDossierOuvert(std::optional<Courriel> mail);
    [[nodiscard]] const std::optional<QString>& commandeEnAttente() const {
        return m_commandeEnAttente;
    }
    void setCommandeEnAttente(std::optional<QString> commande);
    [[nodiscard]] const std::optional<QDateTime>& dateReleve() const { return m_dateReleve; }
    /// Also stores the time under "bureauDateReleve"; none stores nothing.
    void setDateReleve(std::optional<QDateTime> date);
    [[nodiscard]] CourrielStore& store() const { return m_store; }

    // State, persistence and start

    /// Stores the last 120 turns, and before them every draft still to send and every card
    /// still asking for an action, in their order; a refusal is kept in `echecSauvegarde`.
    void sauverTours();
    [[nodiscard]] QString echecSauvegarde() const { return m_echecSauvegarde; }
    /// The lines that say which of the desk's records could not be read back, and where each
    /// one's copy is kept; empty when every record read.
    [[nodiscard]] QString illisible() const;
    /// The desk's start each time it is shown: greet, fetch, then brief or post new mails.
    QCoro::Task<> demarrer();
    /// Forgets the mail account and everything learned from it: address, switch, password,
    /// fetched mails, categories, the desk's turns, briefings and last fetch time.
    void supprimerConfigurationCourriel();

    // Briefing and refetch

    QCoro::Task<> construireBriefing(QList<Courriel> mails);
    static QString hashBriefing(const QList<Courriel>& mails);
    void poserBriefing(const QString& situation, const QList<CarteBriefing>& cartes, int petits);
    [[nodiscard]] QSet<QString> idsDeCartes() const;
    QCoro::Task<> integreNouveaux();
    QCoro::Task<> releverMaintenant();

    // Commands

    QCoro::Task<> envoyerCommande();
    struct CommandeSec {
        QString intention;
        QStringList idsCibles;
        QString consigne;
        QString texte;
    };
    static QString promptCommande(const QString& texte, const QList<Courriel>& mails);
    static std::optional<CommandeSec> decoderCommande(const QString& reponse);

    // Drafts and card actions

    QCoro::Task<> preparerBrouillon(Courriel mail, std::optional<QString> consigne);
    QCoro::Task<> reformulerBrouillon(QUuid tourID, QString consigne);
    /// Sends the draft. One whose earlier send may have gone (`peutEtreParti`) goes only with
    /// `renvoyer`, the person's word that it is to go again.
    QCoro::Task<> envoyerBrouillon(QUuid tourID, bool renvoyer = false);
    /// Whether the draft's mail may already have gone: its end was sent by a run that ended
    /// before the server answered.
    [[nodiscard]] bool peutEtreParti(const QUuid& tourID) const;
    /// Whether the draft is being sent now: it cannot change until the server answered.
    [[nodiscard]] bool envoiEnCours(const QUuid& tourID) const {
        return m_envoisEnCours.contains(tourID);
    }
    void abandonnerBrouillon(QUuid tourID);
    void actionSuite(SuiteProposee suite, const QString& idCourriel);
    /// The draft binding: the subject (or body) of the draft turn, "" for any other turn.
    [[nodiscard]] QString texteBrouillon(QUuid tourID, bool sujet) const;
    /// Changes a draft's subject (or body) in place, without saving; refused while it is sent.
    void modifierBrouillon(QUuid tourID, bool sujet, const QString& valeur);
    /// The program quits: an instruction still waiting for the desk is not lost without a
    /// word; a desk turn repeats it, saved with the turns, so that it can be given again.
    void avantFermeture();
    /// The instructions waiting for the desk to be free, oldest first.
    [[nodiscard]] QStringList consignesEnAttente() const;

signals:
    void toursChanged();
    void saisieChanged();
    void enCoursChanged();
    void echecSauvegardeChanged();
    void dossierOuvertChanged();
    void commandeEnAttenteChanged();
    void dateReleveChanged();
    void consignesEnAttenteChanged();
    void envoisEnCoursChanged();
    void illisibleChanged();

private:
    void setEchecSauvegarde(const std::optional<QString>& echec);
    void chargerTours();
    /// A desk (or user) turn at the end of the conversation.
    void ajouter(QString texte, std::optional<Tour::Piece> piece = std::nullopt,
                 TourRole role = TourRole::secretaire);
    void ajouterCarte(const QString& idCourriel, QList<SuiteProposee> suites);
    /// A failure line; the same failure again right after it is counted on that line, which
    /// takes the new time.
    void ajouterEchec(const QString& echec);
    /// The store's id of a mail named by the model, which saw ids cut to the prompt's bound.
    [[nodiscard]] std::optional<QString> idDuModele(const QString& id) const;
    void marquerEnvoi(const QUuid& tourID, bool entame);
    /// After a fetch: when it failed, posts its cause as an error turn and says so (the fetch
    /// time then stays that of the last fetch that succeeded).
    bool signalerEchecReleve();
    void stockerBriefing(const QString& cle, const BriefingCache& cache);
    [[nodiscard]] qsizetype indexDuTour(const QUuid& id) const;
    [[nodiscard]] std::optional<Courriel> mailDId(const QString& id) const;
    void majCarte(const QString& idCourriel, EtatCarte etat);
    QCoro::Task<> traiterCommande(CommandeSec commande, QString ordre);

    CourrielStore& m_store;
    QList<Tour> m_tours;
    QString m_echecSauvegarde;
    // The turns read back unreadable: where their copy is kept, or that it could not be kept
    // (then they are never written over).
    std::optional<QString> m_copieTours;
    bool m_toursFiges = false;
    std::optional<QString> m_copieBriefing;
    QString m_saisie;
    bool m_enCours = false;
    std::optional<Courriel> m_dossierOuvert;
    std::optional<QString> m_commandeEnAttente;
    std::optional<QDateTime> m_dateReleve;
    QSet<QUuid> m_envoisEnCours;
    struct ConsigneEnAttente {
        QUuid attente;
        QString consigne;
    };
    QList<ConsigneEnAttente> m_consignesEnAttente;
};
