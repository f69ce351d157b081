/*
 * Builds the failures of workspace file operations and words them as French sentences for the
 * model. Each factory fills the four fields in order (kind, subject, count, marker) and leaves
 * zero or empty what its kind does not use, so two errors made from the same arguments compare
 * equal. description() then picks the sentence by kind.
 */
#include "store/WorkspaceError.h"

#include "core/Text.h"

WorkspaceError WorkspaceError::outsideWorkspace(const QString& path) {
    return {Kind::outsideWorkspace, path, 0, {}};
}

WorkspaceError WorkspaceError::notFound(const QString& path) {
    return {Kind::notFound, path, 0, {}};
}

WorkspaceError WorkspaceError::notText(const QString& path) {
    return {Kind::notText, path, 0, {}};
}

WorkspaceError WorkspaceError::patternNotFound(const QString& text) {
    return {Kind::patternNotFound, text, 0, {}};
}

// A count of 3 is worded as "Texte a remplacer trouve 3 fois (doit etre unique)", followed by the
// text.
WorkspaceError WorkspaceError::ambiguousPattern(const QString& text, int count) {
    return {Kind::ambiguousPattern, text, count, {}};
}

WorkspaceError WorkspaceError::notReadYet(const QString& path) {
    return {Kind::notReadYet, path, 0, {}};
}

WorkspaceError WorkspaceError::truncatedContent(const QString& path, const QString& marker) {
    return {Kind::truncatedContent, path, 0, marker};
}

QString WorkspaceError::description() const {
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without its sentence.
    switch (kind) {
    case Kind::outsideWorkspace:
        return QStringLiteral("Chemin hors du workspace: ") + subject;
    case Kind::notFound:
        return QStringLiteral("Fichier introuvable: ") + subject;
    case Kind::notText:
        return QStringLiteral("Fichier binaire ou illisible: ") + subject;
    case Kind::patternNotFound:
        // The text may run over many lines; only its first 80 characters go into the message.
        return QStringLiteral("Texte a remplacer introuvable: ") +
               Text::firstCharacters(subject, 80);
    case Kind::ambiguousPattern:
        return QStringLiteral("Texte a remplacer trouve ") + QString::number(count) +
               QStringLiteral(" fois (doit etre unique): ") + Text::firstCharacters(subject, 80);
    case Kind::notReadYet:
        // The exact call to make, with the path as is (not JSON-escaped).
        return QStringLiteral("Tu dois lire ") + subject +
               QStringLiteral(" avant de le modifier. Appelle {\"tool\":\"read\",\"path\":\"") +
               subject + QStringLiteral("\"} d'abord.");
    case Kind::truncatedContent:
        return QStringLiteral("Ecriture refusee sur ") + subject +
               QStringLiteral(" : le contenu est tronque, il contient « ") +
               Text::firstCharacters(marker, 60) +
               QStringLiteral(" ».\nEcrire ce fichier remplace TOUT son contenu — un raccourci "
                              "de ce genre efface le reste.\nSoit tu reecris le fichier entier, "
                              "soit tu utilises `edit` pour ne changer qu'un passage.");
    }
    // Reached only when kind holds a value outside the enumeration, since each case above returns.
    return {};
}
