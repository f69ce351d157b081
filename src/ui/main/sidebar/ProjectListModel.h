#pragma once

#include "store/Project.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>

class ConversationListModel;

/// The project rows of the sidebar's Agent tab, kept by project id, each with the list of the
/// conversations it may show (a ConversationListModel this model owns) and its mission dots.
/// A project's list is made when it is first asked for, as a row shows it, and filled by the
/// controller's `ConversationFiller`: a store of many projects costs no rows for the
/// conversations nobody looks at. Owned by the sidebar's controller; main thread.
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
        // Its record cannot be read: the row says so.
        RecordUnreadableRole,
    };

    struct Row {
        QString projectId;
        QString name;
        QColor tint;
        bool hasTint = false;
        bool agentActive = false;
        bool agentPending = false;
        bool recordUnreadable = false;
        bool operator==(const Row&) const = default;
    };

    // Fills a project's list with what it may show.
    using ConversationFiller =
        std::function<void(const QString& projectId, ConversationListModel& list)>;

    explicit ProjectListModel(QObject* parent = nullptr);

    void setConversationFiller(ConversationFiller filler) { m_filler = std::move(filler); }

    void setProjects(const QList<Project>& projects, const QSet<QString>& active,
                     const QSet<QString>& pending);
    // The conversations list of a listed project, made and filled at the first call; null for
    // a project not listed.
    [[nodiscard]] ConversationListModel* conversations(const QString& projectId) const;
    // Fills again the lists made so far.
    void refreshConversations();

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Row> m_rows;
    ConversationFiller m_filler;
    // Made on demand, from const readers too.
    mutable QHash<QString, ConversationListModel*> m_conversations;
};
