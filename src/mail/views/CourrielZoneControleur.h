#pragma once

#include "mail/views/RubanModele.h"
#include "mail/views/ToursModele.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class BureauModel;
class CourrielStore;

/// The mail area's state and the operations its views call: whether an account is configured
/// (a snapshot refreshed after the onboarding and on "korvu.courrielReinitialisee"), the
/// onboarding's checks and saves, the desk's turns and ribbon, the command bar, the mail open
/// in the reading folder with its current draft, and the fetch buttons. Works on the desk
/// model and the mail store it is given (the shared ones in the application) and keeps no mail
/// logic of its own. Draft edits are saved a moment after the last keystroke and when the
/// application quits. Owned by the root view; main thread.
class CourrielZoneControleur : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail area's controller is made by the root view")

    Q_PROPERTY(bool configure READ configure NOTIFY configureChanged)
    Q_PROPERTY(QString adresseSauvee READ adresseSauvee NOTIFY configureChanged)
    Q_PROPERTY(bool configurationPerdue READ configurationPerdue NOTIFY etatChanged)
    Q_PROPERTY(bool storeEnCours READ storeEnCours NOTIFY etatChanged)
    Q_PROPERTY(bool enCours READ enCours NOTIFY etatChanged)
    Q_PROPERTY(QString echecSauvegarde READ echecSauvegarde NOTIFY etatChanged)
    // Either fetch runs, or the desk is busy: neither "Relever" may start another.
    Q_PROPERTY(bool releveOccupe READ releveOccupe NOTIFY etatChanged)
    Q_PROPERTY(QString saisie READ saisie WRITE setSaisie NOTIFY saisieChanged)
    Q_PROPERTY(QString commandeEnAttente READ commandeEnAttente NOTIFY etatChanged)
    Q_PROPERTY(QString releveA READ releveA NOTIFY etatChanged)
    Q_PROPERTY(QString dernierTourId READ dernierTourId NOTIFY dernierTourIdChanged)
    Q_PROPERTY(ToursModele* tours READ tours CONSTANT)
    Q_PROPERTY(RubanModele* ruban READ ruban CONSTANT)
    Q_PROPERTY(bool rubanOuvert READ rubanOuvert WRITE setRubanOuvert NOTIFY rubanOuvertChanged)
    Q_PROPERTY(bool dossierOuvert READ dossierOuvert NOTIFY dossierChanged)
    // The open mail: id, sujet (shown), meta (sender · date), raison, html, texte (at most
    // `texteMaxDossier` characters) and coupe (the line that says the text was cut, or "").
    Q_PROPERTY(QVariantMap dossier READ dossier NOTIFY dossierChanged)
    // The open mail's current draft (the oldest proposed one): its turn's id, "" for none.
    Q_PROPERTY(QString dossierBrouillonId READ dossierBrouillonId NOTIFY dossierBrouillonChanged)
    Q_PROPERTY(
        QString dossierBrouillonSujet READ dossierBrouillonSujet NOTIFY dossierBrouillonChanged)
    Q_PROPERTY(
        QString dossierBrouillonCorps READ dossierBrouillonCorps NOTIFY dossierBrouillonChanged)
    Q_PROPERTY(bool brouillonEnCours READ brouillonEnCours NOTIFY dossierBrouillonChanged)
    // The open mail's draft may already have gone (its send was cut by the program's end).
    Q_PROPERTY(bool dossierBrouillonPeutEtreParti READ dossierBrouillonPeutEtreParti NOTIFY
                   dossierBrouillonChanged)
    Q_PROPERTY(bool dossierBrouillonEnvoiEnCours READ dossierBrouillonEnvoiEnCours NOTIFY
                   dossierBrouillonChanged)
    Q_PROPERTY(QString illisible READ illisible NOTIFY etatChanged)
    // Why the settings file can be neither read nor written: the area cannot tell whether an
    // account is set up.
    Q_PROPERTY(QString reglagesIllisibles READ reglagesIllisibles NOTIFY etatChanged)

