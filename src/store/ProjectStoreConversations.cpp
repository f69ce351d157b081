#include "core/DurableFile.h"
#include "core/FileLock.h"
#include "core/RecordFile.h"
#include "core/Text.h"
#include "store/ConversationIndex.h"
#include "store/ConversationWriter.h"
#include "store/ProjectStore.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace {

// Up to this size a conversation's file is read where it is asked for.
constexpr qint64 readInPlaceBytes = 256 * 1024;

QString chatFolder(const QString& projectId) {
    return ProjectStore::projectFolder(projectId) + QStringLiteral("/chat");
}

QString conversationFile(const QString& projectId, const QString& conversationId) {
    return chatFolder(projectId) + u'/' + conversationId + QStringLiteral(".json");
}

QString titlesFile(const QString& projectId) {
    return chatFolder(projectId) + QStringLiteral("/titres.json");
}

// The titles as stored: a file that is not an object of texts is unreadable, never "no titles".
RecordFile::Record<QMap<QString, QString>> readTitlesRecord(const QString& projectId) {
    return RecordFile::readRecord<QMap<QString, QString>>(
        titlesFile(projectId),
        [](const QJsonDocument& document) -> std::optional<QMap<QString, QString>> {
            if (!document.isObject()) return std::nullopt;
            QMap<QString, QString> titles;
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isString()) return std::nullopt;
                titles.insert(it.key(), it.value().toString());
            }
            return titles;
        });
}

// The titles to show: none from a file that cannot be read.
QMap<QString, QString> readTitles(const QString& projectId) {
    return readTitlesRecord(projectId).value;
}

// Held around each read, change and write of the titles, which other processes change too.
FileLock holdTitles(const QString& projectId) {
    return FileLock::hold(titlesFile(projectId) + QStringLiteral(".lock"));
}

// Held around setting aside a conversation file that could not be read, so that two processes
// never both move and write it.
FileLock holdConversations(const QString& projectId) {
    return FileLock::hold(chatFolder(projectId) + QStringLiteral("/conversations.lock"));
}

// The empty file that claimed a conversation's number, for a conversation that never got a
// message. Removed once old: by then no process can choose that number any more, as numbers
// follow the clock.
bool isClaim(const QFileInfo& entry) {
    static const QRegularExpression claimedName(QStringLiteral("^chat_\\d+$"));
    return entry.size() == 0 && claimedName.match(entry.completeBaseName()).hasMatch();
}

bool isStaleClaim(const QFileInfo& entry) {
    return isClaim(entry) && entry.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600;
}

void sortNewestFirst(QList<Conversation>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) {
        return a.modified > b.modified;
    });
}

std::optional<QList<ChatMessage>> decodeMessages(const QJsonDocument& document) {
    if (!document.isArray()) return std::nullopt;
    QList<ChatMessage> messages;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) return std::nullopt;
        auto message = ChatMessage::fromJson(value.toObject());
        if (!message) return std::nullopt;
        messages.append(*message);
    }
    return messages;
}

// Reads the conversation's messages from its file; one that cannot be read or decoded is
// damaged and holds none, its file named where the unreadable bytes are.
void readMessages(Conversation& conversation, const QString& path) {
    RecordFile::Record<QList<ChatMessage>> read =
        RecordFile::readRecord<QList<ChatMessage>>(path, decodeMessages);
    conversation.messages = std::move(read.value);
    conversation.damaged = read.state != RecordFile::State::read;
    if (read.state == RecordFile::State::unreadable) conversation.illisible = path;
    conversation.messagesLoaded = true;
    conversation.digest.reset();
}

// The files read for the history, by every store of the process.
std::atomic<qint64> historyReads{0};

// The conversation with the messages of its file, read on a worker.
Conversation readWhole(Conversation header, const QString& path) {
    readMessages(header, path);
    return header;
}

// Read with the rest of the history: of a conversation that holds messages, only what the lists
// and the search need stays in memory; opening it reads its file again.
void readDigest(Conversation& conversation, const QString& path) {
    ++historyReads;
    readMessages(conversation, path);
    if (conversation.damaged || conversation.messages.isEmpty()) return;
    conversation.digest = ConversationDigest::of(conversation.messages);
    conversation.messages = {};
    conversation.messagesLoaded = false;
}

