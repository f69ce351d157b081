/*
 * Keeps a copy of the desk's turns as list rows and computes what the views draw from each. When
 * the desk's turns change, suivreTours brings the copy in line row by row. Card details are not in
 * the copy: data looks the mail up in the store at each call, and asks the desk about a draft's
 * sending. suivreMails and suivreEnvois therefore announce changes on rows whose stored turn is
 * the same as before.
 */
#include "mail/views/ToursModele.h"

#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"
#include "mail/views/TexteCourriel.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Joins several lambdas into one callable with an overload for each, as std::visit needs. The
// template arguments are deduced from the braces, which for such an aggregate takes C++20.
template <typename... Fonctions>
struct Visiteur : Fonctions... {
    using Fonctions::operator()...;
};

QString idCourrielDe(const Tour& tour) {
    if (!tour.piece) return {};
    // An error has no mail id, and its exact overload wins over the generic one. The other pieces
    // must have an idCourriel, or this stops compiling.
    return std::visit(Visiteur{[](const Tour::Erreur&) { return QString(); },
                               [](const auto& piece) { return piece.idCourriel; }},
                      *tour.piece);
}

} // namespace

ToursModele::ToursModele(BureauModel& bureau, CourrielStore& store, QObject* parent)
    : QAbstractListModel(parent)
    , m_bureau(bureau)
    , m_store(store)
    , m_tours(bureau.tours()) {
    connect(&m_bureau, &BureauModel::toursChanged, this, &ToursModele::suivreTours);
    connect(&m_store, &CourrielStore::mailsChanged, this, &ToursModele::suivreMails);
    connect(&m_bureau, &BureauModel::envoisEnCoursChanged, this, &ToursModele::suivreEnvois);
}

int ToursModele::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_tours.size());
}

QHash<int, QByteArray> ToursModele::roleNames() const {
    return {{IdRole, "tourId"},
            {GenreRole, "genre"},
            {TexteRole, "texte"},
            {EtatRole, "etat"},
            {SuitesRole, "suites"},
            {MailTrouveRole, "mailTrouve"},
            {IdCourrielRole, "idCourriel"},
            {ExpediteurRole, "expediteur"},
            {SujetRole, "sujet"},
            {DateRole, "dateTexte"},
            {ImportanceRole, "importance"},
            {RaisonRole, "raison"},
            {ApercuRole, "apercu"},
            {DestinataireRole, "destinataire"},
            {CorpsRole, "corps"},
            {PeutEtrePartiRole, "peutEtreParti"},
            {EnvoiEnCoursRole, "envoiEnCours"}};
}

QString ToursModele::genre(const Tour& tour) {
    if (tour.piece) {
        // There is no generic overload here, so a new kind of piece does not compile until it is
        // given a name.
        return std::visit(Visiteur{
                              [](const Tour::Carte&) { return QStringLiteral("carte"); },
                              [](const Tour::Brouillon&) { return QStringLiteral("brouillon"); },
                              [](const Tour::TraceEnvoi&) { return QStringLiteral("trace"); },
                              [](const Tour::Erreur&) { return QStringLiteral("erreur"); },
                          },
                          *tour.piece);
    }
    return tour.role == TourRole::secretaire ? QStringLiteral("bulleSec")
                                             : QStringLiteral("bulleUser");
}

QString ToursModele::dateCourte(const QDateTime& date) {
    const QLocale locale;
    // Day, abbreviated month, hour and minute; the locale's own clock (a 12-hour locale keeps
    // its day-period marker).
    const QString heure = locale.timeFormat(QLocale::ShortFormat);
    // Qt writes the day-period marker with an "a" in either case: "h:mm AP" picks the 12-hour
    // form, "HH:mm" the 24-hour one.
    const bool douzeHeures = heure.contains(u'a', Qt::CaseInsensitive);
    return locale.toString(date.toLocalTime(), douzeHeures ? QStringLiteral("d MMM h:mm AP")
                                                           : QStringLiteral("d MMM HH:mm"));
}

QString ToursModele::heureCourte(const QDateTime& date) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Takes the seconds out with their separator: "HH:mm:ss" becomes "HH:mm", and a format without
    // seconds is left as it is.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(date.toLocalTime().time(), format);
}

QString ToursModele::texteErreur(const Tour::Erreur& erreur, const QDateTime& derniere) {
    if (erreur.fois <= 1) return erreur.texte;
    // A text "X" that came 3 times, last at 14:05, reads "X (3 fois, la dernière à 14:05)". The
    // error's words stay outside the arg call, so a "%1" in them is not replaced.
    return erreur.texte + QStringLiteral(" (%1 fois, la dernière à %2)")
                              .arg(TexteCourriel::nombre(erreur.fois), heureCourte(derniere));
}

QString ToursModele::sujetAffiche(const QString& sujet) {
    const QString vu = TexteCourriel::entete(sujet);
    // Tested after the shaping: a subject made only of dropped format characters counts as none,
    // while one made of spaces stays.
    return vu.isEmpty() ? QStringLiteral("(sans objet)") : vu;
}

const Courriel* ToursModele::mailDe(const QString& idCourriel) const {
    // A linear search where the first match wins. Null means that the store does not hold the mail
    // now, which data has to expect for a card.
    for (const Courriel& mail : m_store.mails())
        if (mail.id() == idCourriel) return &mail;
    return nullptr;
}

