#pragma once

#include "platform/GroupProcess.h"

#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <optional>

// A project's long-running background command (typically a dev web server): its process,
// shared by the registry and the output reader, and the last 400 lines of its output.
// Dropping the last reference stops the process's whole group.
class BackgroundProcess {
public:
    static constexpr int cap = 400;

    // Takes ownership of `process`, which must not be started yet.
    BackgroundProcess(QString command, GroupProcess* process);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    const QString command;

    [[nodiscard]] GroupProcess* process() const { return m_process; }
    [[nodiscard]] const QStringList& log() const { return m_log; }
    [[nodiscard]] bool isRunning() const;
    // The web address the command announced last: a full http(s) address, else a "port N"
    // mention as "http://localhost:N".
    [[nodiscard]] std::optional<QString> announcedURL() const;

    // Adds a chunk of output: its non-empty lines, keeping the newest `cap`.
    void append(const QString& chunk);
    // Decodes raw output bytes; a character split between two reads is joined, an invalid
    // byte becomes U+FFFD instead of dropping the read.
    void appendBytes(const QByteArray& bytes);

    // Asks the group to end now; anything still there after a short grace is killed.
    void stop();
    // The same, blocking until the group is gone (application shutdown).
    void stopAndWait();

private:
    QPointer<GroupProcess> m_process;
    QStringList m_log;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
