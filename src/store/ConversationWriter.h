#pragma once

#include "core/DurableFile.h"
#include "store/ChatMessage.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <functional>
#include <memory>
#include <optional>

/// Writes conversations' files on a thread of its own, so that the thread that asks never
/// serialises nor writes them. Saves of one file coalesce: one write of it is in flight at a
/// time, and of the saves that arrive meanwhile only the latest is written after it. Each file
/// is written whole, as a compact JSON array of its messages.
class ConversationWriter : public QObject {
    Q_OBJECT

public:
    // `remove` removes a file (the save of a conversation left without messages): nothing when
    // it is gone, otherwise why it stays. Called on the writer's thread.
    using Remove = std::function<std::optional<QString>(const QString&)>;
    explicit ConversationWriter(Remove remove, QObject* parent = nullptr);
    // Waits for every write asked for.
    ~ConversationWriter() override;

    // Asks for the file to hold these messages (none: no file); a save of it still waiting
    // is replaced. A `toDisk` save that is replaced passes its durability on.
    void write(const QString& file, QList<ChatMessage> messages, DurableFile::Sync sync);
    // The outcome of the file's latest write, once no write of it waits or runs: nothing when
    // it was written, otherwise why not. Ready at once when none is under way.
    [[nodiscard]] QFuture<std::optional<QString>> written(const QString& file);
    // Blocks until the file's writes are done; their outcome.
    std::optional<QString> waitFor(const QString& file);
    // Blocks until every write asked for is done.
    void waitForAll();
    // The bytes written to files so far (for measures).
    [[nodiscard]] qint64 bytesWritten() const;

signals:
    // On the owner's thread, once the file's latest save asked for is written (or failed).
    void fileWritten(const QString& file, const std::optional<QString>& failure);

private:
    struct Save {
        QList<ChatMessage> messages;
        DurableFile::Sync sync = DurableFile::Sync::later;
    };
    struct FileState {
        std::optional<Save> waiting;
        bool running = false;
        std::optional<QString> lastFailure;
        std::shared_ptr<QPromise<std::optional<QString>>> promise;
    };

    // Writes the file's waiting saves one after the other until none waits (writer's thread).
    void drain(const QString& file);
    // The file's text: while saves of one file follow each other, each message's JSON text is
    // kept for the next, so that a step serialises only what it changed.
    QByteArray text(const QString& file, const QList<ChatMessage>& messages);

    Remove m_remove;
    QThreadPool m_pool;
    mutable QMutex m_mutex;
    QWaitCondition m_done;
    QHash<QString, FileState> m_files;
    qint64 m_bytesWritten = 0;
    // Writer's thread only (the pool runs one task at a time); emptied once the file's writes
    // are done.
    QString m_textsFile;
    QList<ChatMessage> m_textsMessages;
    QList<QByteArray> m_texts;
};
