#include "agent/MemoireUtilisateur.h"

#include "core/AppPaths.h"
#include "core/DurableFile.h"
#include "core/Text.h"
#include "core/Utf8File.h"

#include <QDir>

namespace MemoireUtilisateur {

namespace {
constexpr qsizetype maxCharacters = 2000;
}

QString cheminParDefaut() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("Memoire.md"));
}

std::optional<QString> lire(const QString& chemin) {
    const std::optional<QString> text = Utf8File::read(chemin);
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return Text::firstCharacters(trimmed, maxCharacters);
}

std::optional<QString> ecrire(const QString& texte, const QString& chemin) {
    return DurableFile::replace(chemin, (texte.trimmed() + QLatin1Char('\n')).toUtf8());
}

QString blocPourPrompt() {
    const std::optional<QString> notes = lire();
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
    return QStringLiteral("MEMOIRE UTILISATEUR — tes notes sur la personne, relues a chaque tour, "
                          "sur tous ses projets :\n") +
           *notes +
           QStringLiteral(
               "\nGarde-la courte et factuelle ; mets-la a jour quand tu apprends quelque chose\n"
               "qui resservira ({\"tool\":\"memoire\",\"content\":\"...\"} remplace TOUT le "
               "fichier).");
}

} // namespace MemoireUtilisateur