public:
    static constexpr std::chrono::milliseconds delaiSauvegarde{800};
    /// The most characters of a plain body the reading folder lays out: its text view lays
    /// the whole text out at once (a single line of 200,000 characters took seconds), so a
    /// longer body shows its head and a line that says so.
    static constexpr qsizetype texteMaxDossier = 50000;
    /// The head of a body shown in the reading folder and the line that ends it when cut
    /// ("" when the body is whole).
    static std::pair<QString, QString> texteDuDossier(const QString& corps);

    CourrielZoneControleur(BureauModel& bureau, CourrielStore& store, QObject* parent = nullptr);
    ~CourrielZoneControleur() override;

    [[nodiscard]] bool configure() const { return m_configure; }
    [[nodiscard]] QString adresseSauvee() const;
    [[nodiscard]] bool configurationPerdue() const { return m_configurationPerdue; }
    [[nodiscard]] bool storeEnCours() const;
    [[nodiscard]] bool enCours() const;
    [[nodiscard]] QString echecSauvegarde() const;
    [[nodiscard]] bool releveOccupe() const { return storeEnCours() || enCours(); }
    [[nodiscard]] QString saisie() const;
    void setSaisie(const QString& saisie);
    [[nodiscard]] QString commandeEnAttente() const;
    [[nodiscard]] QString releveA() const;
    [[nodiscard]] QString dernierTourId() const;
    [[nodiscard]] ToursModele* tours() { return &m_tours; }
    [[nodiscard]] RubanModele* ruban() { return &m_ruban; }
    [[nodiscard]] bool rubanOuvert() const { return m_rubanOuvert; }
    void setRubanOuvert(bool ouvert);
    [[nodiscard]] bool dossierOuvert() const;
    [[nodiscard]] QVariantMap dossier() const;
    [[nodiscard]] QString dossierBrouillonId() const;
    [[nodiscard]] QString dossierBrouillonSujet() const;
    [[nodiscard]] QString dossierBrouillonCorps() const;
    [[nodiscard]] bool brouillonEnCours() const { return m_brouillonEnCours; }
    [[nodiscard]] bool dossierBrouillonPeutEtreParti() const;
    [[nodiscard]] bool dossierBrouillonEnvoiEnCours() const;
    [[nodiscard]] QString illisible() const;
    [[nodiscard]] static QString reglagesIllisibles();

    /// Reads the configuration again; the body follows it. Each new area calls it first.
    Q_INVOKABLE void rafraichirConfiguration();
    /// The onboarding's "Connecter ma boîte": the hint to show, "" when saved.
    Q_INVOKABLE QString connecter(const QString& adresse, const QString& cle);
    /// The provider's page where an application key is made.
    Q_INVOKABLE void ouvrirPageCle();
    Q_INVOKABLE void fermer();

    // Fetches: the area's (the store alone) and the desk's (which reports in the turns).
    Q_INVOKABLE void relever();
    Q_INVOKABLE void releverMaintenant();
    Q_INVOKABLE void demarrer();
    Q_INVOKABLE void envoyerCommande();

    Q_INVOKABLE void actionSuite(const QString& suite, const QString& idCourriel);
    Q_INVOKABLE void abandonnerBrouillon(const QString& tourId);
    /// `renvoyer`: the person's word to send again a draft whose mail may already have gone.
    Q_INVOKABLE void envoyerBrouillon(const QString& tourId, bool renvoyer = false);
    Q_INVOKABLE void reformulerBrouillon(const QString& tourId, const QString& consigne);
    /// A keystroke in a draft's subject or body: into the turn at once, saved shortly after.
    Q_INVOKABLE void modifierBrouillon(const QString& tourId, bool sujet, const QString& valeur);
    /// Saves pending draft edits now.
    Q_INVOKABLE void sauverEdits();

    /// The desk went away: its ribbon closes and forgets its search.
    Q_INVOKABLE void oublierRuban();
    Q_INVOKABLE void ouvrirMail(const QString& idCourriel);
    Q_INVOKABLE void fermerDossier();
    /// The folder's "Préparer une réponse" for the open mail.
    Q_INVOKABLE void preparerReponse();

    /// The account was deleted: the fetched mails go, and a fetch under way is dropped (it
    /// would bring the old account's mails back).
    Q_INVOKABLE void oublierCourriels();

    /// The warning text of a failed keyring write at the onboarding.
    static QString indiceTrousseau();

signals:
    void configureChanged();
    void etatChanged();
    void saisieChanged();
    void dernierTourIdChanged();
    void rubanOuvertChanged();
    void dossierChanged();
    void dossierBrouillonChanged();
    /// The area asks to close: the root view shows the chat again.
    void fermerDemande();

private:
    void majEtat();
    void suivreDossier();
    QCoro::Task<> preparerDepuisDossier(Courriel mail);
    [[nodiscard]] const Tour* brouillonDuDossier() const;

    BureauModel& m_bureau;
    CourrielStore& m_store;
    ToursModele m_tours;
    RubanModele m_ruban;
    bool m_configure = false;
    bool m_configurationPerdue = false;
    bool m_rubanOuvert = false;
    bool m_brouillonEnCours = false;
    // The open mail's id, and a count of the folders shown: a new mail gets a new folder,
    // whose preparation flag starts false whatever an earlier folder was doing.
    QString m_cleDossier;
    quint64 m_presentation = 0;
    QString m_dernierTourId;
    QTimer m_sauvegarde;
    bool m_editsEnAttente = false;
    bool m_edition = false;
};
