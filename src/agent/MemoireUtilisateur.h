#pragma once

#include <QString>
#include <optional>

// The user memory: short notes the agent keeps about the person it works for, shared by all
// projects, in the file "Memoire.md" of the application data folder.
namespace MemoireUtilisateur {

// "Memoire.md" in the application data folder.
QString cheminParDefaut();

// The notes, trimmed, cut to their first 2000 characters; nothing when the file is missing,
// unreadable, not UTF-8 or blank.
std::optional<QString> lire(const QString& chemin = cheminParDefaut());

// Whether a file is there that cannot be read as text (not UTF-8, binary, not a file): its
// notes are unknown, never "none".
bool illisible(const QString& chemin = cheminParDefaut());

// Replaces the whole file with the trimmed text and one line feed, atomically; a file there
// that cannot be read is first kept aside, and `copie` (when given) receives where. Answers the
// file system's error text on failure (the old file is then left as it was), nothing on success.
std::optional<QString> ecrire(const QString& texte, const QString& chemin = cheminParDefaut(),
                              QString* copie = nullptr);

// The user-memory block of the agent's system prompt, read afresh at each call.
QString blocPourPrompt();

} // namespace MemoireUtilisateur
