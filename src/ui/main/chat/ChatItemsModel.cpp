/*
 * Presents the transcript's messages as a flat list of items, each a single message or a run of
 * tool calls. Any change in the source leads to sync, which regroups all the messages, compares
 * the result with the rows held, and announces only the rows and roles that differ. Live texts and
 * call lists are objects kept by item id across syncs, so a view holding one is updated in place
 * rather than rebuilt. The order inside sync matters: differences are worked out against the old
 * state, live texts are ready before rows appear, and value changes are told once the new state is
 * stored.
 */
#include "ui/main/chat/ChatItemsModel.h"

#include "agent/ToolPresentation.h"
#include "engine/TranscriptModel.h"
#include "ui/main/chat/ToolBlockFacts.h"
#include "ui/main/chat/ToolRunFacts.h"

#include <QVariantList>

void ChatItemsModel::setSource(TranscriptModel* source) {
    if (m_source == source) return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (source) {
        // Every kind of change takes the same path: sync compares whole lists, so the rows named
        // by the signal are not needed.
        const auto follow = [this] { sync(); };
        m_connections = {
            connect(source, &QAbstractItemModel::rowsInserted, this, follow),
            connect(source, &QAbstractItemModel::rowsRemoved, this, follow),
            connect(source, &QAbstractItemModel::rowsMoved, this, follow),
            connect(source, &QAbstractItemModel::dataChanged, this, follow),
            connect(source, &QAbstractItemModel::modelReset, this, follow),
            connect(source, &QObject::destroyed, this, [this] { setSource(nullptr); }),
        };
    }
    sync();
}

// Tells which roles differ between an old row and its new item. No value means nothing changed,
// while an empty list means every role did, as in dataChanged. It reads m_items, m_preview and
// m_lastId as the old state, so sync must call it before replacing them.
std::optional<QList<int>>
ChatItemsModel::changedRoles(qsizetype oldRow, const ChatItem& item,
                             const std::optional<ChatView::HTMLWrite>& preview,
                             const QUuid& lastId) const {
    const ChatItem& old = m_items.at(oldRow);
    if (old.kind != item.kind) return QList<int>();
    const auto previewOf = [](const std::optional<ChatView::HTMLWrite>& write, const QUuid& id) {
        return write && write->itemId == id ? write->path : QString();
    };
    const auto endsWith = [](const ChatItem& candidate, const QUuid& id) {
        return candidate.messages.last().id == id;
    };
    // Only the roles that changed are given again: a streamed token reaches its view through
    // the item's live text, and giving every role again made the view make its cards anew.
    QList<int> roles;
    const ChatMessage& before = old.messages.first();
    const ChatMessage& now = item.messages.first();
    if (before.role != now.role) roles << MessageRole << PromptRole;
    if (before.content != now.content) roles << ContentRole << PromptRole;
    if (before.images != now.images) roles << ImagesRole;
    if (before.elapsed != now.elapsed) roles << ElapsedRole;
    bool toolsChanged = old.messages.size() != item.messages.size();
    for (qsizetype i = 0; !toolsChanged && i < item.messages.size(); ++i)
        toolsChanged = old.messages.at(i).tools != item.messages.at(i).tools;
    // The calls' own rows tell their views; the role is taken out before the rows are told.
    if (toolsChanged)
        roles << CallsRole << RunSummaryRole << RunErrorsRole << RunErrorTextRole
              << RunRetryTextRole;
    if (previewOf(m_preview, old.id()) != previewOf(preview, item.id())) roles << PreviewPathRole;
    // An item can lose or gain this without changing itself: when a new item is appended, the
    // former last one no longer ends the transcript.
    if (endsWith(old, m_lastId) != endsWith(item, lastId)) roles << EndsTranscriptRole;
    // Catches a difference none of the tests above look for, such as new content in the second
    // message of a run, so that the row is still told.
    if (roles.isEmpty() && old.messages != item.messages) roles << ContentRole;
    if (roles.isEmpty()) return std::nullopt;
    return roles;
}

