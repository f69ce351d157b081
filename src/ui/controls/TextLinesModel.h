#pragma once

#include "core/TextRows.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// A text of any size and shape as rows of at most `columns` characters: each line (ended by
/// CR, LF or CRLF) is cut into pieces so that a list draws only the pieces in sight, however
/// long the line. Keeps the text (shared, not copied) and where each row starts (TextRows: two
/// bytes a line, found once for the text, and four for each row that goes on with a longer
/// line); a row knows the place of its first character in the text, for selections that span
/// rows. A large text is cut on another thread, at first and for each new width: the rows of
/// the old width stay until the new ones are in. Shown by TextLines.
class TextLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // How many characters a row holds at most; the view sets it from its width.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
    // Whether rows are being cut aside for the text or the width.
    Q_PROPERTY(bool cutting READ cutting NOTIFY cuttingChanged)

public:
    enum Role {
        LineRole = Qt::UserRole + 1,
        StartRole,
    };
    static constexpr int defaultColumns = 200;
    // Texts longer than this are cut into rows on another thread (a few milliseconds of work
    // below it).
    static constexpr qsizetype cutAsideFrom = 2000000;

    explicit TextLinesModel(QObject* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    // The same with its rows, cut aside beforehand for `rows.columns()`: taken as they are
    // (never cut twice), then cut anew, their line starts kept, if the width changed meanwhile.
    void setText(const QString& text, TextRows rows);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);
    [[nodiscard]] int length() const { return int(m_text.size()); }
    [[nodiscard]] bool cutting() const { return m_cutting > 0; }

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
    void cuttingChanged();
    // New rows are in (for a new text or width): a view puts back in sight what it showed.
    void rowsCut();

private:
    void cut();
    // Cuts the rows for the text and width as they stand on another thread, for `generation`.
    void cutAside(quint64 generation);
    // Rows cut here replace the old ones at once; rows cut aside (many) come as changes.
    void take(TextRows rows, bool aside);

    QString m_text;
    int m_columns = defaultColumns;
    TextRows m_rows;
    // Each cut's number: a cut that ends after a newer one started is dropped.
    quint64 m_generation = 0;
    int m_cutting = 0;
    // A cut was asked for while one ran aside: made once it ends.
    bool m_cutAgain = false;
};
