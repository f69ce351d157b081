#pragma once

#include "ImageAttachment.h"

#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// What waits to go with the next request: the pictures (ready to send) and then the other
/// files (by location), each in the order attached. The composer owns it; the attachment strip
/// shows one thumbnail or chip per row. Main thread.
class AttachmentList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        isImageRole = Qt::UserRole + 1,
        nameRole,
        symbolRole,
        thumbnailRole,
    };

    struct Image {
        QString name;
        ImageAttachment::Prepared prepared;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Image>& images() const { return m_images; }
    [[nodiscard]] const QList<QUrl>& files() const { return m_files; }
    [[nodiscard]] bool isEmpty() const { return m_images.isEmpty() && m_files.isEmpty(); }

    void appendImage(const Image& image);
    void appendFile(const QUrl& file);
    /// Removes the entry shown at `row`; nothing for a row outside the list.
    void removeRow(int row);
    void clearImages();
    void clearFiles();

    /// The symbol of a file chip, by the file's kind.
    static QString fileSymbol(const QString& fileName);

signals:
    void countChanged();

private:
    QList<Image> m_images;
    QList<QUrl> m_files;
};
