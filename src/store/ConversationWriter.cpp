#include "store/ConversationWriter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>

namespace {

// The writers alive: a write must not run on while the process ends, where what it uses (the
// data folder's path, Qt's own globals) is torn down under it.
QMutex livingLock;
QList<ConversationWriter*>& living() {
    static QList<ConversationWriter*> writers;
    return writers;
}

// Called as the application object goes, before anything global is destroyed.
void waitForEveryWriter() {
    const QMutexLocker held(&livingLock);
    for (ConversationWriter* writer : living())
        writer->waitForAll();
}

} // namespace

ConversationWriter::ConversationWriter(Remove remove, QObject* parent)
    : QObject(parent)
    , m_remove(std::move(remove)) {
    // One task at a time: the saves of one file keep their order, and the kept texts are the
    // writer thread's alone.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    const QMutexLocker held(&livingLock);
    living().append(this);
}

ConversationWriter::~ConversationWriter() {
    {
        const QMutexLocker held(&livingLock);
        living().removeOne(this);
    }
    waitForAll();
    m_pool.waitForDone();
}

void ConversationWriter::write(const QString& file, QList<ChatMessage> messages,
                               DurableFile::Sync sync) {
    const QMutexLocker held(&m_mutex);
    FileState& state = m_files[file];
    if (state.waiting && state.waiting->sync == DurableFile::Sync::toDisk)
        sync = DurableFile::Sync::toDisk;
    state.waiting = Save{std::move(messages), sync};
    if (!state.promise) {
        state.promise = std::make_shared<QPromise<std::optional<QString>>>();
        state.promise->start();
    }
    if (state.running) return;
    state.running = true;
    // Once for each application object: its end waits for the writes under way.
    qRemovePostRoutine(&waitForEveryWriter);
    qAddPostRoutine(&waitForEveryWriter);
    m_pool.start([this, file] { drain(file); });
}

void ConversationWriter::drain(const QString& file) {
    for (;;) {
        Save save;
        {
            const QMutexLocker held(&m_mutex);
            FileState& state = m_files[file];
            if (!state.waiting) {
                state.running = false;
                // Kept only while saves of the file follow each other: no second copy of a
                // conversation stays in memory once its writes are done.
                if (m_textsFile == file) {
                    m_textsFile.clear();
                    m_textsMessages.clear();
                    m_texts.clear();
                }
                const std::optional<QString> failure = state.lastFailure;
                // Said before those who wait for the file hear of it.
                QMetaObject::invokeMethod(
                    this, [this, file, failure] { emit fileWritten(file, failure); },
                    Qt::QueuedConnection);
                if (const std::shared_ptr<QPromise<std::optional<QString>>> promise =
                        std::exchange(state.promise, nullptr)) {
                    promise->addResult(failure);
                    promise->finish();
                }
                m_done.wakeAll();
                return;
            }
            save = std::move(*state.waiting);
            state.waiting.reset();
        }
        std::optional<QString> failure;
        qint64 bytes = 0;
        if (save.messages.isEmpty()) {
            failure = m_remove(file);
            if (m_textsFile == file) m_textsFile.clear();
        } else {
            const QByteArray content = text(file, save.messages);
            failure = DurableFile::replace(file, content, save.sync);
            if (!failure) bytes = content.size();
        }
        const QMutexLocker held(&m_mutex);
        m_files[file].lastFailure = failure;
        m_bytesWritten += bytes;
    }
}

QByteArray ConversationWriter::text(const QString& file, const QList<ChatMessage>& messages) {
    if (m_textsFile != file) {
        m_textsFile = file;
        m_textsMessages.clear();
        m_texts.clear();
    }
    QList<QByteArray> texts;
    texts.reserve(messages.size());
    qsizetype size = 2;
    for (qsizetype at = 0; at < messages.size(); ++at) {
        const ChatMessage& message = messages.at(at);
        texts.append(at < m_textsMessages.size() && m_textsMessages.at(at) == message
                         ? m_texts.at(at)
                         : QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact));
        size += texts.last().size() + 1;
    }
    // The array's compact text is its elements' own compact texts between commas.
    QByteArray bytes;
    bytes.reserve(size);
    bytes += '[';
    for (qsizetype at = 0; at < texts.size(); ++at) {
        if (at > 0) bytes += ',';
        bytes += texts.at(at);
    }
    bytes += ']';
    m_textsMessages = messages;
    m_texts = std::move(texts);
    return bytes;
}

QFuture<std::optional<QString>> ConversationWriter::written(const QString& file) {
    const QMutexLocker held(&m_mutex);
    const auto state = m_files.constFind(file);
    if (state != m_files.cend() && state->promise) return state->promise->future();
    QPromise<std::optional<QString>> ready;
    ready.start();
    ready.addResult(state != m_files.cend() ? state->lastFailure : std::nullopt);
    ready.finish();
    return ready.future();
}

std::optional<QString> ConversationWriter::waitFor(const QString& file) {
    QMutexLocker held(&m_mutex);
    for (;;) {
        const auto state = m_files.constFind(file);
        if (state == m_files.cend()) return std::nullopt;
        if (!state->running && !state->waiting) return state->lastFailure;
        m_done.wait(&m_mutex);
    }
}

void ConversationWriter::waitForAll() {
    QMutexLocker held(&m_mutex);
    const auto busy = [this] {
        return std::any_of(m_files.cbegin(), m_files.cend(),
                           [](const FileState& state) { return state.running || state.waiting; });
    };
    while (busy())
        m_done.wait(&m_mutex);
}

qint64 ConversationWriter::bytesWritten() const {
    const QMutexLocker held(&m_mutex);
    return m_bytesWritten;
}
