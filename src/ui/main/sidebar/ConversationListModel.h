#pragma once

#include "store/Conversation.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

/// One list of conversation rows of the sidebar (a project's, the discussions folder, the
/// pinned or recent chats, the search results): the rows follow the list the controller hands
/// in, each kept by its conversation's project and id, so a row on screen keeps its state (hover,
/// rename field) while its conversation stays listed; only a change of many rows at once resets
/// the list. `limit` shows only the first rows; `showAll` keeps a project row's choice to show
/// them all, as its view may be made again when it scrolls back into sight. Owned by the
/// sidebar's controller; main thread.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sidebar's controller")
    // How many rows show at most; negative: all.
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    // The length of the whole list, shown rows or not.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool showAll READ showAll WRITE setShowAll NOTIFY showAllChanged)

public:
    enum Role {
        ConversationIdRole = Qt::UserRole + 1,
        ProjectIdRole,
        TitleRole,
        DateTextRole,
        SubtitleRole,
        PinnedRole,
    };

    struct Row {
        QString conversationId;
        QString projectId;
        QString title;
        QString dateText;
        QString subtitle;
        bool pinned = false;
        bool operator==(const Row&) const = default;
    };

    explicit ConversationListModel(QObject* parent = nullptr);

    // The rows of these conversations, pinned when `pinnedEntries` holds "<project>|<id>", with
    // a subtitle for each from `subtitles` (by project id; none when absent).
    void setConversations(const QList<Conversation>& conversations,
                          const QSet<QString>& pinnedEntries,
                          const QHash<QString, QString>& subtitles = {});

    [[nodiscard]] int limit() const { return m_limit; }
    void setLimit(int limit);
    [[nodiscard]] int totalCount() const { return int(m_all.size()); }
    [[nodiscard]] int count() const { return int(m_shown.size()); }
    [[nodiscard]] bool showAll() const { return m_showAll; }
    void setShowAll(bool showAll);
    [[nodiscard]] const QList<Row>& rows() const { return m_shown; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The day and the short month name, in the user's language.
    static QString dateText(const QDateTime& modified);

signals:
    void limitChanged();
    void totalCountChanged();
    void countChanged();
    void showAllChanged();

private:
    // Moves the shown rows to `wanted` with row removals, moves and inserts, and changes the
    // rows whose text changed.
    void show(const QList<Row>& wanted);

    // More inserted and removed rows than this make one reset of the list.
    static constexpr qsizetype bulkChange = 100;

    QList<Row> m_all;
    QList<Row> m_shown;
    int m_limit = -1;
    bool m_showAll = false;
};
