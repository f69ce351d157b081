#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

/// The runtime probe's answer kept between runs, so that a turn does not wait a second or more
/// for a dozen programs to print their versions. The answer is stored in a small file with its
/// key: the search path and the identity (path, size, modification time) of each program the
/// probes run. A run whose key matches answers from the file at once; a stored answer older
/// than a day is answered and probed again behind it. Only a run with no valid answer waits
/// for the probe. Owned by WorkspaceContext, on the main thread.
class RuntimeProbeCache : public QObject {
    Q_OBJECT

public:
    struct Program {
        QString name;
        // Empty when the program is not on the search path.
        QString path;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        bool operator==(const Program&) const = default;
    };
    struct Key {
        QString searchPath;
        QList<Program> programs;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        QDateTime probedAt;
        QString runtimes;
    };

    // How long a stored answer is trusted before it is probed again in the background.
    static constexpr std::chrono::hours maxAge{24};

    // Found the way the probe's shell finds them: /usr/local/bin, then PATH. A few file
    // lookups, no program is run.
    static Key currentKey();
    // Under the user's state folder, which sandboxed commands cannot write: the answer goes
    // into every prompt.
    static QString defaultLocation();
    static std::optional<Entry> read(const QString& location);
    static bool write(const QString& location, const Entry& entry);

    explicit RuntimeProbeCache(QString location = defaultLocation(), QObject* parent = nullptr);

    // The probe's answer: the stored one when its key matches (probed again behind it when
    // older than a day), else a fresh probe, awaited. Once this object has answered, a
    // changed key is probed in the background and the earlier answer serves meanwhile.
    QCoro::Task<QString> runtimes();
    [[nodiscard]] bool probing() const { return m_probing; }

signals:
    // A probe has ended and its answer is the current one.
    void probed();

private:
    void probeInBackground(Key key);
    QCoro::Task<> probe(Key key);

    QString m_location;
    bool m_loaded = false;
    bool m_answered = false;
    bool m_probing = false;
    std::optional<Entry> m_entry;
};
