#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// How the mail views show a text that comes in a mail. What is stored stays as it came;
/// only what is drawn and read aloud is shaped here, the same way in every view:
/// - a header text (subject, sender's name and address) is one line of at most
///   `borneEntete` characters, cut with "…" at a character's end; line breaks and other
///   control characters read as spaces, and the invisible format characters (bidi overrides,
///   embeddings and isolates, marks, zero-width spaces, tags) are dropped, so the text shows
///   in its true order and cannot reorder what stands around it. The joiners, which scripts and
///   emoji need to draw, stay;
/// - in a line of ours that holds such a text ("sender · date"), the text stands in a
///   first-strong isolate: a sender written right to left stays on its side of the line;
/// - an accessible name is at most `borneNom` characters and "…";
/// - a preview or a reason on a card keeps its lines, drops the same format characters and is
///   at most `borneExtrait` characters and "…".
/// The bounds count UTF-16 units: a letter with thousands of marks on it is cut too.
class TexteCourriel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static constexpr qsizetype borneEntete = 300;
    static constexpr qsizetype borneNom = 300;
    static constexpr qsizetype borneExtrait = 600;

    /// A header text as the views show it.
    Q_INVOKABLE static QString entete(const QString& texte);
    /// A text in a first-strong isolate, to stand inside a line of ours.
    Q_INVOKABLE static QString isole(const QString& texte);
    /// A header text shown inside a line of ours: `isole(entete(texte))`.
    Q_INVOKABLE static QString dansLigne(const QString& texte);
    /// An accessible name made of any text.
    Q_INVOKABLE static QString nom(const QString& texte);
    /// A text of several lines from outside (the secretary's words, a server's refusal) as the
    /// desk shows it: its lines kept, the format characters dropped.
    Q_INVOKABLE static QString propre(const QString& texte);
    /// A preview or a reason as a card shows it: its characters without the format ones, at
    /// most `borneExtrait` of them.
    Q_INVOKABLE static QString extrait(const QString& texte);
    /// The text's head of at most `borne` units ending at a character's end, then "…"; the
    /// text itself when it fits.
    static QString coupe(const QString& texte, qsizetype borne);
    /// Puts the whole text on the clipboard: words shown by their head are given whole.
    Q_INVOKABLE static void copie(const QString& texte);
    /// A count written the French way: "50 000" (groups of three set apart by a narrow
    /// no-break space).
    Q_INVOKABLE static QString nombre(qint64 n);
};
