#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

/// The applications installed on the desktop, as their desktop entries describe them: finding
/// one by the name the user knows it by, and starting it on an address.
namespace DesktopApplications {

/// The program and arguments that open `url` in the application named `name` (its entry's
/// Name, compared without regard to case, or the entry's file name without ".desktop");
/// nothing when no installed application has that name or its entry cannot be run.
std::optional<QStringList> commandFor(const QString& name, const QUrl& url);

/// The arguments of an entry's Exec line with its field codes filled in for `url`: quoting
/// and escapes as the desktop entry format has them, "%u", "%U", "%f" and "%F" replaced by the
/// address (a local path for "%f"/"%F" when it is a file), the other codes dropped. Empty when
/// the line cannot be read.
QStringList execArguments(const QString& exec, const QUrl& url);

/// Starts the application on `url`, detached; an error text in French when it could not start.
/// A preview address is handed over as a private file that leads to it (see
/// PreviewServer::desktopAddress): the programs' command lines never show its secret.
std::optional<QString> open(const QString& name, const QUrl& url);

/// Opens `url` (a web address or a local file) with the desktop's default application; where
/// the platform plugin cannot hand it over (no window system), through xdg-open. A preview
/// address goes as open() hands it over; an error text in French when it could not.
std::optional<QString> openDefault(const QUrl& url);

} // namespace DesktopApplications