// Whether the file was read: its messages are in memory, or their digest.
bool isRead(const Conversation& conversation) {
    return conversation.messagesLoaded || conversation.digest;
}

// The conversation as its index entry gives it: its digest, or no messages.
void takeIndexed(Conversation& conversation, const ConversationIndex::Entry& entry) {
    conversation.messages = {};
    conversation.damaged = false;
    conversation.digest = entry.digest;
    conversation.messagesLoaded = !entry.digest;
}

// Reads what the lists and the search need of the project's conversations that hold their
// header alone: from the history's index where a file is as it was when indexed, from the file
// otherwise. When any was read from its file, the index is written again, each text as it is
// read, then the digests are taken over the new index: the texts stay on disk.
void readHistory(const QString& projectId, QList<Conversation>& headers,
                 const std::function<bool()>& stopped) {
    const QString folder = chatFolder(projectId);
    const QHash<QString, ConversationIndex::Entry> indexed = ConversationIndex::read(folder);
    QList<ConversationIndex::Stamp> stamps;
    stamps.reserve(headers.size());
    QList<bool> fromFile;
    fromFile.reserve(headers.size());
    QSet<QString> listed;
    bool changed = false;
    for (Conversation& conversation : headers) {
        listed.insert(conversation.id);
        const ConversationIndex::Stamp stamp =
            ConversationIndex::Stamp::of(conversationFile(projectId, conversation.id));
        stamps.append(stamp);
        const auto entry = indexed.constFind(conversation.id);
        const bool current = entry != indexed.cend() && entry->stamp == stamp && stamp.size > 0;
        if (current) takeIndexed(conversation, *entry);
        fromFile.append(!current);
        changed = changed || !current;
    }
    // Entries of conversations not asked for here stay while their file is as indexed.
    QList<QString> kept;
    for (auto entry = indexed.cbegin(); entry != indexed.cend(); ++entry) {
        if (listed.contains(entry.key())) continue;
        if (ConversationIndex::Stamp::of(conversationFile(projectId, entry.key())) == entry->stamp)
            kept.append(entry.key());
        else
            changed = true;
    }
    if (!changed) return;

    ConversationIndex::Writer writer(folder);
    QList<qsizetype> lightened;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (stopped()) return;
        Conversation& conversation = headers[i];
        if (fromFile[i]) {
            readDigest(conversation, conversationFile(projectId, conversation.id));
            if (conversation.damaged) continue;
        }
        writer.add(conversation.id, stamps[i], conversation.digest.get());
        // Written out: its text is read back from the index, not held meanwhile.
        if (fromFile[i] && conversation.digest && writer.isOpen()) {
            conversation.digest =
                ConversationDigest::over(conversation.digest->preview(),
                                         conversation.digest->messageCount(), {}, {}, nullptr);
            lightened.append(i);
        }
    }
    for (const QString& id : kept)
        writer.add(id, indexed[id].stamp, indexed[id].digest.get());
    const QHash<QString, ConversationIndex::Entry> written =
        writer.commit() ? ConversationIndex::read(folder)
                        : QHash<QString, ConversationIndex::Entry>{};
    for (qsizetype i = 0; i < headers.size(); ++i) {
        Conversation& conversation = headers[i];
        if (!conversation.digest) continue;
        const auto entry = written.constFind(conversation.id);
        if (entry != written.cend() && entry->digest && entry->stamp == stamps[i])
            conversation.digest = entry->digest;
        else if (lightened.contains(i))
            // The index could not be written or read back: the texts are held in memory.
            readDigest(conversation, conversationFile(projectId, conversation.id));
    }
}

// A numeric date with the year and a two-digit month, in the user's order and separators;
// a locale whose short date names the month or uses spaces gets its numbers joined by "/".
QString exportFileDate(const QDateTime& date) {
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression weekday(QStringLiteral("d{3,}[^dMy]*"));
    static const QRegularExpression month(QStringLiteral("M+"));
    static const QRegularExpression year(QStringLiteral("y+"));
    static const QRegularExpression spaces(QStringLiteral("[\\s,]+"));
    format.remove(weekday)
        .replace(month, QStringLiteral("MM"))
        .replace(year, QStringLiteral("yyyy"))
        .replace(spaces, QStringLiteral("/"));
    return locale.toString(date.toLocalTime().date(), format).replace(u'/', u'-');
}

