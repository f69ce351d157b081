#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/// The application's data folder (its records, other projects' conversations, restore
/// repositories, server settings) is never part of a workspace: no project is made over it,
/// no restore point holds it and no file tool reaches into it.
namespace DataFolder {

/// What ties `folder` to the data folder, said after "Ce dossier " or "le workspace ": it holds
/// the data folder, or lies inside it elsewhere than in a project's own workspace. Nothing when
/// it is free of it.
std::optional<QString> conflict(const QString& folder);

/// The line that refuses `folder` as a project's workspace; nothing when it may be one.
std::optional<QString> refusal(const QString& folder);

/// The data folder's real path, when it is or lies inside the workspace whose real path is
/// `realWorkspace` (a workspace made before the refusal); empty otherwise.
QByteArray heldBy(const QByteArray& realWorkspace);

/// Whether the real path `place` is `folder` or lies inside it.
bool within(const QByteArray& place, const QByteArray& folder);

} // namespace DataFolder