void ChatItemsModel::sync() {
    const QList<ChatMessage> messages = m_source ? m_source->messages() : QList<ChatMessage>();
    const QList<ChatItem> items = ChatView::grouped(messages);
    const std::optional<ChatView::HTMLWrite> preview =
        items.isEmpty() ? std::nullopt : ChatView::latestHTMLWrite(items);
    const QUuid lastId = messages.isEmpty() ? QUuid() : messages.last().id;

    // The rows that keep their identity at both ends stay; the middle is replaced.
    const qsizetype oldCount = m_items.size();
    const qsizetype newCount = items.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_items.at(head).id() == items.at(head).id())
        ++head;
    qsizetype tail = 0;
    // The tail may only use rows the head left over, so no row is counted at both ends. From A B C
    // to A X C, head is 1 and tail is 1, and only row 1 is replaced. From A B to A B C, head is 2
    // and tail is 0, and row 2 is inserted.
    while (tail < oldCount - head && tail < newCount - head &&
           m_items.at(oldCount - 1 - tail).id() == items.at(newCount - 1 - tail).id())
        ++tail;

    QList<std::pair<qsizetype, QList<int>>> changed;
    for (qsizetype row = 0; row < head; ++row)
        if (const auto roles = changedRoles(row, items.at(row), preview, lastId))
            changed.append({row, *roles});
    for (qsizetype i = 0; i < tail; ++i) {
        // The comparison uses the old row but the new one is recorded, because dataChanged is sent
        // after the rows have moved. With 3 old rows, 5 new ones and a tail of 1, old row 2 is
        // told as row 4.
        const qsizetype newRow = newCount - 1 - i;
        if (const auto roles = changedRoles(oldCount - 1 - i, items.at(newRow), preview, lastId))
            changed.append({newRow, *roles});
    }

    // Each item's live text holds its first message's text before its row shows.
    QHash<QUuid, LiveText*> bodies;
    for (const ChatItem& item : items) {
        // Taking each body out of m_bodies leaves there only those whose items are gone. A body is
        // found by id, so an item that changes place keeps its own.
        LiveText* body = m_bodies.take(item.id());
        if (!body) body = new LiveText(this);
        body->setText(item.messages.first().content);
        bodies.insert(item.id(), body);
    }
    // Those of the items gone go once their views have let them go.
    for (LiveText* gone : std::as_const(m_bodies))
        gone->deleteLater();
    m_bodies = bodies;

    // Sent before any row is touched, when no row survives at either end. Going from nothing to a
    // single item does not count, but going from nothing to several does.
    if (head == 0 && tail == 0 && (oldCount > 1 || newCount > 1)) emit swapping();
    if (oldCount - tail > head) {
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        m_items.remove(head, oldCount - tail - head);
        endRemoveRows();
    }
    if (newCount - tail > head) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        for (qsizetype row = head; row < newCount - tail; ++row)
            m_items.insert(row, items.at(row));
        endInsertRows();
    }
    // Another conversation, or none: the cards given so far are not asked again.
    if (head == 0) m_cards.clear();
    // The insertions covered only the middle rows; this also brings the kept rows' contents up to
    // date.
    m_items = items;
    m_preview = preview;
    m_lastId = lastId;

    // The calls of the items still shown are kept; those whose calls changed are told.
    QHash<QUuid, ToolCalls*> calls;
    for (const ChatItem& item : std::as_const(m_items))
        if (ToolCalls* kept = m_calls.take(item.id())) calls.insert(item.id(), kept);
    for (ToolCalls* gone : std::as_const(m_calls))
        gone->deleteLater();
    m_calls = calls;
    const auto refreshCalls = [this](qsizetype row) {
        const ChatItem& item = m_items.at(row);
        if (ToolCalls* kept = m_calls.value(item.id())) kept->set(callValues(item));
    };
    // A replaced row may hold an item that merely moved, whose call list was kept by id and needs
    // the new values.
    for (qsizetype row = head; row < newCount - tail; ++row)
        refreshCalls(row);
    for (auto& [row, roles] : changed) {
        // The call list object stays the same, so its role is removed and its contents are
        // refreshed instead. The remaining list cannot become empty by this, which would mean
        // every role, because changedRoles adds CallsRole together with the run roles.
        if (roles.isEmpty() || roles.removeAll(CallsRole) > 0) refreshCalls(row);
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at, roles);
    }
    // Sent after every sync, even when no row changed, once rows and values agree.
    emit transcriptChanged();
}

int ChatItemsModel::rowOf(const QString& itemId) const {
    // Accepts the id as ItemIdRole gives it, without braces. Text that is not a UUID becomes the
    // null id.
    const QUuid wanted(itemId);
    for (qsizetype row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).id() == wanted) return int(row);
    return -1;
}

int ChatItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

// Flattens a call for QML, with absent optionals given as empty values. currentStep falls back to
// 1, so hasCurrentStep has to be read to tell a real first step from none.
QVariantMap ChatItemsModel::toolValue(const ToolInvocation& call, bool recovered) {
    const ToolBlockFacts::ChangeCounts counts = ToolBlockFacts::changeCounts(call);
    const std::optional<QString> page = ToolBlockFacts::viewablePage(call);
    return {
        {QStringLiteral("id"), call.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("tool"), call.tool},
        {QStringLiteral("label"), call.label},
        {QStringLiteral("output"), call.output},
        {QStringLiteral("isError"), call.isError},
        {QStringLiteral("diff"), call.diff.value_or(QString())},
        {QStringLiteral("steps"), call.steps.value_or(QStringList())},
        {QStringLiteral("hasCurrentStep"), call.currentStep.has_value()},
        {QStringLiteral("currentStep"), call.currentStep.value_or(1)},
        {QStringLiteral("screenshot"), call.screenshot.value_or(QString())},
        {QStringLiteral("verb"), toolFrenchVerb(call.tool)},
        {QStringLiteral("icon"), toolIconName(call.tool)},
        {QStringLiteral("viewablePage"), page.value_or(QString())},
        {QStringLiteral("previewLine"), ToolBlockFacts::previewLine(call.output)},
        {QStringLiteral("added"), counts.added},
        {QStringLiteral("removed"), counts.removed},
        {QStringLiteral("recovered"), recovered},
        {QStringLiteral("unrecovered"), ToolBlockFacts::unrecovered(call, recovered)},
    };
}

