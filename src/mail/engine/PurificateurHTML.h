#pragma once

#include <QString>

/// Makes a mail's HTML body safe to show: strips scripts, frames, embedded objects, forms,
/// refresh tags, event handlers, picture source sets and "javascript:" links, blanks remote
/// style-sheet addresses and replaces remote pictures by an inline placeholder; then wraps the
/// result in a document whose own head, before anything of the mail, carries a content
/// security policy that admits only inline styles and data pictures and fonts. Pure; the
/// expressions are compiled once per process.
namespace PurificateurHTML {

/// The text with the dangerous parts removed; "" gives "".
QString assainirHTML(const QString& html);
/// The sanitised text inside a complete document that starts with our policy and style.
QString document(const QString& html);
/// The meta element (policy) then the style element that open our document's head.
QString insertionTete();

} // namespace PurificateurHTML
