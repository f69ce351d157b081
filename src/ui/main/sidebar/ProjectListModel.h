#pragma once

#include "store/Project.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class ConversationListModel;

/// The project rows of the sidebar's Agent tab, kept by project id, each with the list of the
/// conversations it may show (a ConversationListModel this model owns) and its mission dots.
/// Owned by the sidebar's controller; main thread.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sidebar's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ProjectIdRole = Qt::UserRole + 1,
        NameRole,
        // The folder's palette colour; transparent when the project has none.
        TintRole,
        HasTintRole,
        AgentActiveRole,
        AgentPendingRole,
        ConversationsRole,
    };

    struct Row {
        QString projectId;
        QString name;
        QColor tint;
        bool hasTint = false;
        bool agentActive = false;
        bool agentPending = false;
        bool operator==(const Row&) const = default;
    };

    explicit ProjectListModel(QObject* parent = nullptr);

    void setProjects(const QList<Project>& projects, const QSet<QString>& active,
                     const QSet<QString>& pending);
    // The conversations list of a listed project; null for a project not listed.
    [[nodiscard]] ConversationListModel* conversations(const QString& projectId) const;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Row> m_rows;
    QHash<QString, ConversationListModel*> m_conversations;
};
