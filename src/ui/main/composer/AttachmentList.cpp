/*
 * Presents two separate lists as one column of rows, pictures first and files after them. data()
 * and removeRow() find a file by subtracting the picture count from the row, so adding or removing
 * a picture shifts every file row. Each change sits between the begin and end calls Qt models
 * require, and countChanged follows once the new count can be read.
 */
#include "AttachmentList.h"

#include "models/MediaKind.h"

#include <QFileInfo>

int AttachmentList::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_images.size() + m_files.size());
}

QVariant AttachmentList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const bool image = row < m_images.size();
    // With 2 pictures, row 4 is the file at index 2.
    const QString name =
        image ? m_images.at(row).name
              : QFileInfo(m_files.at(row - m_images.size()).toLocalFile()).fileName();
    switch (role) {
    case isImageRole:
        return image;
    case nameRole:
        return name;
    case symbolRole:
        return image ? QStringLiteral("photo") : fileSymbol(name);
    case thumbnailRole:
        return image ? m_images.at(row).prepared.thumbnailURL : QString();
    }
    return {};
}

QHash<int, QByteArray> AttachmentList::roleNames() const {
    return {{isImageRole, "isImage"},
            {nameRole, "name"},
            {symbolRole, "symbol"},
            {thumbnailRole, "thumbnail"}};
}

void AttachmentList::appendImage(const Image& image) {
    // A new picture goes after the last picture, not at the end: with 2 pictures and 3 files it
    // becomes row 2 and the files move to rows 3 to 5.
    const int row = int(m_images.size());
    beginInsertRows({}, row, row);
    m_images.append(image);
    endInsertRows();
    emit countChanged();
}

void AttachmentList::appendFile(const QUrl& file) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_files.append(file);
    endInsertRows();
    emit countChanged();
}

void AttachmentList::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    if (row < m_images.size())
        m_images.removeAt(row);
    else
        m_files.removeAt(row - m_images.size());
    endRemoveRows();
    emit countChanged();
}

void AttachmentList::clearImages() {
    // An empty list would give the range 0 to -1, which beginRemoveRows() does not accept.
    if (m_images.isEmpty()) return;
    beginRemoveRows({}, 0, int(m_images.size()) - 1);
    m_images.clear();
    endRemoveRows();
    emit countChanged();
}

void AttachmentList::clearFiles() {
    if (m_files.isEmpty()) return;
    const int first = int(m_images.size());
    // With 2 pictures and 3 files, rows 2 to 4 go.
    beginRemoveRows({}, first, first + int(m_files.size()) - 1);
    m_files.clear();
    endRemoveRows();
    emit countChanged();
}

QString AttachmentList::fileSymbol(const QString& fileName) {
    switch (MediaKind::of(fileName)) {
    case MediaKind::image: // a picture that did not decode
        return QStringLiteral("photo");
    case MediaKind::video:
        return QStringLiteral("film");
    case MediaKind::audio:
        return QStringLiteral("waveform");
    case MediaKind::pdf:
        return QStringLiteral("doc.richtext");
    case MediaKind::texte:
    case MediaKind::inconnu:
        break;
    }
    return QStringLiteral("doc");
}
