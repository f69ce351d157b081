#pragma once

#include "store/Checkpoint.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QtQml/qqmlregistration.h>

/// The restore points a sheet lists, in the store's order (newest first): each one's label,
/// its date as the user reads it, and whether it is the one selected. Its hash stays inside.
/// Owned by the sheet's controller.
class CheckpointListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the restore point sheets")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        LabelRole,
        DateRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit CheckpointListModel(QObject* parent = nullptr);

    // Day, abbreviated month, hour and minute in the locale's own order; no year or seconds.
    static QString formatDate(const QDateTime& date, const QLocale& locale = QLocale());

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Checkpoint>& points() const { return m_points; }
    void setPoints(const QList<Checkpoint>& points);
    void setSelected(const QString& id);

private:
    QList<Checkpoint> m_points;
    QString m_selected;
};
