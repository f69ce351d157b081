#pragma once

#include "ui/main/transcript/Markdown.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

/// The blocks of one answer for the Markdown view, parsed again whenever the text changes.
class MarkdownBlocksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        BodyRole,
        LevelRole,
        LanguageRole,
        ItemsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();

private:
    QString m_text;
    QList<MarkdownBlock> m_blocks;
};
