/*
 * Stores notes in one text file and turns them into a block of prompt text. blocPourPrompt()
 * chooses between three texts: file unreadable, no notes, or the notes themselves. It must ask
 * illisible() before lire(), because lire() gives no notes in the first two cases alike. ecrire()
 * makes the same check before it replaces the file.
 */
#include "agent/MemoireUtilisateur.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/RecordFile.h"
#include "core/Text.h"

#include <QDir>

namespace MemoireUtilisateur {

namespace {
// Applied on reading only: ecrire() stores a longer text whole, and lire() then returns its
// beginning.
constexpr qsizetype maxCharacters = 2000;
}

QString cheminParDefaut() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("Memoire.md"));
}

std::optional<QString> lire(const QString& chemin) {
    const RecordFile::Text text = RecordFile::readText(chemin);
    const QString trimmed = text.text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return Text::firstCharacters(trimmed, maxCharacters);
}

bool illisible(const QString& chemin) {
    return RecordFile::readText(chemin).state == RecordFile::State::unreadable;
}

std::optional<QString> ecrire(const QString& texte, const QString& chemin, QString* copie) {
    // The person's notes that could not be read are never replaced silently.
    if (illisible(chemin)) {
        // If this fails, the function returns before the write, so the unreadable file is not
        // replaced.
        const std::optional<QString> kept = RecordFile::keepAside(chemin);
        if (!kept)
            return QStringLiteral("le fichier illisible ") + chemin +
                   QStringLiteral(" n'a pas pu etre mis de cote");
        // Set only when a file was put aside; otherwise the caller's string keeps the value it
        // had.
        if (copie) *copie = *kept;
    }
    // A blank text leaves a file with a single line feed, which lire() reports as no notes.
    return DurableFile::replace(chemin, (texte.trimmed() + QLatin1Char('\n')).toUtf8());
}

QString blocPourPrompt() {
    const QString chemin = cheminParDefaut();
    if (illisible(chemin)) {
        return QStringLiteral("MEMOIRE UTILISATEUR — illisible : ") + chemin +
               QStringLiteral(
                   " n'a pas pu etre lu (pas du texte UTF-8). Tes notes sur la personne y sont\n"
                   "peut-etre : ne fais pas comme si c'etait ton premier echange. Une note ecrite "
                   "avec\n{\"tool\":\"memoire\",\"content\":\"...\"} garde d'abord l'ancien "
                   "fichier "
                   "a part.");
    }
    const std::optional<QString> notes = lire(chemin);
    if (!notes) {
        return QStringLiteral(
            "MEMOIRE UTILISATEUR — vide : c'est probablement votre premier echange. Bien\n"
            "communiquer compte autant que bien coder : apprends a connaitre la personne,\n"
            "NATURELLEMENT dans la conversation (pas un interrogatoire) — son prenom, ce\n"
            "qu'elle fait, comment elle prefere que tu repondes (style, niveau de detail,\n"
            "formalite), ce qu'elle attend de toi. Note ensuite l'ESSENTIEL en quelques\n"
            "lignes avec {\"tool\":\"memoire\",\"content\":\"...\"} : cette memoire te sera relue\n"
            "a chaque tour, sur tous ses projets. Garde-la courte et factuelle.");
    }
    // The closing words warn the model that a new note replaces the whole file, as ecrire() does:
    // whatever it does not repeat is gone.
    return QStringLiteral("MEMOIRE UTILISATEUR — tes notes sur la personne, relues a chaque tour, "
                          "sur tous ses projets :\n") +
           *notes +
           QStringLiteral(
               "\nGarde-la courte et factuelle ; mets-la a jour quand tu apprends quelque chose\n"
               "qui resservira ({\"tool\":\"memoire\",\"content\":\"...\"} remplace TOUT le "
               "fichier).");
}

} // namespace MemoireUtilisateur
