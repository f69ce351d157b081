#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

/// Finds the module imports of a workspace page that its import map does not declare, and the
/// map's web addresses that answer with an error. Reads the page and its local module files
/// afresh on every call; keeps nothing.
namespace ImportMapCheck {

/// The page's import map ("imports" of its first importmap script), in the order written;
/// empty when there is none or it cannot be read.
using ImportMap = QList<std::pair<QString, QString>>;

/// One French text per problem, in the order of the sorted specifiers; empty when nothing is
/// wrong or nothing could be examined. `workspace` is the folder, `htmlPath` the page's path in
/// it; no file outside the folder is read.
QCoro::Task<QStringList> run(QString workspace, QString htmlPath);

ImportMap importMap(const QString& html);

/// The sources of the page's module scripts as written, remote ones left out, in order.
QStringList moduleScripts(const QString& html);

/// The bare specifiers (neither relative, rooted nor web addresses) of a JavaScript text.
QSet<QString> bareSpecifiers(const QString& javascript);

/// The address of a specifier under a map: its own key, else the longest "/"-ending key it
/// starts with followed by the rest; nothing when no key applies.
std::optional<QString> resolve(const QString& specifier, const ImportMap& map);

/// The workspace path a module source of the page names, resolved like a browser resolves it
/// against the page's address ("../", a query and a fragment included); nothing when it leads
/// outside the workspace.
std::optional<QString> moduleFilePath(const QString& htmlPath, const QString& source);

} // namespace ImportMapCheck
