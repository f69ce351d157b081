#pragma once

#include "ui/main/transcript/LiveText.h"
#include "ui/main/transcript/StyledText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

/// A code block's coloured code cut into pieces of a few lines, one row per piece, each shown
/// by a text view of its own. A streamed block only grows at its end, so each new line
/// changes and lays out again its last piece alone, however long the block has become.
class CodeChunks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    /// A text to follow: the code is that text's, from now on.
    Q_PROPERTY(LiveText* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY codeChanged)
    Q_PROPERTY(bool isLong READ isLong NOTIFY codeChanged)

public:
    static constexpr int linesPerChunk = 32;

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] LiveText* source() const { return m_source; }
    void setSource(LiveText* source);
    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString& language);
    /// Line feeds + 1: a final line feed counts an empty last line.
    [[nodiscard]] int lineCount() const { return int(m_lineStarts.size()); }
    /// More than 10 line feeds or more than 800 characters.
    [[nodiscard]] bool isLong() const;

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

    [[nodiscard]] int rowsFor(qsizetype lines) const;
    /// Where piece `row` ends in the code.
    [[nodiscard]] qsizetype rowEnd(int row) const;
    void recolour();
    void write(int row);

    QString m_code;
    QString m_language;
    QPointer<LiveText> m_source;
    QMetaObject::Connection m_following;
    QList<qsizetype> m_lineStarts{0};
    // Coloured when a view first needs it: a folded block shows no piece.
    StyledText m_styled;
    bool m_coloured = false;
    // Where colouring may start again as the code grows (see CodeHighlighter::grow).
    qsizetype m_settled = 0;
    QList<Shown> m_shown; // by row
};