// Day, abbreviated month, year, hours and minutes, with AM/PM where the locale uses it.
QString exportStamp(const QDateTime& date) {
    const QLocale locale;
    const bool twelveHours =
        locale.timeFormat(QLocale::ShortFormat).contains(u'a', Qt::CaseInsensitive);
    const QString format =
        twelveHours ? QStringLiteral("d MMM yyyy h:mm AP") : QStringLiteral("d MMM yyyy HH:mm");
    return locale.toString(date.toLocalTime(), format);
}

} // namespace

QString ProjectStore::newConversationId(const QString& projectId) {
    // "chat_" and the time in milliseconds; two conversations made within one millisecond
    // take the next free number rather than share a file. The number is claimed by making its
    // (empty) file, which another process choosing the same number at once cannot also do.
    qint64 candidate = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastConversationMs + 1);
    const QList<Conversation> existing = m_conversations.value(projectId);
    (void)makeProjectFolder(projectId, chatFolder(projectId));
    auto taken = [&](const QString& id) {
        if (std::any_of(existing.cbegin(), existing.cend(),
                        [&](const Conversation& c) { return c.id == id; }))
            return true;
        // A folder that refuses the claim is no reason to refuse a conversation: its first
        // save then reports the failure.
        switch (DurableFile::claim(conversationFile(projectId, id))) {
        case DurableFile::Claim::taken:
            return true;
        case DurableFile::Claim::made:
            m_claimed.insert(projectId + u'/' + id);
            return false;
        case DurableFile::Claim::failed:
            return false;
        }
        return false;
    };
    while (taken(QStringLiteral("chat_") + QString::number(candidate)))
        ++candidate;
    m_lastConversationMs = candidate;
    return QStringLiteral("chat_") + QString::number(candidate);
}

Conversation ProjectStore::createConversation(const QString& projectId) {
    listHeaders(projectId);
    for (const Conversation& conversation : m_conversations.value(projectId)) {
        // A header not read yet comes from a file, which holds messages.
        if (conversation.messagesLoaded && !conversation.damaged && conversation.messages.isEmpty())
            return conversation;
    }
    return createNewConversation(projectId);
}

Conversation ProjectStore::createNewConversation(const QString& projectId) {
    listHeaders(projectId);
    QList<Conversation>& list = m_conversations[projectId];
    Conversation created;
    created.id = newConversationId(projectId);
    created.project = projectId;
    created.modified = QDateTime::currentDateTime();
    list.prepend(created);
    emit conversationsChanged();
    emit conversationChanged(projectId, created.id);
    return created;
}

std::optional<QString> ProjectStore::saveConversation(const Conversation& conversation,
                                                      Durability durability) {
    const QList<Conversation> before = m_conversations.value(conversation.project);
    if (std::optional<QString> refused = saveConversationInBackground(conversation, durability))
        return refused;
    const QString file = conversationFile(conversation.project, conversation.id);
    const std::optional<QString> failure = m_writer->waitFor(file);
    // A first save that fails gives the claimed number's empty file back: left behind, it
    // would stay on disk as a conversation that never was.
    if (m_claimed.remove(conversation.project + u'/' + conversation.id) && failure)
        DurableFile::release(file);
    if (!failure) return std::nullopt;
    // The stored conversation stays the one its file holds.
    m_conversations.insert(conversation.project, before);
    emit conversationsChanged();
    emit conversationChanged(conversation.project, conversation.id);
    return failure;
}

