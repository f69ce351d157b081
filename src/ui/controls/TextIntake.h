#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QQuickItem;

/// What an editable field of the window takes in one go: a paste (the keys, the middle click),
/// a drop, a text typed in at once (an input method's commit). Each is measured before the
/// text view takes any of it: the view lays out what it takes, and a text past what it lays
/// out within a frame held the window for minutes. Past the field's bound the text is refused,
/// what the field holds stays as it was, and an alert line beside the field says the sizes.
/// A single-line field's bound is its largest length, which Qt would otherwise keep silently
/// by cutting. Application-wide, main thread; a field that judges its own pastes (the editor,
/// by the same measure) says so with the property `judgesItsPaste`.
class TextIntake : public QObject {
    Q_OBJECT

public:
    // The measure of the window's text views (see FileEditorBench): past this many characters,
    // or this many lines, a key takes longer than a frame on a loaded machine. A line longer
    // than a piece counts as the pieces it is laid out as.
    static constexpr qsizetype characterBound = 1024 * 1024;
    static constexpr qsizetype lineBound = 20000;
    static constexpr qsizetype pieceLength = 200;

    enum class Way {
        Paste,
        Drop,
        Typed
    };

    struct Size {
        qsizetype characters = 0;
        // Lines as the text has them (line feeds, carriage returns, the separators).
        qsizetype lines = 1;
        // Lines as a view lays them out: a long line as its pieces.
        qsizetype rows = 1;
    };
    [[nodiscard]] static Size measure(QStringView text);

    /// The refusal's sentence: the whole text as it would be, and the field's bound (no lines
    /// for a single-line field).
    [[nodiscard]] static QString refusal(Way way, const Size& after, qsizetype characters,
                                         std::optional<qsizetype> lines, const QString& where);

    /// Why `incoming`, put in place of the selection of `field`, is refused; nothing when the
    /// field takes it.
    [[nodiscard]] static std::optional<QString> judge(QQuickItem* field, const QString& incoming,
                                                      Way way);

    /// From now on, in every window. Idempotent.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void say(QQuickItem* field, const QString& refusal);
};
