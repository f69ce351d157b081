#pragma once

#include "ui/main/transcript/LiveText.h"
#include "ui/main/transcript/Markdown.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

/// The blocks of one answer for the Markdown view, parsed again whenever the text changes.
/// Each block's text is also a live text of its own, so that a block growing with a streamed
/// answer reaches its view without passing through the script engine.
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
        ItemsRole,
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
    QString m_text;
    QList<MarkdownBlock> m_blocks;
    // The blocks' live texts, by row; kept when rows go, for the views still holding them.
    QList<LiveText*> m_bodies;
    QPointer<LiveText> m_source;
    QMetaObject::Connection m_following;
};
