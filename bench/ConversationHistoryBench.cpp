// What a history that is never opened costs once the window has listed and read it: for a home
// of one 100 MB conversation (1,000 exchanges, each answer with a read card of 100 KB) and a home
// of 40 MB in 5,000 conversations (50 projects of 100), the resident memory of a process before
// and after the store has read every conversation in the background, as the window does after
// its first frame, and the sidebar's search over it, timed key by key as a word is typed and
// erased; then what opening one of them costs, its file read again, in place and on a worker
// (the longest the opening thread's event loop then waits, and the memory after). Each home is
// read by a process of its own, so that one's heap does not weigh on the other's figures.
//
// Then a year of history: 20,000 conversations of about 57 KB (20 projects of 1,000), started
// twice as the window starts: the time to list the projects (what the window needs before its
// gate), the time until every conversation is read, and the resident memory a while after the
// start (60 s unless KORVU_BENCH_SETTLE_S says), against a home without conversations. The
// second start finds the history's index written by the first.
//
// Run it under build/tests/env/korvu-test-env: it writes the homes into $HOME.
//
//   ConversationHistoryBench            every home
//   ConversationHistoryBench large|many one home, in this process
//   ConversationHistoryBench year       the year of history, each start in a process of its own
//   ConversationHistoryBench start <name> one start over the home as it is

#include "store/ProjectManager.h"
#include "ui/main/sidebar/SearchMatches.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

// The process's resident memory, in MB: all of it, or one part ("RssAnon:", "RssFile:").
double residentMb(const char* field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const qsizetype skip = qsizetype(qstrlen(field));
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(skip).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

ChatMessage message(const QString& role, const QString& content, qsizetype cardBytes = 0) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    if (cardBytes > 0) {
        ToolInvocation card;
        card.tool = QStringLiteral("read");
        card.label = QStringLiteral("src/Main.cpp");
        QString output;
        const QString line = QStringLiteral("    window.show(); // charge la fenetre principale\n");
        while (output.size() < cardBytes)
            output += line;
        output.truncate(cardBytes);
        card.output = output;
        m.tools = QList<ToolInvocation>{card};
    }
    return m;
}

// The file's bytes, written as the store writes them: a compact array of the messages.
QByteArray fileBytes(const QList<ChatMessage>& messages) {
    QByteArray bytes("[");
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0) bytes += ',';
        bytes += QJsonDocument(messages[i].toJson()).toJson(QJsonDocument::Compact);
    }
    return bytes + ']';
}

QString makeProject(int index, const QString& name) {
    const QString project = QStringLiteral("%1/projet%2").arg(ProjectManager::rootDir()).arg(index);
    for (const char* sub : {"files", "chat", "workspace"})
        QDir().mkpath(project + u'/' + QLatin1String(sub));
    writeFile(project + QStringLiteral("/project.json"),
              QJsonDocument(QJsonObject{{"name", name},
                                        {"description", ""},
                                        {"model", "gemma4:12b"},
                                        {"created", "2026-01-01T10:00:00Z"}})
                  .toJson());
    return project;
}

