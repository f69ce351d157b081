#include "store/ConversationWriter.h"
#include "store/ProjectManager.h"
#include "store/ProjectStore.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

ChatMessage message(const QString& role, const QString& content) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    return m;
}

QByteArray documentOf(const QList<ChatMessage>& messages) {
    QJsonArray array;
    for (const ChatMessage& m : messages)
        array.append(m.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The conversation after each of `steps` exchanges, each answer `size` characters long.
QList<QList<ChatMessage>> states(int steps, qsizetype size) {
    QList<QList<ChatMessage>> states{{}};
    for (int step = 0; step < steps; ++step) {
        QList<ChatMessage> messages = states.last();
        messages.append(message("user", QStringLiteral("Etape %1").arg(step)));
        messages.append(message("assistant", QString(size, QChar(u'a' + step % 26))));
        states.append(messages);
    }
    return states;
}

std::optional<QString> resultOf(const QFuture<std::optional<QString>>& future) {
    EXPECT_TRUE(TestWait::until([&] { return future.isFinished(); }));
    return future.isFinished() ? future.result() : std::optional<QString>(QStringLiteral("?"));
}

// While one write of a file is in flight, the saves asked for meanwhile wait; once it ends, only
// the latest of them is written, and those who wait for the file hear of it once.
TEST(ConversationWriter, ABurstOfSavesWritesOnlyTheLatestAfterTheOneInFlight) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("chat_1.json"));
    QSemaphore entered;
    QSemaphore go;
    // The first save leaves no message: its removal holds the writer until the burst is in.
    ConversationWriter writer([&](const QString&) -> std::optional<QString> {
        entered.release();
        go.acquire();
        return std::nullopt;
    });
    QSignalSpy heard(&writer, &ConversationWriter::fileWritten);
    writer.write(file, {}, DurableFile::Sync::toDisk);
    ASSERT_TRUE(entered.tryAcquire(1, 60'000));

    const QList<QList<ChatMessage>> burst = states(51, 1000);
    for (int step = 1; step <= 50; ++step)
        writer.write(file, burst[step],
                     step % 10 == 0 ? DurableFile::Sync::toDisk : DurableFile::Sync::later);
    const QFuture<std::optional<QString>> written = writer.written(file);
    EXPECT_FALSE(written.isFinished());
    EXPECT_FALSE(QFileInfo::exists(file));

    go.release();
    EXPECT_EQ(resultOf(written), std::nullopt);
    EXPECT_EQ(contentOf(file), documentOf(burst[50]));
    // The 49 saves that came before the latest were never written.
    EXPECT_EQ(writer.bytesWritten(), QFileInfo(file).size());
    ASSERT_TRUE(TestWait::until([&] { return !heard.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().at(0).toString(), file);

    // A later save is written on its own, after what was written: the kept texts of the
    // unchanged messages give the same bytes as a whole new text.
    QList<ChatMessage> edited = burst[51];
    edited[3].content = QStringLiteral("corrigé");
    writer.write(file, edited, DurableFile::Sync::later);
    EXPECT_EQ(writer.waitFor(file), std::nullopt);
    EXPECT_EQ(contentOf(file), documentOf(edited));
}

class BackgroundSaves : public testing::Test {
protected:
    void SetUp() override {
        const StoreResult<Project> made = store.createProject(QStringLiteral("Atelier"), QString());
        ASSERT_TRUE(made) << made.failure().toStdString();
        id = made->id;
    }
    QString chat(const QString& name) const {
        return ProjectStore::projectFolder(id) + QStringLiteral("/chat/") + name;
    }

    ProjectStore store;
    QString id;
};

// The store holds a background save at once; its file follows once written, and a failed write
// is said to those who wait for it, while a refused save is said at once.
TEST_F(BackgroundSaves, TheStoreHoldsASaveAtOnceAndTheFileOnceWritten) {
    Conversation c = store.createNewConversation(id);
    const QList<QList<ChatMessage>> turn = states(21, 20'000);
    for (int step = 1; step <= 20; ++step) {
        c.messages = turn[step];
        EXPECT_EQ(store.saveConversationInBackground(c, step == 20
                                                            ? ProjectStore::Durability::synced
                                                            : ProjectStore::Durability::deferred),
                  std::nullopt);
        // What a view asks for is what memory holds, whatever the writer is at.
        EXPECT_EQ(store.conversation(id, c.id)->messages, c.messages);
    }
    EXPECT_EQ(resultOf(store.conversationWritten(id, c.id)), std::nullopt);
    EXPECT_EQ(contentOf(chat(c.id + ".json")), documentOf(turn[20]));

    {
        const FileSizeLimit full(4096);
        c.messages = turn[21];
        EXPECT_EQ(store.saveConversationInBackground(c), std::nullopt);
        EXPECT_EQ(resultOf(store.conversationWritten(id, c.id)), qt_error_string(EFBIG));
    }
    // The previous file stays whole.
    EXPECT_EQ(contentOf(chat(c.id + ".json")), documentOf(turn[20]));

    ASSERT_TRUE(QDir(ProjectStore::projectFolder(id)).removeRecursively());
    EXPECT_EQ(store.saveConversationInBackground(c), ProjectStore::projectGoneText());
}

// Run in a child process by the quit test: a burst of saves of a large conversation, then the
// application ends at once: by a quit, as the window does when closed mid-turn, or by its
// object going without one, as a headless mode that returns.
TEST(ConversationSavesChild, SavesThenQuits) {
    const QByteArray project = qgetenv("KORVU_SAVES_PROJECT");
    if (project.isEmpty()) GTEST_SKIP() << "runs only as the quit test's child";
    ProjectManager& pm = ProjectManager::shared();
    Conversation c{"chat_1", QString::fromUtf8(project), {}, QDateTime::currentDateTime(), {}};
    const QList<QList<ChatMessage>> burst = states(30, 400'000);
    for (int step = 1; step <= 30; ++step) {
        c.messages = burst[step];
        EXPECT_FALSE(pm.saveConversationInBackground(c, ProjectStore::Durability::synced));
    }
    if (qgetenv("KORVU_SAVES_END") == "quit") {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
}

// A quit never loses the last save: the writes still under way end before the process does,
// however the application ends.
TEST_F(BackgroundSaves, AnEndWaitsForTheLastSave) {
    for (const char* end : {"quit", "return"}) {
        SCOPED_TRACE(end);
        QFile::remove(chat("chat_1.json"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVU_SAVES_PROJECT", id);
        env.insert("KORVU_SAVES_END", end);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ConversationSavesChild.SavesThenQuits"});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(120'000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        const QJsonDocument document = QJsonDocument::fromJson(contentOf(chat("chat_1.json")));
        ASSERT_TRUE(document.isArray());
        EXPECT_EQ(document.array().size(), 60);
    }
}

} // namespace
