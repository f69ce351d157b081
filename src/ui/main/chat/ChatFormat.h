#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// The chat views' texts and measures that come from the transcript's own rules: the live
/// status labels, the gauge, the bottom test, the tool and run tags, the retry button, the
/// question card's choice and the diff and checklist rows. Stateless.
class ChatFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString elapsedLabel(const QDateTime& since, const QDateTime& now);
    Q_INVOKABLE static QString volumeLabel(qint64 chars);
    Q_INVOKABLE static bool cursorOn(const QDateTime& now);
    Q_INVOKABLE static double gaugeFill(double fraction, double width);
    Q_INVOKABLE static bool atBottom(double anchorTop, double areaBottom);
    /// "[en cours]", "[erreur]", "[essai]" or "[ok]" for a tool value of the transcript.
    Q_INVOKABLE static QString toolTag(const QVariantMap& tool, bool running);
    /// The run header's "[en cours]", "[ok]" or "[erreur]", for a run with `errors` failures
    /// no later call made up for.
    Q_INVOKABLE static QString runTag(bool live, int errors);
    /// Whether a message item shows its retry button.
    Q_INVOKABLE static bool canRetry(const QString& role, bool endsTranscript, bool streaming);
    /// "· 12.3s" for an answer that took more than 0.05 s; empty otherwise.
    Q_INVOKABLE static QString elapsedText(double seconds);
    Q_INVOKABLE static QVariantList questionClicked(const QVariantList& selected, int index,
                                                    bool multiple);
    /// The lines of a stored diff: kind ("added", "removed", "context", "gap") and text, a
    /// long line cut with "…".
    Q_INVOKABLE static QVariantList diffLines(const QString& diff);
    /// "done", "current" or "pending" for step `index` of a checklist at step `current`.
    Q_INVOKABLE static QString checklistState(int index, int current);
    /// The output form's text: "(vide)", or the first 20000 characters.
    Q_INVOKABLE static QString outputText(const QString& output);
    /// "" when the output form shows the whole output, else our line saying how much it shows.
    Q_INVOKABLE static QString outputNote(const QString& output);
    /// Whether a screenshot decodes, strictly, to an image.
    Q_INVOKABLE static bool isImage(const QString& base64);
};
