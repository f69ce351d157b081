#pragma once

#include "ui/main/transcript/LiveText.h"
#include "ui/main/transcript/MarkdownReader.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/// The rows of one answer for the Markdown view: each block, and each item of a list, is a row.
/// A streamed answer is read from where the last piece left off, and a piece changes only the
/// rows it changed: a list's new items are inserted rows. Each row's text is also a live text of
/// its own, so that a block growing with a streamed answer reaches its view without passing
/// through the script engine.
class MarkdownBlocksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// A text to follow: the model's text is that text's, from now on.
    Q_PROPERTY(LiveText* source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        BodyRole,
        LevelRole,
        LanguageRole,
        NumberRole,
        BodyTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] LiveText* source() const { return m_source; }
    void setSource(LiveText* source);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();
    void sourceChanged();

private:
    // Makes the rows from `from` on those of `rows`; the rows before `from` are unchanged.
    void show(qsizetype from, const QList<MarkdownRow>& rows);

    QString m_text;
    MarkdownReader m_reader;
    qsizetype m_read = 0;     // characters of m_text the reader has read, up to a line feed
    qsizetype m_searched = 0; // characters of m_text searched for a line feed
    QList<MarkdownRow> m_rows;
    // The rows' live texts, by row, made when a view asks for one. The script engine owns
    // them and lets each go once no view holds it: every object it knows is visited at each of
    // its collections, and one per row kept for the model's life made each cost the whole
    // answer.
    mutable QList<QPointer<LiveText>> m_bodies;
    QPointer<LiveText> m_source;
    QMetaObject::Connection m_following;
};
