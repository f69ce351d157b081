#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// A text too large for the text view, as rows of at most `columns` characters: each line is
/// cut into pieces so that a list draws only the pieces in sight, however long the line. Keeps
/// the text (shared, not copied) and where each piece starts; a row knows the place of its
/// first character in the text, for selections that span rows. Owned by the file editor's
/// controller.
class TextLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the file editor")
    // How many characters a row holds at most; the view sets it from its width.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)

public:
    enum Role {
        LineRole = Qt::UserRole + 1,
        StartRole,
    };
    static constexpr int defaultColumns = 200;

    explicit TextLinesModel(QObject* parent = nullptr);

    void setText(const QString& text);
    // The same with the places where its lines start, found beforehand (on another thread).
    void setText(const QString& text, QList<qsizetype> lineStarts);
    // The same with where its rows start for `columns` characters, also found beforehand: cut
    // anew if the width changed meanwhile.
    void setText(const QString& text, QList<qsizetype> lineStarts, QList<qsizetype> rows,
                 int columns);
    [[nodiscard]] static QList<qsizetype> lineStarts(const QString& text);
    // Where the rows of at most `columns` characters start, the text's lines starting at
    // `lineStarts`.
    [[nodiscard]] static QList<qsizetype>
    rowStarts(const QString& text, const QList<qsizetype>& lineStarts, int columns);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);
    [[nodiscard]] int length() const { return int(m_text.size()); }

    // The row that holds the character at `offset` (the last row past the end).
    Q_INVOKABLE int rowOf(int offset) const;
    // The text from `from` to `to` (in either order), as the file holds it.
    Q_INVOKABLE QString textBetween(int from, int to) const;
    // Puts the text from `from` to `to` on the clipboard; nothing when the range is empty.
    Q_INVOKABLE void copy(int from, int to) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void columnsChanged();
    void textChanged();

private:
    void cut();

    QString m_text;
    int m_columns = defaultColumns;
    // Where each line starts, then where each row starts.
    QList<qsizetype> m_lines;
    QList<qsizetype> m_starts;
};