std::optional<QString> ProjectStore::saveConversationInBackground(const Conversation& conversation,
                                                                  Durability durability) {
    // Deleted in this run: a turn that ends after the deletion is not told.
    if (m_deletedProjects.contains(conversation.project) ||
        m_deletedConversations.contains(conversation.project + u'/' + conversation.id))
        return std::nullopt;
    // Deleted elsewhere: nothing of it is made again, and the turn says why.
    if (isGone(conversation.project)) return projectGoneText();
    listHeaders(conversation.project);
    Conversation saved = conversation;
    const QString file = conversationFile(saved.project, saved.id);
    // A caller passes the messages it shows; whether the file could be read is the store's.
    QList<Conversation>& list = m_conversations[saved.project];
    const auto stored = std::find_if(list.cbegin(), list.cend(),
                                     [&](const Conversation& c) { return c.id == saved.id; });
    const bool knownGood = stored != list.cend() && isRead(*stored) && !stored->damaged;
    if (stored != list.cend()) {
        saved.damaged = saved.damaged || stored->damaged;
        if (!saved.illisible) saved.illisible = stored->illisible;
    }
    // A header alone would save as an empty conversation, which removes the file.
    if (!saved.messagesLoaded) readMessages(saved, file);
    // Nothing was added to a damaged conversation: its file stays as it is.
    if (saved.damaged && saved.messages.isEmpty()) return std::nullopt;
    saved.modified = QDateTime::currentDateTime();

    (void)makeProjectFolder(saved.project, chatFolder(saved.project));
    const DurableFile::Sync sync =
        durability == Durability::synced ? DurableFile::Sync::toDisk : DurableFile::Sync::later;
    if (!saved.messages.isEmpty() && !knownGood) {
        // A file this store has not read whole may hold bytes that could not be read: they are
        // kept aside before anything is written there, and the conversation says where. An
        // empty file is a number's claim, with nothing to keep. Written under the lock, here.
        const FileLock held = holdConversations(saved.project);
        if (held.isBusy()) return FileLock::busyText(file);
        if (QFileInfo(file).size() > 0 &&
            RecordFile::readRecord<QList<ChatMessage>>(file, decodeMessages).state ==
                RecordFile::State::unreadable) {
            const std::optional<QString> kept = RecordFile::keepAside(file);
            if (!kept)
                return QStringLiteral("le fichier illisible ") + file +
                       QStringLiteral(" n'a pas pu etre mis de cote : rien n'y est ecrit");
            saved.illisible = kept;
        } else if (saved.illisible == file) {
            saved.illisible.reset();
        }
        m_writer->write(file, saved.messages, sync);
        if (const std::optional<QString> failure = m_writer->waitFor(file)) {
            if (m_claimed.remove(saved.project + u'/' + saved.id)) DurableFile::release(file);
            return failure;
        }
    } else {
        // Written on the writer's thread; what is written is what memory holds now.
        m_writer->write(file, saved.messages, sync);
        // The store outlives the application object: a quit waits here for the last saves.
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &ProjectStore::waitForWrites,
                    Qt::UniqueConnection);
    }
    saved.damaged = false;

    // Looked up again: reading the messages may have listed the project.
    QList<Conversation>& updated = m_conversations[saved.project];
    const auto found = std::find_if(updated.begin(), updated.end(),
                                    [&](const Conversation& c) { return c.id == saved.id; });
    if (found != updated.end())
        *found = saved;
    else
        updated.append(saved);
    sortNewestFirst(updated);
    emit conversationsChanged();
    emit conversationChanged(saved.project, saved.id);
    return std::nullopt;
}

QFuture<std::optional<QString>> ProjectStore::conversationWritten(const QString& projectId,
                                                                  const QString& conversationId) {
    return m_writer->written(conversationFile(projectId, conversationId));
}

void ProjectStore::waitForWrites() {
    m_writer->waitForAll();
}

qint64 ProjectStore::historyFilesRead() {
    return historyReads;
}

qint64 ProjectStore::conversationBytesWritten() const {
    return m_writer->bytesWritten();
}

void ProjectStore::conversationFileWritten(const QString& file,
                                           const std::optional<QString>& failure) {
    // As a save that waits for its write does: a claimed number's file goes back on failure.
    const QString chat = QFileInfo(file).absolutePath();
    const QString projectId = QFileInfo(QFileInfo(chat).absolutePath()).fileName();
    const QString key = projectId + u'/' + QFileInfo(file).completeBaseName();
    if (m_claimed.remove(key) && failure) DurableFile::release(file);
}

