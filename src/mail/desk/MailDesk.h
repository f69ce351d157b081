#pragma once

class QObject;

/// The mail desk: the mail area's views (the Korvu.Mail module) and the mail engine under
/// them, in a library of their own that the window opens the first time the mail area is
/// shown. A start that never shows it maps neither, nor the MIME and crypto libraries the
/// engine links.
namespace MailDesk {

/// The library's file and its entry, a function making the mail area's controller over the
/// application's shared mail stores, owned by `parent`. Opening the library registers the
/// module's types and views (qrc:/Korvu/Mail/).
inline constexpr const char* libraryFile = "libkorvu_maildesk.so";
inline constexpr const char* entryName = "korvu_mail_desk";
using Entry = QObject* (*)(QObject* parent);

/// The area's root view, in the module's resources once the library is open.
inline constexpr const char* zoneView = "qrc:/Korvu/Mail/CourrielZone.qml";

} // namespace MailDesk
