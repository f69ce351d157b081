#pragma once

#include "ui/main/transcript/LiveText.h"
#include "ui/main/transcript/StyledText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

/// A code block's coloured code cut into pieces of a few lines and a bounded number of
/// characters (a longer line goes on in the next piece), one row per piece, each shown by a
/// text view of its own. A streamed block only grows at its end, so each new line changes and
/// lays out again its last piece alone, however long the block has become. A code too large
/// to show whole shows its head, and `cutNote` says so and how to get it whole.
class CodeChunks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    /// A text to follow: the code is that text's, from now on.
    Q_PROPERTY(LiveText* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY codeChanged)
    Q_PROPERTY(bool isLong READ isLong NOTIFY codeChanged)
    /// Its first three lines, each within a bound: the folded block's preview.
    Q_PROPERTY(QString preview READ preview NOTIFY codeChanged)
    /// "" when the code is shown whole.
    Q_PROPERTY(QString cutNote READ cutNote NOTIFY codeChanged)

public:
    static constexpr int linesPerChunk = 32;
    static constexpr qsizetype charactersPerChunk = 2000;
    // What a block shows at most; the rest is copied or opened in a window.
    static constexpr qsizetype shownLimit = 100000;
    // What it shows at most of lines longer than a piece: such a line is shown as rows of a
    // piece each, which all lie in sight at once (they scroll sideways, not down), so they
    // bound what a frame draws, as for a paragraph.
    static constexpr qsizetype wideLimit = 20000;

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] LiveText* source() const { return m_source; }
    void setSource(LiveText* source);
    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString& language);
    /// Line feeds + 1: a final line feed counts an empty last line.
    [[nodiscard]] int lineCount() const { return int(m_lineFeeds + 1); }
    /// More than 10 line feeds or more than 800 characters.
    [[nodiscard]] bool isLong() const;
    [[nodiscard]] QString preview() const;
    [[nodiscard]] QString cutNote() const;
    /// Whether piece `row` ends its last line (the next piece starts a line).
    Q_INVOKABLE bool endsLine(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// Shows piece `row` in `document` from now on, and keeps it up to date.
    Q_INVOKABLE void show(int row, QQuickTextDocument* document);
    /// The coloured text of piece `row`: its lines, without the line feed that ends its last.
    [[nodiscard]] StyledText piece(int row);

signals:
    void codeChanged();
    void languageChanged();
    void sourceChanged();

private:
    struct Shown {
        QPointer<QQuickTextDocument> document;
        StyledText styled;
    };

    /// Cuts the shown head into pieces again from piece `from` on.
    void cutFrom(int from);
    /// Where piece `row` ends in the code.
    [[nodiscard]] qsizetype rowEnd(int row) const;
    void recolour();
    void write(int row);

    QString m_code;
    QString m_language;
    QPointer<LiveText> m_source;
    QMetaObject::Connection m_following;
    qsizetype m_lineFeeds = 0;
    // How much of the code is shown, and where its pieces start.
    qsizetype m_headEnd = 0;
    QList<qsizetype> m_pieces{0};
    // Coloured when a view first needs it: a folded block shows no piece.
    StyledText m_styled;
    bool m_coloured = false;
    // Where colouring may start again as the code grows (see CodeHighlighter::grow).
    qsizetype m_settled = 0;
    QList<Shown> m_shown; // by row
};
