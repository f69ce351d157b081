#pragma once

#include "mail/engine/Tour.h"

#include <QAbstractListModel>
#include <QUuid>

class BureauModel;
class CourrielStore;
struct Courriel;

/// The desk's turns as the views draw them, one row per turn of the desk model in its order:
/// which view draws the turn (`genre`), its words and, for a card, the mail it stands for as
/// found in the store now. Follows the desk model's turns with row inserts, removals and
/// changes (a turn appended is one inserted row), and the store's mails with changes of the
/// card rows. Owned by the mail area's controller.
class ToursModele : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        GenreRole,
        TexteRole,
        EtatRole,
        SuitesRole,
        MailTrouveRole,
        IdCourrielRole,
        ExpediteurRole,
        SujetRole,
        DateRole,
        ImportanceRole,
        RaisonRole,
        ApercuRole,
        DestinataireRole,
        CorpsRole,
        PeutEtrePartiRole,
        EnvoiEnCoursRole,
    };
    Q_ENUM(Roles)

    ToursModele(BureauModel& bureau, CourrielStore& store, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The view that draws a turn: "carte", "brouillon", "trace", "erreur", "bulleSec" or
    /// "bulleUser"; a piece decides before the role.
    static QString genre(const Tour& tour);
    /// The date of a mail as the cards, the ribbon and the folder write it.
    static QString dateCourte(const QDateTime& date);
    /// Hours and minutes of a moment, in the locale's own clock.
    static QString heureCourte(const QDateTime& date);
    /// An error line's words: a failure that came several times in a row says how many and
    /// when the last came.
    static QString texteErreur(const Tour::Erreur& erreur, const QDateTime& derniere);
    /// A mail's subject as the cards, the ribbon and the folder show it: "(sans objet)" for
    /// none.
    static QString sujetAffiche(const QString& sujet);

private:
    void suivreTours();
    void suivreMails();
    void suivreEnvois();
    [[nodiscard]] const Courriel* mailDe(const QString& idCourriel) const;

    BureauModel& m_bureau;
    CourrielStore& m_store;
    QList<Tour> m_tours;
};
