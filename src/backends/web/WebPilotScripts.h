#pragma once

#include <QString>

// The scripts the browser pilot runs in its page. Each is one self-contained function call
// whose value, a text, is the whole answer of the page.
namespace WebPilotScripts {

// "INTROUVABLE", or "OK « <label> »" after clicking the best match of `wanted`.
QString click(const QString& wanted);
// "INTROUVABLE", "OPTION_INTROUVABLE", or "OK « <label> »" after filling the best field.
QString fill(const QString& wanted, const QString& value);
// The visible interactive elements, one line each, or "(aucun element interactif visible)".
QString elements();
// The rendered text of the body, cut to 6000 characters.
QString pageText();

} // namespace WebPilotScripts
