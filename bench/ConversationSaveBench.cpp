// Prints what saving a conversation costs the window's thread as a turn runs in it, for
// conversations of about 10 KB, 10 MB and 100 MB on disk: each turn appends the request (saved
// at once, durably), then three steps of an answer with a read card (each saved, left to the
// system to reach the disk) and the answer's end (saved durably), then waits for the write as
// a turn's end does. Printed per size: the longest time a save held the calling thread (goal:
// 16 ms), the bytes written per turn, and the same figures for saves that wait for their write.
//
//   ConversationSaveBench [turns]

#include "store/ProjectStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr double stallGoal = 16;

ChatMessage message(const QString& role, const QString& content, qsizetype cardBytes = 0) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    if (cardBytes > 0) {
        ToolInvocation card;
        card.tool = QStringLiteral("read");
        card.label = QStringLiteral("src/Main.cpp");
        card.output = QString(cardBytes, u'x');
        m.tools = QList<ToolInvocation>{card};
    }
    return m;
}

// A conversation of about `bytes` on disk, in exchanges of a request and an answer holding a
// read card of up to 100 KB.
QList<ChatMessage> history(qint64 bytes) {
    const qsizetype card = qsizetype(std::min<qint64>(100'000, std::max<qint64>(bytes / 4, 100)));
    QList<ChatMessage> messages;
    for (qint64 written = 0; written < bytes; written += card + 400) {
        messages.append(message("user", QStringLiteral("Lis le fichier suivant")));
        messages.append(message("assistant", QStringLiteral("Voici ce qu'il contient."), card));
    }
    return messages;
}

void waitFor(const QFuture<std::optional<QString>>& future) {
    QFutureWatcher<std::optional<QString>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<std::optional<QString>>::finished, &loop,
                     &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
}

struct Figures {
    double longestMs = 0;
    double bytesPerTurn = 0;
};

// Runs the turns; `waits` saves as a window thread that waits for its writes would.
Figures turns(ProjectStore& store, Conversation conversation, int count, bool waits) {
    Figures figures;
    const qint64 before = store.conversationBytesWritten();
    qint64 waited = 0;
    const auto save = [&](ProjectStore::Durability durability) {
        QElapsedTimer held;
        held.start();
        if (waits) {
            const QFileInfo file(ProjectStore::projectFolder(conversation.project) +
                                 QStringLiteral("/chat/") + conversation.id +
                                 QStringLiteral(".json"));
            if (const auto failure = store.saveConversation(conversation, durability))
                std::printf("  not saved: %s\n", qPrintable(*failure));
            waited += QFileInfo(file.filePath()).size();
        } else if (const auto refused =
                       store.saveConversationInBackground(conversation, durability)) {
            std::printf("  refused: %s\n", qPrintable(*refused));
        }
        figures.longestMs = std::max(figures.longestMs, double(held.nsecsElapsed()) / 1e6);
    };
    for (int turn = 0; turn < count; ++turn) {
        conversation.messages.append(message("user", QStringLiteral("Et maintenant ?")));
        save(ProjectStore::Durability::synced);
        for (int step = 0; step < 3; ++step) {
            conversation.messages.append(
                message("assistant", QStringLiteral("Etape %1").arg(step), 2000));
            save(ProjectStore::Durability::deferred);
        }
        conversation.messages.append(message("assistant", QStringLiteral("C'est fait.")));
        save(ProjectStore::Durability::synced);
        waitFor(store.conversationWritten(conversation.project, conversation.id));
    }
    const qint64 written = waits ? waited : store.conversationBytesWritten() - before;
    figures.bytesPerTurn = double(written) / count;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    // Never the user's real projects: a throwaway home for the whole run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* key :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(key);
    QDir().mkpath(home.filePath("Documents"));
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    ProjectStore store;
    const StoreResult<Project> project = store.createProject(QStringLiteral("Mesures"), QString());
    if (!project) {
        std::printf("no project: %s\n", qPrintable(project.failure()));
        return 1;
    }
    std::printf("%d turns of a request, three steps and an answer, per conversation size\n", count);
    std::printf("%-10s %14s %16s %18s %20s\n", "size", "longest ms", "MB written/turn",
                "waiting: longest", "waiting: MB/turn");
    bool met = true;
    for (const qint64 size : {qint64(10'000), qint64(10'000'000), qint64(100'000'000)}) {
        Conversation conversation = store.createNewConversation(project->id);
        conversation.messages = history(size);
        if (const auto failure = store.saveConversation(conversation)) {
            std::printf("not saved: %s\n", qPrintable(*failure));
            return 1;
        }
        const Figures background = turns(store, conversation, count, false);
        conversation = *store.conversation(project->id, conversation.id);
        const Figures waiting = turns(store, conversation, count, true);
        met = met && background.longestMs <= stallGoal;
        std::printf("%-10s %14.2f %16.2f %18.2f %20.2f\n",
                    qPrintable(QStringLiteral("%1 MB").arg(double(size) / 1e6)),
                    background.longestMs, background.bytesPerTurn / 1e6, waiting.longestMs,
                    waiting.bytesPerTurn / 1e6);
        std::fflush(stdout);
    }
    std::printf("longest hold of the calling thread at every size (goal %.0f ms): %s\n", stallGoal,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