const QVariantMap& ChatItemsModel::cardValue(const ToolInvocation& call, bool recovered) const {
    auto found = m_cards.find(call.id);
    // The cached map is reused only while both the call and its recovered flag are equal to those
    // it was made from. A call whose output grows under the same id is therefore built again.
    if (found == m_cards.end() || found->recovered != recovered || !(found->call == call))
        found = m_cards.insert(call.id, Card{call, recovered, toolValue(call, recovered)});
    return found->value;
}

QList<QVariantMap> ChatItemsModel::callValues(const ChatItem& item) const {
    const bool run = item.kind == ChatItem::Kind::toolRun;
    const QList<ToolInvocation> tools = ToolRunFacts::toolsOf(item.messages);
    const ToolRunFacts facts = ToolRunFacts::of(tools);
    QList<QVariantMap> values;
    values.reserve(tools.size());
    for (qsizetype i = 0; i < tools.size(); ++i)
        values.append(cardValue(tools.at(i), run && facts.caughtUp.at(i)));
    return values;
}

ToolCalls* ChatItemsModel::callsOf(const ChatItem& item) const {
    // The list is made the first time a view asks for it, and sync then refreshes only lists that
    // exist. Holding a reference into m_calls is fine here because callValues adds to m_cards
    // alone.
    ToolCalls*& calls = m_calls[item.id()];
    if (!calls) {
        calls = new ToolCalls(const_cast<ChatItemsModel*>(this));
        calls->set(callValues(item));
    }
    return calls;
}

QVariant ChatItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const ChatItem& item = m_items.at(index.row());
    // Relies on each item holding at least one message.
    const ChatMessage& first = item.messages.first();
    const bool run = item.kind == ChatItem::Kind::toolRun;
    switch (role) {
    case ItemIdRole:
        return item.id().toString(QUuid::WithoutBraces);
    case KindRole:
        return run ? QStringLiteral("toolRun") : QStringLiteral("message");
    case MessageRole:
        return first.role;
    case ContentRole:
        return first.content;
    case ImagesRole:
        return first.images.value_or(QStringList());
    case ElapsedRole:
        // -1 stands for no recorded time, which ChatFormat::elapsedText turns into an empty text.
        return first.elapsed ? QVariant(*first.elapsed) : QVariant(-1.0);
    case CallsRole:
        return QVariant::fromValue(callsOf(item));
    case EndsTranscriptRole:
        return item.messages.last().id == m_lastId;
    case PromptRole:
        // A user message of nothing but white space, for instance one with only images, is not a
        // prompt.
        return !run && first.role == u"user" && !first.content.trimmed().isEmpty();
    case PreviewPathRole:
        return m_preview && m_preview->itemId == item.id() ? m_preview->path : QString();
    case RunSummaryRole:
        return ToolRunFacts::summary(ToolRunFacts::toolsOf(item.messages));
    case RunErrorsRole:
        return ToolRunFacts::of(ToolRunFacts::toolsOf(item.messages)).errors;
    case RunErrorTextRole:
        return ToolRunFacts::of(ToolRunFacts::toolsOf(item.messages)).errorText();
    case RunRetryTextRole:
        return ToolRunFacts::of(ToolRunFacts::toolsOf(item.messages)).retryText();
    case BodyRole:
        return QVariant::fromValue(m_bodies.value(item.id()));
    default:
        return {};
    }
}

// QML delegates reach the roles by these names. A new role needs its entry here, its case in data,
// and a test in changedRoles if its value can change while the row stays.
QHash<int, QByteArray> ChatItemsModel::roleNames() const {
    return {{ItemIdRole, "itemId"},
            {KindRole, "kind"},
            {MessageRole, "role"},
            {ContentRole, "content"},
            {ImagesRole, "images"},
            {ElapsedRole, "elapsed"},
            {CallsRole, "calls"},
            {EndsTranscriptRole, "endsTranscript"},
            {PromptRole, "isPrompt"},
            {PreviewPathRole, "previewPath"},
            {RunSummaryRole, "runSummary"},
            {RunErrorsRole, "runErrors"},
            {RunErrorTextRole, "runErrorText"},
            {RunRetryTextRole, "runRetryText"},
            {BodyRole, "body"}};
}