std::optional<QString> ProjectStore::renommerConversation(const Conversation& conversation,
                                                          const QString& titre) {
    // A title that arrives after the deletion (it is generated while the turn closes) would
    // leave an entry for a conversation that no longer exists.
    if (m_deletedConversations.contains(conversation.project + u'/' + conversation.id))
        return std::nullopt;
    // Read again under the lock: another process's title stays.
    if (!makeProjectFolder(conversation.project, chatFolder(conversation.project)))
        return projectGoneText();
    const FileLock held = holdTitles(conversation.project);
    return retitle(conversation, titre, held);
}

QCoro::Task<std::optional<QString>>
ProjectStore::renommerConversationAttendu(Conversation conversation, QString titre) {
    if (m_deletedConversations.contains(conversation.project + u'/' + conversation.id))
        co_return std::nullopt;
    if (!makeProjectFolder(conversation.project, chatFolder(conversation.project)))
        co_return projectGoneText();
    const FileLock held =
        co_await FileLock::wait(titlesFile(conversation.project) + QStringLiteral(".lock"));
    co_return retitle(conversation, titre, held);
}

std::optional<QString> ProjectStore::retitle(const Conversation& conversation, const QString& titre,
                                             const FileLock& held) {
    if (held.isBusy()) return FileLock::busyText(titlesFile(conversation.project));
    // The wait may have let the deletion run.
    if (m_deletedConversations.contains(conversation.project + u'/' + conversation.id))
        return std::nullopt;
    listHeaders(conversation.project);
    const QString trimmed = titre.trimmed();
    const std::optional<QString> title =
        trimmed.isEmpty() ? std::nullopt
                          : std::optional<QString>(Text::firstCharacters(trimmed, 60));
    RecordFile::Record<QMap<QString, QString>> titles = readTitlesRecord(conversation.project);
    // Titles that could not be read are kept aside, never replaced by this one alone.
    if (titles.state == RecordFile::State::unreadable &&
        !RecordFile::keepAside(titlesFile(conversation.project)))
        return QStringLiteral("le fichier illisible ") + titlesFile(conversation.project) +
               QStringLiteral(" n'a pas pu etre mis de cote : rien n'y est ecrit");
    if (title)
        titles.value.insert(conversation.id, *title);
    else
        titles.value.remove(conversation.id);
    if (std::optional<QString> failure = ecrireTitres(conversation.project, titles.value))
        return failure;

    const auto list = m_conversations.find(conversation.project);
    if (list == m_conversations.end()) return std::nullopt;
    for (Conversation& stored : *list) {
        if (stored.id != conversation.id) continue;
        stored.titre = title;
        emit conversationsChanged();
        emit conversationChanged(conversation.project, conversation.id);
        break;
    }
    return std::nullopt;
}

std::optional<QString> ProjectStore::deleteConversation(const Conversation& conversation) {
    // Copies: the caller's conversation may be an entry of the list this removes it from.
    const QString projectId = conversation.project;
    const QString id = conversation.id;
    listHeaders(projectId);
    const QString file = conversationFile(projectId, id);
    // A write still under way would bring the file back.
    std::ignore = m_writer->waitFor(file);
    // A file that stays would bring the conversation back at the next start.
    if (std::optional<QString> failure = removeFile(file)) return failure;
    m_deletedConversations.insert(projectId + u'/' + id);
    if (const auto list = m_conversations.find(projectId); list != m_conversations.end()) {
        list->removeIf([&](const Conversation& c) { return c.id == id; });
        emit conversationsChanged();
        emit conversationChanged(projectId, id);
    }
    if (!QFileInfo::exists(titlesFile(projectId))) return std::nullopt;
    const FileLock held = holdTitles(projectId);
    QMap<QString, QString> titles = readTitles(projectId);
    // A title left behind names no conversation: ids are never given twice.
    if (titles.remove(id) > 0) std::ignore = ecrireTitres(projectId, titles);
    return std::nullopt;
}

std::optional<QString> ProjectStore::titresIllisibles(const QString& projectId) {
    const QString file = titlesFile(projectId);
    if (readTitlesRecord(projectId).state == RecordFile::State::unreadable) return file;
    const QStringList kept = RecordFile::keptCopies(file);
    if (kept.isEmpty()) return std::nullopt;
    return kept.last();
}