QVariant ToursModele::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Tour& tour = m_tours.at(index.row());
    // A piece holds one alternative, so at most one of these four pointers is set; for a plain
    // bubble all are null.
    const auto* carte = tour.piece ? std::get_if<Tour::Carte>(&*tour.piece) : nullptr;
    const auto* brouillon = tour.piece ? std::get_if<Tour::Brouillon>(&*tour.piece) : nullptr;
    const auto* trace = tour.piece ? std::get_if<Tour::TraceEnvoi>(&*tour.piece) : nullptr;
    const auto* erreur = tour.piece ? std::get_if<Tour::Erreur>(&*tour.piece) : nullptr;
    const Courriel* mail = carte ? mailDe(carte->idCourriel) : nullptr;
    switch (role) {
    case IdRole:
        return tour.id.toString(QUuid::WithoutBraces);
    case GenreRole:
        return genre(tour);
    case TexteRole:
        return erreur ? texteErreur(*erreur, tour.date) : tour.texte;
    case EtatRole:
        if (carte) return nom(carte->etat);
        if (brouillon) return nom(brouillon->etat);
        return QString();
    case SuitesRole: {
        QStringList suites;
        if (carte)
            for (SuiteProposee suite : carte->suites)
                suites.append(nom(suite));
        return suites;
    }
    // Without a mail the roles below answer an empty text or 0. This one lets a view tell a card
    // whose mail is missing from a mail with empty fields.
    case MailTrouveRole:
        return mail != nullptr;
    case IdCourrielRole:
        return idCourrielDe(tour);
    case ExpediteurRole:
        return mail ? TexteCourriel::entete(mail->expediteur) : QString();
    case SujetRole:
        // A draft's subject is edited: it stays whole.
        if (brouillon) return brouillon->sujet;
        if (!mail) return QString();
        return sujetAffiche(mail->sujet);
    case DateRole:
        return mail ? dateCourte(mail->date) : QString();
    case ImportanceRole:
        return mail ? mail->importance : 0;
    case RaisonRole:
        return mail ? TexteCourriel::extrait(mail->raisonImportance) : QString();
    case ApercuRole:
        return mail ? TexteCourriel::extrait(mail->apercu) : QString();
    case DestinataireRole:
        if (brouillon) return TexteCourriel::entete(brouillon->destinataire);
        if (trace) return TexteCourriel::entete(trace->destinataire);
        return QString();
    case CorpsRole:
        return brouillon ? brouillon->corps : QString();
    case PeutEtrePartiRole:
        // Asked of the desk at each call, since the turn itself does not hold it.
        return brouillon && m_bureau.peutEtreParti(tour.id);
    case EnvoiEnCoursRole:
        return brouillon && m_bureau.envoiEnCours(tour.id);
    }
    return {};
}

// Works in two passes so that untouched rows stay in place: removals first, then changes and
// insertions in order. With rows A B C and a desk list A C' D, where C' is C changed, B is
// removed, C' replaces C at row 1 and D is inserted at row 2.
void ToursModele::suivreTours() {
    const QList<Tour>& nouveaux = m_bureau.tours();
    // Rows whose turn is gone, from the end so the indexes stay right.
    QSet<QUuid> gardes;
    for (const Tour& tour : nouveaux)
        gardes.insert(tour.id);
    for (qsizetype i = m_tours.size() - 1; i >= 0; --i) {
        if (gardes.contains(m_tours.at(i).id)) continue;
        beginRemoveRows({}, int(i), int(i));
        m_tours.removeAt(i);
        endRemoveRows();
    }
    // What stays keeps its order in the desk model; new turns come in where they stand.
    qsizetype i = 0;
    for (const Tour& tour : nouveaux) {
        // Rows before i already match the desk's first turns. Every row left after the removals
        // has its turn in the new list, so reaching the end of that list leaves no row over.
        if (i < m_tours.size() && m_tours.at(i).id == tour.id) {
            // A turn with the same id and the same content sends no signal, and its row is not
            // drawn again.
            if (!(m_tours.at(i) == tour)) {
                m_tours[i] = tour;
                emit dataChanged(index(int(i)), index(int(i)));
            }
        } else if (i < m_tours.size() &&
                   std::any_of(m_tours.begin() + i, m_tours.end(),
                               [&](const Tour& t) { return t.id == tour.id; })) {
            // A reordering the desk never makes: start again from its list.
            beginResetModel();
            // The turn already stands further down, so inserting it here would show it twice.
            m_tours = nouveaux;
            endResetModel();
            return;
        } else {
            beginInsertRows({}, int(i), int(i));
            // With i equal to the size this appends, the usual case of a new turn at the end.
            m_tours.insert(i, tour);
            endInsertRows();
        }
        ++i;
    }
}

void ToursModele::suivreMails() {
    // Only cards read the store. No roles are named in the signal, so the views take every role of
    // the row as changed.
    for (qsizetype i = 0; i < m_tours.size(); ++i)
        if (genre(m_tours.at(i)) == QLatin1String("carte"))
            emit dataChanged(index(int(i)), index(int(i)));
}

void ToursModele::suivreEnvois() {
    // A send that starts or ends changes no turn: the drafts' rows are asked again.
    for (qsizetype i = 0; i < m_tours.size(); ++i)
        if (genre(m_tours.at(i)) == QLatin1String("brouillon"))
            emit dataChanged(index(int(i)), index(int(i)), {PeutEtrePartiRole, EnvoiEnCoursRole});
}