// One conversation of 1,000 exchanges, each answer with a read card of 100 KB.
qint64 makeLargeHome() {
    const QString project = makeProject(0, QStringLiteral("Discussions"));
    QList<ChatMessage> messages;
    for (int turn = 0; turn < 1000; ++turn) {
        messages.append(
            message(QStringLiteral("user"),
                    QStringLiteral("Lis le fichier numero %1, s'il te plaît").arg(turn)));
        messages.append(message(QStringLiteral("assistant"),
                                QStringLiteral("Voici ce qu'il contient : la fenêtre principale "
                                               "est chargée puis montrée."),
                                100'000));
    }
    const QByteArray bytes = fileBytes(messages);
    writeFile(project + QStringLiteral("/chat/chat_1700000000000.json"), bytes);
    return bytes.size();
}

// 50 projects of 100 conversations of about 8 KB: four exchanges, each answer with a small read
// card; a few conversations name a word found nowhere else.
qint64 makeManyHome() {
    qint64 total = 0;
    for (int p = 0; p < 50; ++p) {
        const QString project = makeProject(p, p == 0 ? QStringLiteral("Discussions")
                                                      : QStringLiteral("Projet numero %1").arg(p));
        QJsonObject titles;
        for (int c = 0; c < 100; ++c) {
            QList<ChatMessage> messages;
            for (int turn = 0; turn < 4; ++turn) {
                messages.append(message(
                    QStringLiteral("user"),
                    QStringLiteral("Question %1 du projet %2 : peux-tu regarder le fichier "
                                   "main.cpp et me dire ce que fait la fonction qui charge la "
                                   "fenêtre principale ?")
                        .arg(turn)
                        .arg(p)));
                QString answer =
                    QStringLiteral("Voici la réponse : le fichier crée l'application, charge "
                                   "la vue, puis attend les événements de la boucle. ")
                        .repeated(5);
                if (turn == 1 && c % 17 == 0)
                    answer += QStringLiteral("Il faut aussi un Formulaire de contact.");
                messages.append(message(QStringLiteral("assistant"), answer, 1200));
            }
            const QString id = QStringLiteral("chat_%1").arg(1700000000000LL + p * 1000 + c);
            const QByteArray bytes = fileBytes(messages);
            total += bytes.size();
            writeFile(project + QStringLiteral("/chat/") + id + QStringLiteral(".json"), bytes);
            if (c % 2 == 0) titles.insert(id, QStringLiteral("Conversation %1").arg(c));
        }
        writeFile(project + QStringLiteral("/chat/titres.json"),
                  QJsonDocument(titles).toJson(QJsonDocument::Compact));
    }
    return total;
}

// Keeps what the task gives once it is done.
QCoro::Task<> awaitInto(QCoro::Task<std::optional<Conversation>> task,
                        std::optional<Conversation>* result, bool* done) {
    *result = co_await std::move(task);
    *done = true;
}

// Reads the home as the window does, then prints the memory and the search's times.
int measure(const char* home) {
    ProjectManager& pm = ProjectManager::shared();
    malloc_trim(0);
    const double before = residentMb();
    QElapsedTimer reading;
    reading.start();
    pm.loadProjects();
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    if (!pm.allMessagesLoaded() && !loaded.wait(300000)) {
        std::printf("%s: the conversations were not read\n", home);
        return 1;
    }
    const double readMs = reading.nsecsElapsed() / 1e6;
    // As the window does once the reading is in.
    malloc_trim(0);
    const double after = residentMb();
    qsizetype conversations = 0;
    for (const QList<Conversation>& list : pm.listedConversations())
        conversations += list.size();
    std::printf("%s: %lld conversations read in %.0f ms; resident %.0f MB before, %.0f MB after "
                "(+%.0f MB)\n",
                home, qlonglong(conversations), readMs, before, after, after - before);

    // The sidebar's search, typed then erased key by key, the first key looking through all;
    // then words found nowhere, which read every message. The best of three rounds, each key.
    const QString word = QStringLiteral("formulaire");
    QStringList searches;
    for (qsizetype n = 1; n <= word.size(); ++n)
        searches.append(word.left(n));
    for (qsizetype n = word.size() - 1; n >= 1; --n)
        searches.append(word.left(n));
    const QStringList absent = {QStringLiteral("introuvable"), QStringLiteral("zzz")};
    QList<double> best(searches.size() + absent.size(), 1e9);
    int found = 0;
    for (int round = 0; round < 3; ++round) {
        SearchMatches matches;
        const auto key = [&](qsizetype at, const QString& search) {
            QElapsedTimer clock;
            clock.start();
            matches.update(search, pm.listedConversations());
            best[at] = std::min(best[at], clock.nsecsElapsed() / 1e6);
        };
        for (qsizetype at = 0; at < searches.size(); ++at) {
            key(at, searches[at]);
            if (searches[at] != word) continue;
            found = 0;
            for (const QList<Conversation>& list : pm.listedConversations())
                found += int(std::count_if(list.cbegin(), list.cend(), [&](const Conversation& c) {
                    return matches.holds(c);
                }));
        }
        for (qsizetype at = 0; at < absent.size(); ++at) {
            matches.forget();
            key(searches.size() + at, absent[at]);
        }
    }
    std::printf("%s: search", home);
    for (qsizetype at = 0; at < word.size(); ++at)
        std::printf(" %s:%.1f", qPrintable(searches[at]), best[at]);
    for (qsizetype at = 0; at < absent.size(); ++at)
        std::printf(" [%s, all read]:%.1f", qPrintable(absent[at]), best[searches.size() + at]);
    QList<double> sorted = best;
    std::sort(sorted.begin(), sorted.end());
    std::printf("\n%s: \"%s\" found in %d; search median %.1f ms a key, worst %.1f ms\n", home,
                qPrintable(word), found, sorted[sorted.size() / 2], sorted.last());

    // Opening a conversation of the history reads its file again, on the opening thread.
    for (const QList<Conversation>& list : pm.listedConversations()) {
        if (list.isEmpty()) continue;
        const Conversation& first = list.first();
        QElapsedTimer clock;
        clock.start();
        const std::optional<Conversation> opened = pm.conversation(first.project, first.id);
        const double openMs = clock.nsecsElapsed() / 1e6;
        malloc_trim(0);
        std::printf("%s: opening one (%lld messages) reads its file in %.0f ms; resident then "
                    "%.0f MB\n",
                    home, qlonglong(opened ? opened->messages.size() : 0), openMs, residentMb());
        break;
    }

    // Opened as the window opens one: the file read on a worker while the event loop goes on.
    // A second process would be fairer to memory; the first opening above is let go first.
    pm.loadProjects();
    QSignalSpy again(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    if (!pm.allMessagesLoaded() && !again.wait(300000)) return 1;
    malloc_trim(0);
    const double beforeOpening = residentMb();
    for (const QList<Conversation>& list : pm.listedConversations()) {
        if (list.isEmpty()) continue;
        const Conversation first = list.first();
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestWait = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestWait = std::max(longestWait, now - lastTick);
            lastTick = now;
        });
        ticks.start();
        std::optional<Conversation> opened;
        bool done = false;
        QCoro::Task<> opening =
            awaitInto(pm.conversationOffThread(first.project, first.id), &opened, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double openMs = clock.nsecsElapsed() / 1e6;
        longestWait = std::max(longestWait, clock.elapsed() - lastTick);
        malloc_trim(0);
        std::printf("%s: opening one on a worker (%lld messages) takes %.0f ms, the event loop "
                    "waiting at most %lld ms; resident %.0f MB before, %.0f MB after\n",
                    home, qlonglong(opened ? opened->messages.size() : 0), openMs,
                    qlonglong(longestWait), beforeOpening, residentMb());
        break;
    }
    return 0;
}

// 20 projects of 1,000 conversations of about 57 KB: six exchanges of about 3 KB of text, one
// answer with a read card of 40 KB. Each conversation's texts differ by its number.
qint64 makeYearHome() {
    qint64 total = 0;
    QList<ChatMessage> shape;
    for (int turn = 0; turn < 6; ++turn) {
        shape.append(message(QStringLiteral("user"),
                             QStringLiteral("Question @@ numero %1 : que fait la fonction qui "
                                            "charge la fenetre principale ? ")
                                 .arg(turn)
                                 .repeated(2)));
        shape.append(message(QStringLiteral("assistant"),
                             QStringLiteral("Reponse @@ : le fichier cree l'application, charge "
                                            "la vue, puis attend les evenements. ")
                                 .repeated(32),
                             turn == 2 ? 40'000 : 0));
    }
    const QByteArray bytes = fileBytes(shape);
    for (int p = 0; p < 20; ++p) {
        const QString project = makeProject(p, p == 0 ? QStringLiteral("Discussions")
                                                      : QStringLiteral("Projet numero %1").arg(p));
        for (int c = 0; c < 1000; ++c) {
            const QByteArray number = QByteArray::number(p * 1000 + c);
            const QString id = QStringLiteral("chat_%1").arg(1700000000000LL + p * 1000 + c);
            const QByteArray made = QByteArray(bytes).replace("@@", number);
            total += made.size();
            writeFile(project + QStringLiteral("/chat/") + id + QStringLiteral(".json"), made);
        }
    }
    return total;
}

// One start as the window makes it: the projects listed (before the gate), then every
// conversation read in the background; the resident memory once it has settled.
int start(const char* name) {
    ProjectManager& pm = ProjectManager::shared();
    QElapsedTimer clock;
    clock.start();
    pm.loadProjects();
    const double listedMs = clock.nsecsElapsed() / 1e6;
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    if (!pm.allMessagesLoaded() && !loaded.wait(600000)) {
        std::printf("%s: the conversations were not read\n", name);
        return 1;
    }
    const double readMs = clock.nsecsElapsed() / 1e6;
    // As the window does once the reading is in.
    malloc_trim(0);
    qsizetype conversations = 0;
    for (const QList<Conversation>& list : pm.listedConversations())
        conversations += list.size();
    const int settle = qEnvironmentVariableIsSet("KORVU_BENCH_SETTLE_S")
                           ? qEnvironmentVariableIntValue("KORVU_BENCH_SETTLE_S")
                           : 60;
    while (clock.elapsed() < settle * 1000LL) {
        QTimer::singleShot(std::min<qint64>(1000, settle * 1000LL - clock.elapsed()), [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%s: %lld conversations, %lld files read; listed in %.0f ms (the gate), all read "
                "in %.0f ms; resident %.0f MB at %d s (%.0f MB of heap, %.0f MB of files)\n",
                name, qlonglong(conversations), qlonglong(ProjectStore::historyFilesRead()),
                listedMs, readMs, residentMb(), settle, residentMb("RssAnon:"),
                residentMb("RssFile:"));
    std::fflush(stdout);
    return 0;
}

int startAsProcess(const QString& name) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("start"), name});
    return process.waitForFinished(-1) && process.exitCode() == 0 ? 0 : 1;
}

int year() {
    // Given a home already written, only its two starts.
    if (qEnvironmentVariableIsSet("KORVU_BENCH_YEAR_WRITTEN"))
        return startAsProcess(QStringLiteral("year, a start")) |
               startAsProcess(QStringLiteral("year, another start"));
    QDir(ProjectManager::rootDir()).removeRecursively();
    makeProject(0, QStringLiteral("Discussions"));
    if (startAsProcess(QStringLiteral("empty home")) != 0) return 1;
    QDir(ProjectManager::rootDir()).removeRecursively();
    const qint64 bytes = makeYearHome();
    std::printf("home year: %.1f MB on disk\n", double(bytes) / 1e6);
    std::fflush(stdout);
    if (startAsProcess(QStringLiteral("year, first start")) != 0) return 1;
    return startAsProcess(QStringLiteral("year, second start"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (which == QLatin1String("large")) return measure("100 MB in one conversation");
    if (which == QLatin1String("many")) return measure("40 MB in 5,000 conversations");
    if (which == QLatin1String("year")) return year();
    if (which == QLatin1String("start") && argc > 2) return start(argv[2]);

    // Each home written here, then read by a process of its own.
    for (const auto& [name, make] : {std::pair{QStringLiteral("large"), &makeLargeHome},
                                     std::pair{QStringLiteral("many"), &makeManyHome}}) {
        QDir(ProjectManager::rootDir()).removeRecursively();
        const qint64 bytes = make();
        std::printf("home %s: %.1f MB on disk\n", qPrintable(name), double(bytes) / 1e6);
        std::fflush(stdout);
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedChannels);
        reader.start(QCoreApplication::applicationFilePath(), {name});
        if (!reader.waitForFinished(-1) || reader.exitCode() != 0) return 1;
    }
    return year();
}