std::optional<QString> ProjectStore::ecrireTitres(const QString& projectId,
                                                  const QMap<QString, QString>& titres) {
    if (!makeProjectFolder(projectId, chatFolder(projectId))) return projectGoneText();
    if (titres.isEmpty()) {
        return removeFile(titlesFile(projectId));
    }
    QJsonObject object;
    for (auto it = titres.cbegin(); it != titres.cend(); ++it)
        object.insert(it.key(), it.value());
    return DurableFile::replace(titlesFile(projectId),
                                QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QList<Conversation> ProjectStore::conversationHeaders(const QString& projectId) {
    const QFileInfoList entries =
        QDir(chatFolder(projectId))
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    const QMap<QString, QString> titles = readTitles(projectId);

    // The copies kept aside of conversations whose file could not be read, by conversation.
    QMap<QString, QString> kept;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const qsizetype mark = name.indexOf(QLatin1String(".json.illisible-"));
        if (mark > 0 && RecordFile::isKeptCopy(name))
            kept.insert(name.left(mark), entry.filePath());
    }

    QList<Conversation> list;
    list.reserve(entries.size());
    for (const QFileInfo& entry : entries) {
        // A hidden name such as ".json" is all base name and has no extension.
        if (entry.suffix() != QLatin1String("json") || entry.completeBaseName().isEmpty()) continue;
        // The titles' own file sits beside the conversations.
        if (entry.fileName() == QLatin1String("titres.json")) continue;
        if (isStaleClaim(entry)) {
            QFile::remove(entry.filePath());
            continue;
        }
        // A number claimed for a conversation that has no message yet.
        if (isClaim(entry)) continue;
        Conversation conversation;
        conversation.id = entry.completeBaseName();
        conversation.project = projectId;
        conversation.messagesLoaded = false;
        const QDateTime modified = entry.lastModified();
        conversation.modified = modified.isValid() ? modified : QDateTime::currentDateTime();
        if (const auto title = titles.constFind(conversation.id); title != titles.cend())
            conversation.titre = *title;
        if (const auto copy = kept.constFind(conversation.id); copy != kept.cend())
            conversation.illisible = *copy;
        list.append(conversation);
    }
    sortNewestFirst(list);
    return list;
}

QList<Conversation> ProjectStore::loadConversations(const QString& projectId) {
    waitForWrites();
    QList<Conversation> list = conversationHeaders(projectId);
    for (Conversation& conversation : list)
        readMessages(conversation, conversationFile(projectId, conversation.id));
    return list;
}

const QMap<QString, QList<Conversation>>& ProjectStore::conversations() const {
    // Copied: listing changes the set.
    for (const QString& projectId : QSet<QString>(m_unlisted))
        listHeaders(projectId);
    return m_conversations;
}

QList<Conversation> ProjectStore::conversationsOf(const QString& projectId) const {
    listHeaders(projectId);
    return m_conversations.value(projectId);
}

void ProjectStore::listHeaders(const QString& projectId) const {
    if (m_unlisted.remove(projectId))
        m_conversations.insert(projectId, conversationHeaders(projectId));
}

void ProjectStore::loadMessages() {
    if (allMessagesLoaded()) return;
    stopLoadingMessages();
    (void)conversations();
    for (auto list = m_conversations.begin(); list != m_conversations.end(); ++list) {
        QList<Conversation> headers;
        for (const Conversation& conversation : *list)
            if (!isRead(conversation)) headers.append(conversation);
        if (headers.isEmpty()) continue;
        readHistory(list.key(), headers, [] { return false; });
        applyMessages({list.key(), headers});
        emit conversationsChanged();
    }
    emit messagesLoaded();
}

void ProjectStore::loadMessagesInBackground() {
    if (m_loading) return;
    if (allMessagesLoaded()) {
        emit messagesLoaded();
        return;
    }
    // The worker gets copies and paths worked out here; it never touches the store. The
    // projects not listed yet it lists too, from their chat folders.
    QList<std::pair<QString, QList<Conversation>>> pending;
    QStringList unlisted(m_unlisted.cbegin(), m_unlisted.cend());
    unlisted.sort();
    for (auto list = m_conversations.cbegin(); list != m_conversations.cend(); ++list) {
        QList<Conversation> headers;
        for (const Conversation& conversation : *list) {
            if (isRead(conversation)) continue;
            headers.append(conversation);
        }
        if (headers.isEmpty()) continue;
        pending.append({list.key(), headers});
    }

    m_loading = new QFutureWatcher<ProjectMessages>(this);
    // Each project's reading arrives on its own; those that arrive together are taken in
    // as one change, so a store of many projects refreshes its views a few times, not once
    // per project.
    connect(m_loading, &QFutureWatcher<ProjectMessages>::resultReadyAt, this, [this](int index) {
        m_arrived.append(m_loading->resultAt(index));
        if (m_arrived.size() == 1)
            QMetaObject::invokeMethod(this, &ProjectStore::takeArrived, Qt::QueuedConnection);
    });
    connect(m_loading, &QFutureWatcher<ProjectMessages>::finished, this, [this] {
        takeArrived();
        m_loading->deleteLater();
        m_loading = nullptr;
        emit messagesLoaded();
    });
    m_loading->setFuture(QtConcurrent::run(
        [](QPromise<ProjectMessages>& promise,
           const QList<std::pair<QString, QList<Conversation>>>& pending,
           const QStringList& unlisted) {
            const auto stopped = [&promise] { return promise.isCanceled(); };
            for (const auto& [projectId, headers] : pending) {
                ProjectMessages read{projectId, headers};
                readHistory(projectId, read.conversations, stopped);
                if (promise.isCanceled()) return;
                promise.addResult(std::move(read));
            }
            for (const QString& projectId : unlisted) {
                ProjectMessages read{projectId, conversationHeaders(projectId), true};
                readHistory(projectId, read.conversations, stopped);
                if (promise.isCanceled()) return;
                promise.addResult(std::move(read));
            }
        },
        pending, unlisted));
}

void ProjectStore::stopLoadingMessages() {
    m_arrived.clear();
    if (!m_loading) return;
    m_loading->disconnect(this);
    m_loading->cancel();
    m_loading->deleteLater();
    m_loading = nullptr;
}

void ProjectStore::takeArrived() {
    if (m_arrived.isEmpty()) return;
    const QList<ProjectMessages> arrived = std::exchange(m_arrived, {});
    bool changed = false;
    for (const ProjectMessages& read : arrived)
        changed = applyMessages(read) || changed;
    if (changed) emit conversationsChanged();
}

bool ProjectStore::applyMessages(const ProjectMessages& read) {
    // Listed by the worker and not asked for since: the list as read is the list.
    if (read.listed && m_unlisted.remove(read.projectId)) {
        m_conversations.insert(read.projectId, read.conversations);
        return true;
    }
    const auto list = m_conversations.find(read.projectId);
    if (list == m_conversations.end()) return false;
    bool changed = false;
    for (const Conversation& arrived : read.conversations) {
        // One saved, read on demand or deleted meanwhile is left as it is now.
        const auto stored = std::find_if(list->begin(), list->end(), [&](const Conversation& c) {
            return c.id == arrived.id && !isRead(c);
        });
        if (stored == list->end()) continue;
        stored->messages = arrived.messages;
        stored->digest = arrived.digest;
        stored->damaged = arrived.damaged;
        // Where the unreadable bytes are travels with the conversation, however it was read.
        stored->illisible = arrived.illisible;
        stored->messagesLoaded = arrived.messagesLoaded;
        changed = true;
    }
    return changed;
}

bool ProjectStore::allMessagesLoaded() const {
    if (!m_unlisted.isEmpty()) return false;
    for (const QList<Conversation>& list : m_conversations) {
        if (std::any_of(list.cbegin(), list.cend(),
                        [](const Conversation& c) { return !isRead(c); }))
            return false;
    }
    return true;
}

std::optional<Conversation> ProjectStore::conversation(const QString& projectId,
                                                       const QString& conversationId) const {
    listHeaders(projectId);
    const auto list = m_conversations.find(projectId);
    if (list == m_conversations.end()) return std::nullopt;
    for (Conversation& stored : *list) {
        if (stored.id != conversationId) continue;
        if (!stored.messagesLoaded) {
            // Asked for before the background reading came to it: read first, here.
            readMessages(stored, conversationFile(projectId, conversationId));
            QMetaObject::invokeMethod(
                const_cast<ProjectStore*>(this),
                [this, projectId, conversationId] {
                    emit const_cast<ProjectStore*>(this)->conversationChanged(projectId,
                                                                              conversationId);
                },
                Qt::QueuedConnection);
        }
        return stored;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Conversation>>
ProjectStore::conversationOffThread(QString projectId, QString conversationId) {
    std::optional<Conversation> listed = listedConversation(projectId, conversationId);
    if (!listed || listed->messagesLoaded) co_return listed;
    const QString path = conversationFile(projectId, conversationId);
    // A small file costs less than a frame to read here, and opens without a waiting state.
    if (QFileInfo(path).size() <= readInPlaceBytes)
        co_return conversation(projectId, conversationId);
    QPointer<ProjectStore> self(this);
    // Started apart from the wait: a temporary inside the awaited expression is not kept safely.
    QFuture<Conversation> reading = QtConcurrent::run(&readWhole, *listed, path);
    const Conversation read = co_await reading;
    if (!self) co_return std::nullopt;
    listHeaders(projectId);
    const auto list = m_conversations.find(projectId);
    if (list == m_conversations.end()) co_return std::nullopt;
    for (Conversation& stored : *list) {
        if (stored.id != conversationId) continue;
        // Saved, or read on demand, meanwhile: what memory holds now is newer than the file read.
        if (!stored.messagesLoaded) {
            stored.messages = read.messages;
            stored.damaged = read.damaged;
            if (read.illisible) stored.illisible = read.illisible;
            stored.messagesLoaded = true;
            stored.digest.reset();
            emit conversationChanged(projectId, conversationId);
        }
        // A copy, made here: a returned reference may be moved from.
        co_return std::optional<Conversation>(stored);
    }
    co_return std::nullopt;
}

std::optional<Conversation> ProjectStore::listedConversation(const QString& projectId,
                                                             const QString& conversationId) const {
    listHeaders(projectId);
    for (const Conversation& listed : m_conversations.value(projectId))
        if (listed.id == conversationId) return listed;
    return std::nullopt;
}

QString ProjectStore::exportPath(const Conversation& conversation) {
    return QStringLiteral("exports/conversation_") + exportFileDate(conversation.modified) + u'_' +
           conversation.id.right(6) + QStringLiteral(".md");
}

QString ProjectStore::exportMarkdown(const Conversation& conversation, const QString& projectName) {
    QStringList lines{
        QStringLiteral("# ") + projectName + QStringLiteral(" — conversation"),
        QString(),
        QStringLiteral("_Exportee le ") + exportStamp(QDateTime::currentDateTime()) + u'_',
        QString(),
    };
    for (const ChatMessage& message : conversation.messages) {
        if (message.role == QLatin1String("user")) {
            lines << QStringLiteral("## Vous") << message.content << QString();
        } else if (message.role == QLatin1String("assistant")) {
            QString heading = QStringLiteral("## Lomik");
            if (message.elapsed)
                heading += QStringLiteral(" _(") + QString::number(*message.elapsed, 'f', 1) +
                           QStringLiteral(" s)_");
            lines << heading;
            if (!message.content.isEmpty()) lines << message.content;
            for (const ToolInvocation& card : message.tools.value_or(QList<ToolInvocation>{})) {
                lines << QString();
                lines << QStringLiteral("> **") + card.tool + QStringLiteral("** `") + card.label +
                             QStringLiteral("` — ") +
                             (card.isError ? QStringLiteral("erreur") : QStringLiteral("ok"));
                QStringList output = card.output.split(u'\n', Qt::SkipEmptyParts);
                if (!output.isEmpty())
                    lines << QStringLiteral("> ") + output.mid(0, 6).join(QStringLiteral("\n> "));
            }
            lines << QString();
        } else {
            lines << u'_' + message.content + u'_' << QString();
        }
    }
    // The last line is empty, so the text ends with a line feed.
    return lines.join(u'\n');
}
