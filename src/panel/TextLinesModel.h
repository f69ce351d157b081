#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The lines of a text too large for the text view, one row each, for a list that only draws
/// the lines in sight. Keeps the text (shared, not copied) and where each line starts. Owned
/// by the file editor's controller.
class TextLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the file editor")

public:
    enum Role {
        LineRole = Qt::UserRole + 1,
    };

    explicit TextLinesModel(QObject* parent = nullptr);

    void setText(const QString& text);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QString m_text;
    QList<qsizetype> m_starts;
};
