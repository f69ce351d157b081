#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class ProjectManager;

// The agent's tools on the workspace's files ("list", "mkdir", "delete", "move", "write",
// "edit", "glob", "grep"), registered by registerFileTools(), and the helpers that lead the
// model to correct its own mistakes: the syntax check after a write or an edit, the real region
// nearest to an edit's passage that was not found, and the identifier nearest to an unknown name
// in a JavaScript error.
namespace FileTools {

// What the syntax check of a workspace file found: the checker's problem with the file, in
// French, or the checker program that this machine lacks or cannot run (the file then is not
// judged), with why it cannot run (empty when it is nowhere to be found).
struct SyntaxCheck {
    std::optional<QString> problem;
    std::optional<QString> missingChecker;
    QString checkerTrouble;
};

// The syntax check of a workspace file: JSON parsed here, JavaScript by "node --check", Python
// by "python3 -m py_compile"; neither field set when the file is valid, cannot be checked for
// another reason or is of another type.
QCoro::Task<SyntaxCheck> syntaxIssue(QString projectId, QString path, ProjectManager* pm);

// The line a write or an edit adds when the checker of the file's type is missing (`trouble`
// empty) or cannot run for the reason `trouble` gives.
QString uncheckedNote(const QString& checker, const QString& trouble = QString());

// The file's real lines nearest to the passage `old` that an edit did not find, with the advice
// to copy them; nothing when no line of the passage can anchor a region.
std::optional<QString> closestRegionHint(const QString& content, const QString& old);

// For a JavaScript error about an unknown name, the one or two identifiers of `source` closest to
// it, as a likely typo; nothing otherwise.
std::optional<QString> typoHint(const QString& error, const QString& source);

// The Levenshtein distance in characters, case-sensitive; 99 at once when the lengths differ by 4
// or more.
int editDistance(const QString& a, const QString& b);

} // namespace FileTools
