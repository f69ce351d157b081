#pragma once

#include "store/ChatMessage.h"
#include "ui/main/chat/ToolCalls.h"
#include "ui/main/transcript/ChatView.h"
#include "ui/main/transcript/LiveText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TranscriptModel;

/// The transcript's items for the chat view: the engine's messages folded into single
/// messages and runs of tool-only answers, kept in step with the engine's transcript model.
/// Each change of the transcript is applied as the fewest row changes (a streamed token
/// changes one row; an item keeps its row while its run grows), never as a reset, so the views
/// of the items keep their state. Made and owned by the chat controller.
class ChatItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat controller")

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        KindRole,
        MessageRole,
        ContentRole,
        ImagesRole,
        ElapsedRole,
        CallsRole,
        EndsTranscriptRole,
        PromptRole,
        PreviewPathRole,
        RunSummaryRole,
        RunErrorsRole,
        RunErrorTextRole,
        RunRetryTextRole,
        BodyRole,
    };

    using QAbstractListModel::QAbstractListModel;

    /// Follows another transcript (none: no items).
    void setSource(TranscriptModel* source);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<ChatItem>& items() const { return m_items; }
    /// The row of the item with that id; -1 for none.
    Q_INVOKABLE int rowOf(const QString& itemId) const;
    /// The path of the newest web page written, empty for none.
    [[nodiscard]] QString previewPath() const { return m_preview ? m_preview->path : QString(); }

    /// One call as the tool views read it: its fields, its action noun and symbol, and what
    /// its block derives from it.
    static QVariantMap toolValue(const ToolInvocation& call, bool recovered);

signals:
    /// The messages changed (after the rows were updated).
    void transcriptChanged();
    /// Another conversation comes in place of the rows shown: every row goes, or comes.
    void swapping();

private:
    // Folds the transcript again and applies the difference to the rows.
    void sync();
    // The roles of a kept row that change to show `item`: none when it shows the same, every
    // role (an empty list) when it is of another kind.
    [[nodiscard]] std::optional<QList<int>>
    changedRoles(qsizetype oldRow, const ChatItem& item,
                 const std::optional<ChatView::HTMLWrite>& preview, const QUuid& lastId) const;

    QPointer<TranscriptModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<ChatItem> m_items;
    std::optional<ChatView::HTMLWrite> m_preview;
    QUuid m_lastId;
    // Each item's text as a live text, by item id: a streamed answer reaches its view through
    // it, not through the script engine.
    QHash<QUuid, LiveText*> m_bodies;
    // Each card's value as last given, by call: an answer of many calls gives again only the
    // cards that changed, not every card at each call.
    struct Card {
        ToolInvocation call;
        bool recovered = false;
        QVariantMap value;
    };
    mutable QHash<QUuid, Card> m_cards;
    [[nodiscard]] const QVariantMap& cardValue(const ToolInvocation& call, bool recovered) const;
    // Each item's calls as rows, by item id, made when a view first asks for them: a view of
    // a long run makes the card of a new call only, and no list of every card crosses the
    // script engine at each call.
    mutable QHash<QUuid, ToolCalls*> m_calls;
    [[nodiscard]] ToolCalls* callsOf(const ChatItem& item) const;
    [[nodiscard]] QList<QVariantMap> callValues(const ChatItem& item) const;
};
