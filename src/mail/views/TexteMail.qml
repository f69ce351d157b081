import QtQuick
import Korvu.Controls
import Korvu.Mail

// A text of the mail views, whatever it holds (a mail's header, a preview, the secretary's or
// the user's words): read as static text under a name of bounded length, never the whole of a
// long text as a name.
PlainText {
    Accessible.name: TexteCourriel.nom(text)
}
