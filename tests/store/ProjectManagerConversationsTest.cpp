/*
 * Tests how conversations are made, saved, titled, listed, searched, exported and deleted through
 * the shared ProjectManager, and through separate ProjectStore objects where two stores meet on
 * one data folder. Most tests act on a project made by a common fixture, then compare what the
 * manager returned, what it lists in memory and the bytes in the project's chat folder. Calling
 * loadProjects again plays the part of a new start: conversations come back as headers, and their
 * messages arrive through loadMessages, loadMessagesInBackground or a lookup by id. Background
 * readings are taken in on this thread's event loop, so a test has to wait for a signal before it
 * looks at them. Two tests skip themselves in a normal run, because other tests start them as
 * child processes.
 */
#include "store/AppSettings.h"
#include "store/ProjectManager.h"
#include "store/ProjectStore.h"
#include "store/WorkspaceContext.h"
#include "store/WorkspaceFiles.h"
#include "support/ChildrenAtOnce.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <array>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The other fields stay at ChatMessage's defaults. Tests that need tools, images or an elapsed
// time set them on the returned value.
ChatMessage message(const QString& role, const QString& content) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    return m;
}

// The conversation as the history read at start keeps it: its digest in place of its messages.
Conversation digested(Conversation whole) {
    // The digest has to be taken before the messages are emptied, or it would be the digest of an
    // empty list. Clearing messagesLoaded then tells "not read" apart from "has no messages".
    whole.digest = ConversationDigest::of(whole.messages);
    whole.messages = {};
    whole.messagesLoaded = false;
    return whole;
}

// Waits until the clock has moved past `moment`, so two saves get distinct times.
void passTheMillisecond(const QDateTime& moment) {
    // The bound keeps a clock that was set back from hanging the test. The comparison is by the
    // millisecond: with a moment ending in .123 the loop spins through .123 and leaves at .124.
    QDeadlineTimer bound(1000);
    while (QDateTime::currentDateTime() <= moment && !bound.hasExpired()) {
    }
}

// Base of the tests that need a project, including the parameterized DamagedConversations,
// HistoryIndex and KilledSaves. The manager is held by reference because shared() gives the one
// object the process uses. The helpers depend on `id`, so they make sense only after SetUp has
// run.
class Conversations : public testing::Test {
protected:
    // The id is taken from the created project instead of being worked out from the name. It
    // serves twice: as the folder's name under the projects root and as the key into
    // conversations().
    void SetUp() override { id = pm.createProject(QStringLiteral("Salon"), QString())->id; }

    // An empty name gives the folder itself with a trailing slash. Callers rely on that to create
    // the folder, to list it, and to hand it to code that appends a file name.
    QString chat(const QString& name) const {
        return ProjectManager::rootDir() + u'/' + id + QStringLiteral("/chat/") + name;
    }
    // Keeps the manager's own order, so comparing the result checks the sorting as well as the
    // content. It goes through conversations(), which also lists projects that a start left
    // unlisted. Tests about what is listed so far use listedConversations() instead.
    QStringList ids() const {
        QStringList list;
        for (const Conversation& c : pm.conversations().value(id))
            list.append(c.id);
        return list;
    }
    // Saves one user message per string. createConversation may hand back an existing empty
    // conversation, but one saved here holds a message, so the next call gets a new one. The
    // result is the manager's copy after the save and not the local one, so its `modified` is the
    // time the manager keeps.
    Conversation saved(const QStringList& contents) {
        Conversation c = pm.createConversation(id);
        for (const QString& content : contents)
            c.messages.append(message("user", content));
        // The save returns the cause of its failure, or nothing when it went well, so EXPECT_FALSE
        // reads "no error" here. The calls that rename, delete and update a project are checked
        // the same way throughout.
        EXPECT_FALSE(pm.saveConversation(c));
        return *pm.conversation(id, c.id);
    }

    ProjectManager& pm = ProjectManager::shared();
    QString id;
};

TEST_F(Conversations, CreateReusesTheEmptyConversation) {
    const Conversation first = pm.createConversation(id);
    EXPECT_TRUE(first.id.startsWith("chat_"));
    EXPECT_EQ(first.project, id);
    EXPECT_TRUE(first.messages.isEmpty());
    EXPECT_FALSE(first.titre);
    // Compared as a whole conversation and not by id alone. With the list below still holding one
    // entry, the second call is shown to have made nothing new.
    EXPECT_EQ(pm.createConversation(id), first);
    EXPECT_EQ(ids(), QStringList{first.id});
    // Its number is claimed by an empty file, which is no conversation when the list is read.
    EXPECT_EQ(contentOf(chat(first.id + ".json")), "");
    // loadConversations reads the folder while ids() gives the list in memory, so the two differ
    // here on purpose: one conversation listed, none read from disk.
    EXPECT_TRUE(pm.loadConversations(id).isEmpty());
}

TEST_F(Conversations, NumbersClaimedByAnotherProcessAreSkipped) {
    // Another process took the numbers of the coming milliseconds for conversations of its own.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The claims below are opened directly, without the manager, and opening a QFile creates no
    // folders.
    QDir().mkpath(chat(QString()));
    // Takes the 300 numbers from now to now + 299. Each QFile is a temporary that closes at the
    // end of its statement and leaves an empty file, which is what a claim looks like on disk. A
    // number chosen from the clock right after this would fall inside the block.
    for (qint64 ms = now; ms < now + 300; ++ms)
        ASSERT_TRUE(
            QFile(chat("chat_" + QString::number(ms) + ".json")).open(QIODevice::WriteOnly));
    // One of the claims gets content, so the last check can tell a file left alone from one that
    // was emptied or replaced. Empty files could not show that difference.
    writeFile(chat("chat_" + QString::number(now + 1) + ".json"), "[]");

    const Conversation mine = pm.createNewConversation(id);
    // Skips the five characters of "chat_", so chat_1700000000000 gives 1700000000000. The value
    // needs 64 bits.
    const qint64 number = mine.id.mid(5).toLongLong();
    // A number on either side of the block is fine. What is ruled out is one from now to now +
    // 299, which would mean sharing a file with the other process.
    EXPECT_TRUE(number < now || number >= now + 300) << mine.id.toStdString();
    EXPECT_TRUE(QRegularExpression("^chat_\\d{13,}$").match(mine.id).hasMatch());
    Conversation saving = mine;
    saving.messages = {message("user", "a moi")};
    EXPECT_EQ(pm.saveConversation(saving), std::nullopt);
    // The other process's conversation is untouched.
    EXPECT_EQ(contentOf(chat("chat_" + QString::number(now + 1) + ".json")), "[]");
}

TEST_F(Conversations, EmptyClaimsAreRemovedOnceOld) {
    QDir().mkpath(chat(QString()));
    QFile old(chat("chat_1000.json"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Two days old and empty, against a fresh claim that is empty too: age is what separates them.
    // Qt can set the time of an open file only, so this comes before the close.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
    old.close();
    const Conversation fresh = pm.createNewConversation(id);
    // The returned list is not needed. The checks look at which files are left once the folder has
    // been read: the old claim gone, the new one still holding its number.
    pm.loadConversations(id);
    EXPECT_FALSE(QFileInfo::exists(chat("chat_1000.json")));
    EXPECT_TRUE(QFileInfo::exists(chat(fresh.id + ".json")));
}

// Run in two child processes at once by the test below: makes and saves conversations as fast
// as it can, once told to start.
TEST(ConversationClaimChild, MakesConversations) {
    // A normal run has no such variable, so the test skips itself. The parent test sets it to the
    // id of the project both children must write to.
    const QByteArray project = qgetenv("KORVU_CLAIM_PROJECT");
    if (project.isEmpty()) GTEST_SKIP() << "runs only as the claim test's child";
    // Obtained before the wait, so whatever shared() does on first use is over when the race
    // starts and does not set the two children apart.
    ProjectManager& pm = ProjectManager::shared();
    ASSERT_TRUE(ChildrenAtOnce::readyThenWait());
    // Made in a burst, then saved: the two bursts choose numbers of the same milliseconds.
    QList<Conversation> made;
    // createNewConversation is needed here. createConversation would hand back the same empty
    // conversation a hundred times, and no numbers would be contested.
    for (int i = 0; i < 100; ++i)
        made << pm.createNewConversation(QString::fromUtf8(project));
    for (Conversation& c : made) {
        // The text is the writer's number, which lets the parent tell afterwards which child a
        // conversation on disk came from.
        c.messages = {message("user", QString::fromUtf8(qgetenv("KORVU_CLAIM_WRITER")))};
        ASSERT_EQ(pm.saveConversation(c), std::nullopt);
    }
}

TEST_F(Conversations, TwoProcessesMakingConversationsAtOnceNeverShareOne) {
    std::array<QProcess, 2> children;
    ASSERT_TRUE(ChildrenAtOnce::start(children, "ConversationClaimChild.MakesConversations",
                                      [&](int i, QProcessEnvironment& env) {
                                          // Both children get the same project, so they compete
                                          // for numbers in one folder, but each gets its own
                                          // writer number, 0 or 1.
                                          env.insert("KORVU_CLAIM_PROJECT", id);
                                          env.insert("KORVU_CLAIM_WRITER", QString::number(i));
                                      }));
    for (QProcess& child : children) {
        ASSERT_TRUE(child.waitForFinished(120'000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
    // If two children had taken one number, the later save would have replaced the earlier file
    // and one writer would count fewer than 100. Counting by writer also shows which side lost. A
    // conversation read without messages would be counted under the empty text and be missing from
    // both.
    QMap<QString, int> byWriter;
    for (const Conversation& c : pm.loadConversations(id))
        ++byWriter[c.messages.value(0).content];
    EXPECT_EQ(byWriter.value("0"), 100);
    EXPECT_EQ(byWriter.value("1"), 100);
}

// A save the disk cannot take whole changes nothing on disk and says why.
TEST_F(Conversations, ASaveThatCannotBeWrittenKeepsThePreviousFileAndGivesTheCause) {
    Conversation c = saved({"un", "deux", "trois", "quatre", "cinq", "six"});
    const QByteArray before = contentOf(chat(c.id + ".json"));
    // This message alone is 20,000 characters, well past the 4096 bytes allowed below, so the save
    // cannot fit whatever the other six take.
    c.messages.append(message("assistant", QString(20'000, u'x')));
    std::optional<QString> failure;
    {
        // A limit on file size plays the part of a full disk: writing past it fails with EFBIG.
        // The braces end the limit before the file is read back and before the second save, which
        // must succeed with the same conversation.
        const FileSizeLimit full(4096);
        failure = pm.saveConversation(c);
    }
    EXPECT_EQ(failure, qt_error_string(EFBIG));
    EXPECT_EQ(contentOf(chat(c.id + ".json")), before);
    EXPECT_EQ(pm.saveConversation(c), std::nullopt);
    // Six messages from the first save and the one added since. The failed attempt neither lost
    // nor doubled any.
    EXPECT_EQ(pm.loadConversations(id).first().messages.size(), 7);
}

// The empty file that claimed a new conversation's number goes when its first save fails, so
// nothing is left on disk that later reads would take for a damaged conversation.
TEST_F(Conversations, AFirstSaveThatCannotBeWrittenLeavesNoFileBehind) {
    Conversation c = pm.createConversation(id);
    ASSERT_EQ(contentOf(chat(c.id + ".json")), "");
    c.messages = {message("user", QString(20'000, u'x'))};
    std::optional<QString> failure;
    {
        const FileSizeLimit full(4096);
        failure = pm.saveConversation(c);
    }
    EXPECT_EQ(failure, qt_error_string(EFBIG));
    // Hidden files are listed too, so a temporary file left behind under a name starting with a
    // dot would also fail the test.
    EXPECT_EQ(QDir(chat(QString())).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The store holds what the disk does; the caller keeps the messages it could not save.
    EXPECT_EQ(pm.conversation(id, c.id)->messages, QList<ChatMessage>());
    // A save once there is room writes the conversation under the same number.
    EXPECT_EQ(pm.saveConversation(c), std::nullopt);
    const QList<Conversation> read = pm.loadConversations(id);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().id, c.id);
    EXPECT_EQ(read.first().messages, c.messages);
    EXPECT_FALSE(read.first().damaged);
}

TEST_F(Conversations, ATitleThatCannotBeWrittenKeepsThePreviousTitles) {
    const Conversation a = saved({"a"});
    const Conversation b = saved({"b"});
    EXPECT_FALSE(pm.renommerConversation(a, "Premier"));
    const QByteArray before = contentOf(chat("titres.json"));
    std::optional<QString> failure;
    {
        // Ten bytes cannot hold even one key of the titles' file: an id is "chat_" and at least 13
        // digits, so 18 characters or more. The write therefore fails whatever the title is.
        const FileSizeLimit full(10);
        failure = pm.renommerConversation(b, "Second titre un peu long");
    }
    EXPECT_EQ(failure, qt_error_string(EFBIG));
    EXPECT_EQ(contentOf(chat("titres.json")), before);
}

TEST_F(Conversations, ATitleKeepsTheTitleAnotherProcessWroteMeanwhile) {
    const Conversation a = saved({"a"});
    const Conversation b = saved({"b"});
    EXPECT_FALSE(pm.renommerConversation(a, "Premier"));
    // Another process titles b after this one read the titles.
    writeFile(chat("titres.json"),
              QJsonDocument(QJsonObject{{a.id, "Premier"}, {b.id, "Autre"}}).toJson());
    // This manager's memory has b without a title. Writing its own view of the titles back would
    // wipe out "Autre", so the expected result shows that only a's entry is changed in what the
    // file now holds.
    EXPECT_FALSE(pm.renommerConversation(a, "Renomme"));
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat("titres.json"))).object(),
              QJsonObject({{a.id, "Renomme"}, {b.id, "Autre"}}));
}

TEST_F(Conversations, AProjectEditKeepsAnotherProcesssChangeToItsRecord) {
    const QString record = ProjectManager::rootDir() + u'/' + id + "/project.json";
    QJsonObject json = QJsonDocument::fromJson(contentOf(record)).object();
    json.insert("model", "autre:7b");
    writeFile(record, QJsonDocument(json).toJson());

    // updateProject takes an edit and not a finished Project, so the edit can be applied to the
    // record as it stands on disk. The copy in memory still has the former model at this point.
    // Saving that copy with a new description would undo the other process's change.
    EXPECT_EQ(pm.updateProject(id, [](Project& p) { p.description = "Nouvelle"; }), std::nullopt);
    const QJsonObject after = QJsonDocument::fromJson(contentOf(record)).object();
    EXPECT_EQ(after.value("model").toString(), "autre:7b");
    EXPECT_EQ(after.value("description").toString(), "Nouvelle");
    // The project in memory takes over the other process's value as well, so disk and memory agree
    // after the edit.
    EXPECT_EQ(pm.project(id)->model, "autre:7b");
}

TEST_F(Conversations, AProjectEditThatCannotBeWrittenKeepsThePreviousRecord) {
    const QString record = ProjectManager::rootDir() + u'/' + id + "/project.json";
    const QByteArray before = contentOf(record);
    std::optional<QString> failure;
    {
        const FileSizeLimit full(16);
        // The edit itself is valid and only the write fails, with 16 bytes to spend. The
        // comparison below would show a record that had been cut short or partly replaced.
        failure = pm.updateProject(id, [](Project& p) { p.description = "Longue description"; });
    }
    EXPECT_EQ(failure, qt_error_string(EFBIG));
    EXPECT_EQ(contentOf(record), before);
}

TEST_F(Conversations, ConversationsMadeInOneMillisecondGetDistinctIdentifiers) {
    QSet<QString> seen;
    // The loop can turn several times within one millisecond, so the clock alone would give the
    // same number twice. Each conversation is saved with a message before the next is made, or the
    // empty one would be handed back again.
    for (int i = 0; i < 20; ++i) {
        const Conversation c = saved({QString::number(i)});
        EXPECT_FALSE(seen.contains(c.id)) << c.id.toStdString();
        seen.insert(c.id);
        // Thirteen digits is the length of a present-day Unix time in milliseconds, such as
        // 1700000000000. More are allowed.
        EXPECT_TRUE(QRegularExpression("^chat_\\d{13,}$").match(c.id).hasMatch());
    }
    for (const QString& conversation : seen)
        EXPECT_TRUE(QFileInfo::exists(chat(conversation + ".json")));
    EXPECT_EQ(pm.conversations().value(id).size(), 20);
}

TEST_F(Conversations, SaveWritesMessagesCompactlyAndKeepsNewestFirst) {
    const Conversation older = saved({"a"});
    // The list is sorted by time, newest first. Two saves in the same millisecond would leave the
    // order below undecided.
    passTheMillisecond(older.modified);
    Conversation c = pm.createConversation(id);
    c.messages = {message("user", "question"), message("assistant", "réponse")};
    EXPECT_FALSE(pm.saveConversation(c));

    EXPECT_EQ(ids(), QStringList({c.id, older.id}));
    const QByteArray bytes = contentOf(chat(c.id + ".json"));
    // Compact JSON has no line breaks of its own, and one inside a text is written as an escape. A
    // raw newline would therefore mean the indented form was written.
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(ChatMessage::fromJson(array[1].toObject()), c.messages[1]);

    // Saved empty: the file goes, the conversation stays listed.
    c.messages.clear();
    EXPECT_FALSE(pm.saveConversation(c));
    EXPECT_FALSE(QFileInfo::exists(chat(c.id + ".json")));
    EXPECT_TRUE(pm.conversation(id, c.id));
}

// Each save writes what the messages' JSON document would, whatever changed since the last save
// of that conversation or of another: the text kept for an unchanged message is never the text
// of a message that changed.
TEST_F(Conversations, EverySaveWritesTheBytesOfTheWholeDocument) {
    // The reference text is built from nothing at each call and keeps no state. A stale piece of
    // text in the saved file then shows up as a difference in bytes.
    const auto documentOf = [](const QList<ChatMessage>& messages) {
        QJsonArray array;
        for (const ChatMessage& m : messages)
            array.append(m.toJson());
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    };
    ToolInvocation card;
    card.tool = "write";
    card.label = "a.txt";
    card.output = "Cree: a.txt (1 lignes, 2 octets)";
    ChatMessage answer = message("assistant", "");
    answer.tools = QList<ToolInvocation>{card};
    Conversation c = pm.createConversation(id);
    Conversation other = pm.createConversation(id);
    other.messages = {message("user", "autre")};

    struct Change {
        const char* name;
        // Works on the list in place, so each change builds on the ones before it.
        std::function<void(QList<ChatMessage>&)> apply;
    };
    // The order matters, as later entries count on earlier ones. Index 1 is the answer with the
    // tool card until "a message removed in the middle" takes it out. The list then goes from
    // three messages to two, and index 1 becomes the streamed "Je lis" with its elapsed time. The
    // next change puts a new message with the same text there, so text kept by content or by
    // position would be wrong.
    const std::vector<Change> changes{
        {"first save",
         [&](auto& m) {
             // Characters that JSON text treats in different ways: an accented letter, a quote
             // that needs a backslash, a Unicode line separator and a tab.
             m = {message("user", "é \"\u2028 \t"), answer};
         }},
        {"a message added", [](auto& m) { m.append(message("assistant", "")); }},
        {"the last message streamed", [](auto& m) { m.last().content = "Je lis"; }},
        {"the last message elapsed", [](auto& m) { m.last().elapsed = 1.5; }},
        {"a card's output in the middle", [](auto& m) { (*m[1].tools)[0].output += "!"; }},
        {"a card added", [&](auto& m) { m[1].tools->append(card); }},
        {"the first message edited", [](auto& m) { m[0].content = "autre demande"; }},
        {"images on a message", [](auto& m) { m[0].images = QStringList{"aGVsbG8="}; }},
        {"a message removed in the middle", [](auto& m) { m.removeAt(1); }},
        {"same content, another message", [](auto& m) { m[1] = message("assistant", "Je lis"); }},
        {"unchanged", [](auto&) {}},
    };
    // Flips at each turn, so the block at the end of the loop runs after the first, third, fifth
    // and so on: six of the eleven changes.
    bool between = false;
    for (const Change& change : changes) {
        change.apply(c.messages);
        EXPECT_FALSE(pm.saveConversation(c, ProjectStore::Durability::deferred));
        EXPECT_EQ(contentOf(chat(c.id + ".json")), documentOf(c.messages)) << change.name;
        // Now and then another conversation is saved in between, written whole too; the first
        // is saved again before its next change.
        if ((between = !between)) {
            other.messages.append(message("assistant", QString::fromUtf8(change.name)));
            EXPECT_FALSE(pm.saveConversation(other));
            EXPECT_EQ(contentOf(chat(other.id + ".json")), documentOf(other.messages))
                << change.name;
            EXPECT_FALSE(pm.saveConversation(c));
            EXPECT_EQ(contentOf(chat(c.id + ".json")), documentOf(c.messages)) << change.name;
        }
    }
}

TEST_F(Conversations, RetitlingWritesAndRemovesTheTitlesFile) {
    const Conversation a = saved({"a"});
    const Conversation b = saved({"b"});

    // Spaces and line breaks at both ends are trimmed before the title is stored. Memory and file
    // must both hold "Plan du site".
    EXPECT_FALSE(pm.renommerConversation(a, "  Plan du site \n"));
    EXPECT_EQ(pm.conversation(id, a.id)->titre, QString("Plan du site"));
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat("titres.json"))).object(),
              QJsonObject({{a.id, "Plan du site"}}));

    // A title is cut at 60 characters: of the 100 given, the first 60 remain. It is cut without an
    // error, as the empty failure shows. The letter takes two bytes in UTF-8, so a limit counted
    // in bytes would give a different length.
    EXPECT_FALSE(pm.renommerConversation(b, QString(100, u'é')));
    EXPECT_EQ(pm.conversation(id, b.id)->titre, QString(60, u'é'));

    // A title that is blank once trimmed clears the one there was, and the conversation goes back
    // to having no title, not an empty one. Once both are cleared no entry is left, and the
    // titles' file itself must be gone.
    EXPECT_FALSE(pm.renommerConversation(b, "   "));
    EXPECT_FALSE(pm.conversation(id, b.id)->titre);
    EXPECT_FALSE(pm.renommerConversation(a, "\n"));
    EXPECT_FALSE(QFileInfo::exists(chat("titres.json")));
}

TEST_F(Conversations, DeleteRemovesFileEntryAndOnlyItsTitle) {
    const Conversation titled = saved({"t"});
    const Conversation untitled = saved({"u"});
    const Conversation other = saved({"o"});
    EXPECT_FALSE(pm.renommerConversation(titled, "Titre"));
    EXPECT_FALSE(pm.renommerConversation(other, "Autre"));

    EXPECT_FALSE(pm.deleteConversation(untitled));
    EXPECT_FALSE(QFileInfo::exists(chat(untitled.id + ".json")));
    EXPECT_FALSE(pm.conversation(id, untitled.id));
    // Deleting a conversation without a title leaves both existing titles in place. The next
    // deletion then has to take out its own entry and keep the other.
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat("titres.json"))).object().size(), 2);

    EXPECT_FALSE(pm.deleteConversation(titled));
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat("titres.json"))).object(),
              QJsonObject({{other.id, "Autre"}}));
    EXPECT_EQ(ids(), QStringList{other.id});
}

TEST_F(Conversations, EachChangeNamesItsConversation) {
    QSignalSpy changed(&pm, &ProjectManager::conversationChanged);
    Conversation c = pm.createConversation(id);
    c.messages.append(message("user", "bonjour"));
    EXPECT_FALSE(pm.saveConversation(c));
    EXPECT_FALSE(pm.renommerConversation(c, "Titre"));
    EXPECT_FALSE(pm.deleteConversation(c));

    // One signal each for making, saving, titling and deleting. The spy is set up before the
    // conversation is made, so the first one counts too. The arguments are the project's id, then
    // the conversation's.
    ASSERT_EQ(changed.count(), 4);
    for (const QList<QVariant>& arguments : std::as_const(changed)) {
        EXPECT_EQ(arguments.at(0).toString(), id);
        EXPECT_EQ(arguments.at(1).toString(), c.id);
    }
}

TEST_F(Conversations, ReusingTheEmptyConversationChangesNothing) {
    pm.createConversation(id);
    // Set up after the first call, whose own signal would otherwise be counted. The second call
    // reuses that conversation and must stay silent.
    QSignalSpy changed(&pm, &ProjectManager::conversationChanged);
    pm.createConversation(id);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Conversations, ReloadReadsConversationsTitlesAndOrderFromDisk) {
    const Conversation first = saved({"premier"});
    passTheMillisecond(first.modified);
    const Conversation second = saved({"second", "suite"});
    EXPECT_FALSE(pm.renommerConversation(second, "Deuxième"));
    // File times are coarser than a millisecond: make the order on disk unambiguous.
    QFile firstFile(chat(first.id + ".json"));
    ASSERT_TRUE(firstFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(firstFile.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                      QFileDevice::FileModificationTime));
    firstFile.close();

    // The times on disk decide the order expected below: second was just saved, first is one day
    // old, broken two and x three. The copy also shows that a name without the chat_ prefix is
    // listed like the others.
    QFile::copy(chat(first.id + ".json"), chat("x.json"));
    QFile copy(chat("x.json"));
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                 QFileDevice::FileModificationTime));
    copy.close();
    // A name that is only a leading dot and "json" has no extension: not a conversation.
    ASSERT_TRUE(QFile::copy(chat(first.id + ".json"), chat(".json")));
    QFile notes(chat("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    QFile broken(chat("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // This is valid JSON with the right outer shape. What makes the file damaged is the message
    // inside, whose id is not a UUID.
    broken.write(R"([{"id":"not-a-uuid","role":"user","content":"x"}])");
    // Written out before the time is set. Bytes still in QFile's buffer would reach the file at
    // close and move its modification time back to now, which would change the order checked
    // below.
    ASSERT_TRUE(broken.flush());
    ASSERT_TRUE(broken.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                   QFileDevice::FileModificationTime));
    broken.close();

    pm.loadProjects();
    // The damaged file is listed as such; the titles' file is no conversation.
    EXPECT_EQ(ids(), QStringList({second.id, first.id, "broken", "x"}));
    EXPECT_TRUE(pm.conversation(id, "broken")->damaged);
    const auto reloaded = pm.conversation(id, second.id);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->messages, second.messages);
    EXPECT_EQ(reloaded->titre, QString("Deuxième"));
    EXPECT_EQ(reloaded->project, id);
    EXPECT_EQ(pm.conversation(id, "x")->messages, first.messages);
    EXPECT_TRUE(QFileInfo::exists(chat("broken.json")));
}

TEST_F(Conversations, UnreadableTitlesMakeEveryConversationUntitled) {
    const Conversation c = saved({"a"});
    EXPECT_FALSE(pm.renommerConversation(c, "Titre"));
    QFile titles(chat("titres.json"));
    // WriteOnly empties the file first, so the broken text replaces the titles completely. The
    // conversation must still be found after the reload: bad titles cost the titles and nothing
    // else.
    ASSERT_TRUE(titles.open(QIODevice::WriteOnly));
    titles.write("{pas du json");
    titles.close();
    pm.loadProjects();
    EXPECT_FALSE(pm.conversation(id, c.id)->titre);
}

TEST_F(Conversations, ExportWritesMarkdownIntoTheWorkspace) {
    Conversation c = pm.createConversation(id);
    ChatMessage answer = message("assistant", "Voici.");
    answer.elapsed = 2.0;
    ToolInvocation card;
    card.tool = "shell";
    card.label = "ls";
    // Nine numbered lines and a blank one. The expected export shows 1 to 6, so blank lines are
    // dropped before the cut at six. Cutting first would have used one of the six places for the
    // blank and ended at 5.
    card.output = "1\n2\n\n3\n4\n5\n6\n7\n8\n9";
    answer.tools = QList<ToolInvocation>{card};
    ChatMessage failed = message("assistant", "");
    // Times are exported with one decimal: 12.345 becomes "12.3 s", and the 2.0 above stays "2.0
    // s".
    failed.elapsed = 12.345;
    ToolInvocation error;
    error.tool = "read";
    error.label = "a.txt";
    // The flag turns "ok" into "erreur" in the tool's line. This card also has no output, so no
    // quoted lines follow it.
    error.isError = true;
    failed.tools = QList<ToolInvocation>{error};
    c.messages = {message("user", "Liste\nles fichiers"), answer, failed,
                  message("system", "Arrêté")};
    EXPECT_FALSE(pm.saveConversation(c));
    c = *pm.conversation(id, c.id);

    const auto path = pm.exportConversation(c);
    ASSERT_TRUE(path);
    // The middle part is made of digits and dashes and changes from run to run, so a pattern
    // checks it. The last six characters of the conversation's id come after it.
    EXPECT_TRUE(QRegularExpression("^exports/conversation_[0-9-]+_" + c.id.right(6) + "\\.md$")
                    .match(*path)
                    .hasMatch())
        << path->toStdString();
    // The first eight characters are "exports/". With no slash after them, the file lies directly
    // in that folder.
    EXPECT_FALSE(path->mid(8).contains('/'));
    EXPECT_TRUE(pm.hasSeenFile(id, *path));

    const QString text = QString::fromUtf8(contentOf(pm.workspaceURL(id) + '/' + *path));
    const QStringList lines = text.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "# Salon — conversation");
    EXPECT_EQ(lines[1], "");
    // The date differs at each run, so only the two ends of this line are compared. The rest, from
    // the fourth line on, is compared exactly.
    EXPECT_TRUE(lines[2].startsWith("_Exportee le ") && lines[2].endsWith("_"));
    EXPECT_EQ(lines.mid(3).join('\n'), "\n"
                                       "## Vous\n"
                                       "Liste\n"
                                       "les fichiers\n"
                                       "\n"
                                       "## Lomik _(2.0 s)_\n"
                                       "Voici.\n"
                                       "\n"
                                       "> **shell** `ls` — ok\n"
                                       "> 1\n> 2\n> 3\n> 4\n> 5\n> 6\n"
                                       "\n"
                                       "## Lomik _(12.3 s)_\n"
                                       "\n"
                                       "> **read** `a.txt` — erreur\n"
                                       "\n"
                                       "_Arrêté_\n");
}

// Listed with the history read at start, a conversation holds its digest alone: its export
// still has every message, read from its file.
TEST_F(Conversations, AListedConversationExportsTheMessagesOfItsFile) {
    const Conversation c = saved({"premier message", "second message"});
    pm.loadProjects();
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));
    // A copy of the listed entry, which has a digest and no messages. The texts found in the
    // export can therefore only have come from the conversation's file.
    const Conversation listed = pm.conversations().value(id).first();
    ASSERT_TRUE(listed.digest);
    const auto path = pm.exportConversation(listed);
    ASSERT_TRUE(path);
    const QString text = QString::fromUtf8(contentOf(pm.workspaceURL(id) + '/' + *path));
    EXPECT_TRUE(text.contains("## Vous\npremier message\n\n## Vous\nsecond message\n"))
        << text.toStdString();
}

TEST_F(Conversations, ExportOfAVanishedProjectWritesNothing) {
    const Conversation c = saved({"a"});
    // Asked for while the project still exists, because the check that uses it comes after the
    // deletion.
    const QString workspace = pm.workspaceURL(id);
    EXPECT_FALSE(pm.deleteProject(*pm.project(id)));
    EXPECT_FALSE(pm.exportConversation(c));
    EXPECT_FALSE(QFileInfo::exists(workspace + "/exports"));
}

// An export that cannot be made says why and reveals nothing: a conversation whose file could
// not be read (never an empty export), a file where the exports folder goes.
TEST_F(Conversations, AnExportThatCannotBeMadeSaysWhy) {
    struct Case {
        const char* name;
        // Run inside the loop and not when the list is built. The second case puts a plain file
        // where the exports folder goes, and it must not be there yet while the first case is
        // tried.
        std::function<Conversation()> make;
        const char* cause;
    };
    const QList<Case> cases{
        {"damaged",
         [this] {
             // Cut off in the middle of a string, as a broken write would leave it. The reload
             // lists it as damaged, and the export must refuse it instead of writing an empty
             // document.
             writeFile(chat("abime.json"), "[{\"role\":\"user\",\"content\":\"coup");
             pm.loadProjects();
             return *pm.conversation(id, "abime");
         },
         "elle n'a pas pu etre lue, ses octets restent dans "},
        {"exports is a file",
         [this] {
             writeFile(pm.workspaceURL(id) + "/exports", "un fichier");
             return saved({"a exporter"});
         },
         // The system's cause, about the path asked for.
         "exports/conversation_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversation conversation = c.make();
        const WorkspaceResult<QString> exported = pm.exportConversation(conversation);
        ASSERT_FALSE(exported);
        EXPECT_TRUE(exported.errorDescription().contains(QString::fromUtf8(c.cause)))
            << exported.errorDescription().toStdString();
        // One call clears a folder and the other a plain file, so whichever the case left at this
        // path is gone before the next one starts.
        QDir(pm.workspaceURL(id) + "/exports").removeRecursively();
        QFile::remove(pm.workspaceURL(id) + "/exports");
    }
    // The damaged conversation's notice names where its bytes are.
    EXPECT_TRUE(pm.exportConversation(*pm.conversation(id, "abime"))
                    .errorDescription()
                    .endsWith(chat("abime.json")));
}

// A turn that ends after its conversation or project was deleted saves once more: that save
// must not bring back what the user deleted.
TEST_F(Conversations, ASaveAfterDeletionNeverRecreatesTheConversation) {
    Conversation c = saved({"a"});
    EXPECT_FALSE(pm.deleteConversation(c));
    c.messages.append(message("assistant", "Tache interrompue"));
    // The late save reports no error although it writes nothing. The conversation was deleted
    // through this same manager, so dropping the save is the expected outcome and not a failure to
    // show.
    EXPECT_FALSE(pm.saveConversation(c));
    EXPECT_FALSE(QFileInfo::exists(chat(c.id + ".json")));
    EXPECT_FALSE(pm.conversation(id, c.id));

    const Conversation next = saved({"b"});
    EXPECT_TRUE(QFileInfo::exists(chat(next.id + ".json"))) << "the others are still saved";
}

TEST_F(Conversations, ATitleAfterDeletionLeavesNoEntry) {
    const Conversation gone = saved({"a"});
    const Conversation kept = saved({"b"});
    EXPECT_FALSE(pm.deleteConversation(gone));
    EXPECT_FALSE(pm.renommerConversation(gone, "Titre tardif"));
    EXPECT_FALSE(QFileInfo::exists(chat("titres.json")));
    // Titling the remaining conversation rewrites the file. If the late title had been kept in
    // memory, it would appear now beside "Garde".
    EXPECT_FALSE(pm.renommerConversation(kept, "Garde"));
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat("titres.json"))).object(),
              QJsonObject({{kept.id, "Garde"}}));
}

TEST_F(Conversations, ASaveAfterTheProjectsDeletionNeverRecreatesItsFolder) {
    Conversation c = saved({"a"});
    const QString folder = ProjectManager::rootDir() + u'/' + id;
    EXPECT_FALSE(pm.deleteProject(*pm.project(id)));
    c.messages.append(message("assistant", "Tache interrompue"));
    // As after deleting a single conversation, the save is dropped without an error. Writing it
    // would have needed the chat folder, and making that folder would have brought the project's
    // own folder back.
    EXPECT_FALSE(pm.saveConversation(c));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(pm.conversations().contains(id));

    // A new project that takes the same name, and so the same id, saves as usual.
    const QString again = pm.createProject(QStringLiteral("Salon"), QString())->id;
    // The new project has the id of the deleted one, so whatever made the late save above be
    // dropped must not apply to it. If it still did, this project's conversations would be lost
    // without an error.
    ASSERT_EQ(again, id);
    const Conversation fresh = saved({"b"});
    EXPECT_TRUE(QFileInfo::exists(chat(fresh.id + ".json")));
}

// Gives the file of a saved conversation a fixed time, some minutes ago.
void age(const QString& path, int minutes) {
    // ReadWrite leaves the content alone, where WriteOnly would empty the file, and an open file
    // is needed to set its time. A failed ASSERT in here returns from this helper only, and the
    // calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutes),
                                 QFileDevice::FileModificationTime));
}

// Having no messages is not enough to make a header, since a conversation can really be empty. The
// messagesLoaded flag tells the two apart. An empty list passes too.
bool allHeadersOnly(const QList<Conversation>& list) {
    return std::all_of(list.cbegin(), list.cend(), [](const Conversation& c) {
        return !c.messagesLoaded && c.messages.isEmpty() && !c.damaged;
    });
}

TEST_F(Conversations, StartListsHeadersAndTheMessagesArriveLater) {
    const Conversation a = saved({"alpha", "suite"});
    const Conversation b = saved({"beta"});
    const Conversation c = saved({"gamma"});
    EXPECT_FALSE(pm.renommerConversation(b, "Titre de b"));
    EXPECT_FALSE(AppSettings::togglePin(id, c.id));
    // The ages do not follow the order of saving. The expected order, b at 10 minutes, c at 20 and
    // a at 30, can therefore only come from the files' times. The indexes 0, 1 and 2 used below
    // stand for b, c and a.
    age(chat(a.id + ".json"), 30);
    age(chat(b.id + ".json"), 10);
    age(chat(c.id + ".json"), 20);
    // Read back from the file and not computed, since a file system may store the time less
    // precisely than it was given.
    const QDateTime bTime = QFileInfo(chat(b.id + ".json")).lastModified();

    pm.loadProjects();
    EXPECT_EQ(ids(), QStringList({b.id, c.id, a.id}));
    const QList<Conversation> listed = pm.conversations().value(id);
    EXPECT_TRUE(allHeadersOnly(listed));
    EXPECT_EQ(listed[0].titre, QString("Titre de b"));
    EXPECT_EQ(listed[0].modified, bTime);
    EXPECT_FALSE(listed[1].titre);
    EXPECT_TRUE(AppSettings::isPinned(id, listed[1].id));
    EXPECT_FALSE(AppSettings::isPinned(id, listed[0].id));
    EXPECT_FALSE(pm.allMessagesLoaded());

    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    // Waiting runs this thread's event loop, which is what lets the worker's results be taken in.
    // Blocking the thread would leave them queued.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(pm.allMessagesLoaded());
    // Listed, each keeps of its messages only what the lists and the search need.
    const QList<Conversation> read = pm.conversations().value(id);
    ASSERT_EQ(read.size(), 3);
    for (const Conversation& conversation : read) {
        EXPECT_FALSE(conversation.messagesLoaded);
        EXPECT_TRUE(conversation.messages.isEmpty());
        EXPECT_FALSE(conversation.damaged);
        ASSERT_TRUE(conversation.digest);
    }
    EXPECT_EQ(read[2].preview(), "alpha");
    EXPECT_EQ(read[2].digest->messageCount(), 2);
    EXPECT_TRUE(read[2].matches("suite"));
    EXPECT_EQ(read[0].titre, QString("Titre de b"));
    EXPECT_EQ(read[0].modified, bTime) << "reading the messages keeps the header";
    // Listed, it is found without reading its file; asked for by id, it reads its file again,
    // and stays whole.
    EXPECT_TRUE(pm.listedConversation(id, a.id)->digest);
    EXPECT_FALSE(pm.listedConversation(id, a.id)->messagesLoaded);
    EXPECT_FALSE(pm.listedConversation(id, "chat_0"));
    EXPECT_EQ(pm.conversation(id, a.id)->messages, a.messages);
    EXPECT_EQ(pm.conversation(id, b.id)->messages, b.messages);
    // Index 2 is a, the oldest. Looking it up by id replaced its digest in the list by the whole
    // conversation, so a second lookup has the messages at hand.
    EXPECT_TRUE(pm.listedConversations().value(id)[2].messagesLoaded);
    EXPECT_TRUE(pm.allMessagesLoaded());
}

TEST_F(Conversations, AllMessagesCanBeReadAtOnce) {
    const Conversation a = saved({"alpha"});
    pm.loadProjects();
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessages();
    // The signal has already come when loadMessages returns, as no event loop ran in between. This
    // is the blocking counterpart of loadMessagesInBackground.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(pm.allMessagesLoaded());
    EXPECT_TRUE(pm.conversations().value(id).first().matches("alpha"));
    EXPECT_EQ(pm.conversation(id, a.id)->messages, a.messages);
}

// The name becomes the end of the test's name, and GoogleTest takes only letters, digits and
// underscores there.
struct DamagedCase {
    const char* name;
    QByteArray bytes;
};

// GoogleTest finds this function by the type of its argument and prints the name with it. Without
// it, a failure would show the raw content of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

// Conversations already derives from testing::Test. WithParamInterface adds the parameter alone,
// where TestWithParam would bring in a second Test base.
class DamagedConversations : public Conversations,
                             public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedConversations, AreListedAsDamagedWhileTheOthersLoad) {
    const Conversation good = saved({"intact"});
    // Not named as a claimed number: an empty claim is no conversation.
    writeFile(chat("abime.json"), GetParam().bytes);
    age(chat("abime.json"), 5);

    pm.loadProjects();
    EXPECT_EQ(ids(), QStringList({good.id, "abime"}));
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));

    const auto damaged = pm.conversation(id, "abime");
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->damaged);
    // Damaged counts as loaded: the file was read and nothing usable came out, so there is nothing
    // left to wait for. The flag `damaged` is what sets it apart from a conversation that is
    // really empty.
    EXPECT_TRUE(damaged->messagesLoaded);
    EXPECT_TRUE(damaged->messages.isEmpty());
    EXPECT_EQ(pm.conversation(id, good.id)->messages, good.messages);
    EXPECT_FALSE(pm.conversation(id, good.id)->damaged);

    // Never reused as the empty conversation, never written over or removed by a bare save.
    EXPECT_NE(pm.createConversation(id).id, "abime");
    EXPECT_FALSE(pm.saveConversation(*damaged));
    EXPECT_EQ(contentOf(chat("abime.json")), GetParam().bytes);
}

// Each content fails at a different point: text that stops before the JSON is complete, no bytes
// at all, a root that is an object and not an array, an object that makes no valid message, and
// array items that are not objects.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedConversations,
    testing::Values(DamagedCase{"notJson", "[{\"role\":\"user\",\"content\":"},
                    DamagedCase{"emptyFile", ""},
                    DamagedCase{"anObject", R"({"role":"user","content":"x"})"},
                    DamagedCase{"aBadMessage", R"([{"id":"not-a-uuid","role":"user"}])"},
                    DamagedCase{"notAnObjectInside", R"([1, 2])"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST_F(Conversations, SearchIsCompleteOnceTheMessagesAreIn) {
    // i % 4 == 0 holds for 0, 4 and so on up to 36, so 10 of the 40 conversations contain the
    // word. It is stored as "Phare" and searched as "phare", because the texts are lowered for the
    // search.
    for (int i = 0; i < 40; ++i)
        saved({QStringLiteral("question %1").arg(i),
               i % 4 == 0 ? QStringLiteral("le Phare est loin") : QStringLiteral("rien")});
    const auto found = [&] {
        return std::count_if(pm.conversations().value(id).cbegin(),
                             pm.conversations().value(id).cend(),
                             [](const Conversation& c) { return c.matches("phare"); });
    };
    EXPECT_EQ(found(), 10);

    pm.loadProjects();
    EXPECT_EQ(found(), 0) << "only headers so far";
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(found(), 10);
}

TEST_F(Conversations, AConversationOpenedBeforeTheMessagesAreInIsReadFirst) {
    QList<Conversation> all;
    for (int i = 0; i < 30; ++i)
        all.append(saved({QStringLiteral("message %1").arg(i), QString(2000, u'x')}));
    const Conversation wanted = all[7];

    pm.loadProjects();
    QSignalSpy changed(&pm, &ProjectManager::conversationChanged);
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    const auto opened = pm.conversation(id, wanted.id);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->messagesLoaded);
    EXPECT_EQ(opened->messages, wanted.messages);

    // Continued and saved after the worker read the older file but before its reading is
    // taken in (that happens on this thread's event loop): the older messages never come back.
    QThreadPool::globalInstance()->waitForDone(10000);
    // The manager now has to settle between two versions: the worker's, with two messages, and
    // this one, with three. The save is made before the event loop turns, so the worker's arrives
    // last and must still lose.
    Conversation continued = *opened;
    continued.messages.append(message("assistant", "réponse"));
    EXPECT_FALSE(pm.saveConversation(continued));
    // The wait is made only when something is left to read. If the reading were already complete,
    // the signal would not come again and the wait would fail after ten seconds.
    if (!pm.allMessagesLoaded()) ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(pm.conversation(id, wanted.id)->messages, continued.messages);
    // Lets events still queued on this thread run, so a late conversationChanged is recorded
    // before the spy is searched.
    QTest::qWait(0);
    EXPECT_TRUE(std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant>& args) {
        return args.at(1).toString() == wanted.id;
    })) << "the row learns its messages are in";
}

TEST_F(Conversations, ASaveOfAHeaderAloneKeepsTheMessagesOnDisk) {
    const Conversation c = saved({"premier", "second"});
    pm.loadProjects();
    const Conversation header = pm.conversations().value(id).first();
    ASSERT_FALSE(header.messagesLoaded);
    EXPECT_FALSE(pm.renommerConversation(header, "Titre"));
    // The header's message list is empty, and saving an empty conversation removes its file.
    // messagesLoaded being false must keep the save from treating this one so, or both messages
    // would be lost.
    EXPECT_FALSE(pm.saveConversation(header));
    ASSERT_TRUE(QFileInfo::exists(chat(c.id + ".json")));
    EXPECT_EQ(QJsonDocument::fromJson(contentOf(chat(c.id + ".json"))).array().size(), 2);
    EXPECT_EQ(pm.conversation(id, c.id)->messages, c.messages);
}

TEST_F(Conversations, ReloadingWhileTheMessagesAreReadDropsTheOldReading) {
    for (int i = 0; i < 30; ++i)
        saved({QString(5000, QChar(char16_t(u'a' + i % 20)))});
    pm.loadProjects();
    pm.loadMessagesInBackground();
    // Starts the lists afresh while the first reading may still be running. Its results belong to
    // the former lists, so the new ones must still be headers right after this call.
    pm.loadProjects();
    EXPECT_TRUE(allHeadersOnly(pm.conversations().value(id)));
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));
    // Only the second reading announces its end. Another signal would mean the dropped one had
    // also been carried through.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(pm.allMessagesLoaded());
}

// A start as the window makes it: the projects listed, then the history read in the
// background. How many conversation files it read and decoded.
qint64 startReadingHistory(ProjectManager& pm) {
    // The counter grows over the life of the process, so the result is the difference between two
    // readings of it. Files read by earlier starts or tests do not count.
    const qint64 before = ProjectStore::historyFilesRead();
    pm.loadProjects();
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    if (!pm.allMessagesLoaded()) EXPECT_TRUE(loaded.wait(10000));
    return ProjectStore::historyFilesRead() - before;
}

// In the callback, `chat` is the chat folder with its trailing slash, so a case can append a file
// name directly, and `changed` is the id of the conversation the test calls b.
struct IndexCase {
    const char* name;
    // Done between the first start and the second.
    std::function<void(const QString& chat, const QString& changed)> meanwhile;
    // Files the second start reads again.
    qint64 readAgain;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryIndex : public Conversations, public testing::WithParamInterface<IndexCase> {};

// A start reads again only the conversations whose file changed since the history's index was
// written; an index that cannot be read, or one that no longer tells the files as they are, is
// made again from the files. Whatever the index, the lists and the search give what the files
// hold.
TEST_P(HistoryIndex, AStartReadsWhatChangedOnly) {
    const Conversation a = saved({"Le Phare", "Écrire l'ÉTÉ"});
    const Conversation b = saved({"une île", "rien"});
    const Conversation c = saved({"troisième"});
    // A file holding no message is a conversation without messages.
    writeFile(chat("chat_7.json"), "[]");
    // Three saved conversations and chat_7. This number is the measure for the second start: 0
    // means the index served for everything, 4 that it was of no use.
    ASSERT_EQ(startReadingHistory(pm), 4) << "the first start reads every file";
    const QString index = chat(".historique.index");
    ASSERT_TRUE(QFileInfo::exists(index));
    EXPECT_EQ(QFileInfo(index).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions())
        << "the index holds the messages' texts";
    EXPECT_EQ(contentOf(chat(a.id + ".json")),
              QJsonDocument(QJsonArray{a.messages[0].toJson(), a.messages[1].toJson()})
                  .toJson(QJsonDocument::Compact))
        << "the conversation's own file is as it was";

    GetParam().meanwhile(chat(""), b.id);
    // The expected count is 0 when nothing changed, 1 when b's file alone was rewritten, and 4
    // when the index is missing or unusable. The checks that follow are the same for each case,
    // because the index may change how much is read but not what is listed.
    EXPECT_EQ(startReadingHistory(pm), GetParam().readAgain);
    const QList<Conversation> listed = pm.conversations().value(id);
    const auto find = [&](const QString& which) {
        return *std::find_if(listed.cbegin(), listed.cend(),
                             [&](const Conversation& x) { return x.id == which; });
    };
    EXPECT_EQ(find(a.id).preview(), "Le Phare");
    EXPECT_EQ(find(a.id).digest->messageCount(), 2);
    EXPECT_TRUE(find(a.id).matches("l'été"));
    EXPECT_TRUE(find(a.id).matches("phare"));
    // The first message ends in "Phare" and the second begins with "Écrire". A digest that ran the
    // lowered texts together would find this query, so it must keep them apart.
    EXPECT_FALSE(find(a.id).matches("phareécrire"));
    EXPECT_TRUE(find(c.id).matches("troisième"));
    // Only this case rewrites b's file. In the others b must still be found by its first text,
    // whether that came from the index or from the file read again.
    const bool bChanged = QString(GetParam().name) == "aConversationChangedOutside";
    EXPECT_EQ(find(b.id).matches("île"), !bChanged);
    EXPECT_EQ(find(b.id).matches("réécrite"), bChanged);
    EXPECT_EQ(find(b.id).preview(), bChanged ? "réécrite" : "une île");
    // With no messages there is nothing to leave out, so this conversation counts as loaded even
    // in the list and is not damaged. An array without items is valid, unlike a file without
    // bytes.
    EXPECT_TRUE(find("chat_7").messagesLoaded);
    EXPECT_TRUE(find("chat_7").messages.isEmpty());
    EXPECT_FALSE(find("chat_7").damaged);
    // Opened, each gives its file's messages.
    EXPECT_EQ(pm.conversation(id, a.id)->messages, a.messages);
    // The next start finds the index made again, whole.
    EXPECT_EQ(startReadingHistory(pm), 0);
    EXPECT_EQ(pm.conversations().value(id).size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryIndex,
    testing::Values(
        IndexCase{"nothingChanged", [](const QString&, const QString&) {}, 0},
        IndexCase{"aConversationChangedOutside",
                  [](const QString& chat, const QString& changed) {
                      ChatMessage m;
                      m.role = "user";
                      m.content = "réécrite";
                      writeFile(
                          chat + changed + ".json",
                          QJsonDocument(QJsonArray{m.toJson()}).toJson(QJsonDocument::Compact));
                  },
                  1},
        IndexCase{
            "theIndexGone",
            [](const QString& chat, const QString&) { QFile::remove(chat + ".historique.index"); },
            4},
        IndexCase{"theIndexCutShort",
                  [](const QString& chat, const QString&) {
                      const QByteArray bytes = contentOf(chat + ".historique.index");
                      // Drops the last 30 bytes, so the end of the index is missing while its
                      // beginning is as it was written.
                      writeFile(chat + ".historique.index", bytes.left(bytes.size() - 30));
                  },
                  4},
        IndexCase{"aByteOfItsEntriesChanged",
                  [](const QString& chat, const QString&) {
                      // Flipping one bit leaves the file's length as it was, so a check of the
                      // size alone would not notice. The content itself has to be verified before
                      // the index is used.
                      QByteArray bytes = contentOf(chat + ".historique.index");
                      // Inside the entries, just before the footer.
                      bytes[bytes.size() - 60] = char(bytes[bytes.size() - 60] ^ 0x20);
                      writeFile(chat + ".historique.index", bytes);
                  },
                  4},
        IndexCase{"theIndexNotAnIndex",
                  [](const QString& chat, const QString&) {
                      writeFile(chat + ".historique.index", QByteArray(4096, 'x'));
                  },
                  4},
        IndexCase{"theIndexEmpty",
                  [](const QString& chat, const QString&) {
                      writeFile(chat + ".historique.index", QByteArray());
                  },
                  4}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.name; });

// A conversation deleted outside leaves the index at the next start; one added outside is read.
TEST_F(Conversations, TheHistoryIndexFollowsConversationsAddedAndRemovedOutside) {
    const Conversation a = saved({"alpha"});
    const Conversation b = saved({"beta"});
    ASSERT_EQ(startReadingHistory(pm), 2);
    ASSERT_TRUE(QFile::remove(chat(b.id + ".json")));
    ChatMessage m;
    m.role = "user";
    m.content = "gamma";
    writeFile(chat("chat_42.json"),
              QJsonDocument(QJsonArray{m.toJson()}).toJson(QJsonDocument::Compact));
    // Only chat_42 is read. The index still serves for a, and b has no file any more.
    EXPECT_EQ(startReadingHistory(pm), 1);
    // "beta" contains an a as well, so it would show up here if the index still gave the deleted
    // conversation. The result is sorted because the list's order follows the files' times.
    QStringList found;
    for (const Conversation& c : pm.conversations().value(id))
        if (c.matches("a")) found.append(c.preview());
    found.sort();
    EXPECT_EQ(found, QStringList({"alpha", "gamma"}));
    EXPECT_EQ(startReadingHistory(pm), 0);
}

// Keeps what the task gives once it is done.
QCoro::Task<> awaitInto(QCoro::Task<std::optional<Conversation>> task,
                        std::optional<Conversation>* result, bool* done) {
    *result = co_await std::move(task);
    *done = true;
}

// Opened off the opening thread, a conversation read only as a header gives its file's messages
// and stays whole; one saved meanwhile keeps what was saved.
TEST_F(Conversations, AConversationReadOffThreadIsTakenInUnlessSavedMeanwhile) {
    // Past what is read in place.
    const Conversation big = saved({"grand", QString(300'000, u'g')});
    const Conversation other = saved({"autre", QString(300'000, u'o')});
    pm.loadProjects();
    // Makes a plain call out of a coroutine. awaitInto stores the answer first and sets `done`
    // last, so once `done` is seen the answer is there. qWaitFor keeps this thread's events
    // running meanwhile, which a blocking wait would not.
    const auto await = [](QCoro::Task<std::optional<Conversation>> task) {
        std::optional<Conversation> result;
        bool done = false;
        QCoro::Task<> waiting = awaitInto(std::move(task), &result, &done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return result;
    };
    const std::optional<Conversation> opened = await(pm.conversationOffThread(id, big.id));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->messagesLoaded);
    EXPECT_EQ(opened->messages, big.messages);
    ASSERT_TRUE(pm.listedConversation(id, big.id));
    EXPECT_TRUE(pm.listedConversation(id, big.id)->messagesLoaded);

    // A QCoro task starts running when it is made, so the file may be read before the save below,
    // while the result is collected after it. The two messages of the older file must then give
    // way to the three that were saved, in the returned value and in the list alike.
    QCoro::Task<std::optional<Conversation>> reading = pm.conversationOffThread(id, other.id);
    Conversation continued = other;
    continued.messages.append(message("assistant", "ajout"));
    EXPECT_FALSE(pm.saveConversation(continued));
    const std::optional<Conversation> read = await(std::move(reading));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messages, continued.messages);
    ASSERT_TRUE(pm.conversation(id, other.id));
    EXPECT_EQ(pm.conversation(id, other.id)->messages, continued.messages);
    EXPECT_FALSE(await(pm.conversationOffThread(id, "chat_0")));
}

TEST_F(Conversations, StartListsTheProjectsShownFirstAndTheOthersWhenAskedFor) {
    const Conversation inSalon = saved({"salon"});
    const QString atelier = pm.createProject(QStringLiteral("Atelier"), QString())->id;
    const QString bureau = pm.createProject(QStringLiteral("Bureau"), QString())->id;
    const QString discussions = pm.ensureDefaultProject().id;
    const auto savedIn = [&](const QString& project, const QString& text) {
        Conversation c = pm.createConversation(project);
        c.messages.append(message("user", text));
        EXPECT_FALSE(pm.saveConversation(c));
        return c;
    };
    const Conversation inAtelier = savedIn(atelier, "atelier");
    const Conversation inBureau = savedIn(bureau, "bureau");
    savedIn(discussions, "discussion");
    // The pin is what brings Bureau in at the start, beside the default project. Atelier and Salon
    // have no pin and are left for later. The checks use listedConversations(), because
    // conversations() would list the missing projects and hide the difference.
    EXPECT_FALSE(AppSettings::togglePin(bureau, inBureau.id));

    pm.loadProjects();
    EXPECT_TRUE(pm.listedConversations().contains(discussions));
    EXPECT_TRUE(pm.listedConversations().contains(bureau)) << "a pinned conversation's project";
    EXPECT_FALSE(pm.listedConversations().contains(atelier));
    EXPECT_FALSE(pm.listedConversations().contains(id));
    EXPECT_FALSE(pm.allMessagesLoaded());

    // Asked for, a project lists its headers there and then; a conversation asked for by id
    // lists its project and opens with its messages.
    const QList<Conversation> atelierList = pm.conversationsOf(atelier);
    ASSERT_EQ(atelierList.size(), 1);
    EXPECT_EQ(atelierList.first().id, inAtelier.id);
    EXPECT_FALSE(atelierList.first().messagesLoaded);
    EXPECT_TRUE(pm.listedConversations().contains(atelier));
    // Salon has not been listed since the reload. Asking for one of its conversations by id must
    // still work, without a call to conversationsOf first.
    const auto opened = pm.conversation(id, inSalon.id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->messages, inSalon.messages);

    // The complete view lists whatever is left.
    pm.loadProjects();
    EXPECT_FALSE(pm.listedConversations().contains(atelier));
    EXPECT_EQ(pm.conversations().value(atelier).size(), 1);
    EXPECT_TRUE(pm.listedConversations().contains(atelier));
    // The same call that set the pin takes it off again, so the test leaves none behind in the
    // settings.
    EXPECT_FALSE(AppSettings::togglePin(bureau, inBureau.id));
}

TEST_F(Conversations, TheBackgroundReadingTakesInWhatArrivedTogetherAsOneChange) {
    QStringList projects;
    for (int p = 0; p < 5; ++p) {
        projects.append(pm.createProject(QStringLiteral("Lot %1").arg(p), QString())->id);
        for (int c = 0; c < 3; ++c) {
            // Each one is certain to be a new conversation, whatever the project already holds, so
            // the three per project do not depend on the empty one being reused or not.
            Conversation conversation = pm.createNewConversation(projects.last());
            conversation.messages.append(
                message("user", QStringLiteral("lot %1 / %2").arg(p).arg(c)));
            EXPECT_FALSE(pm.saveConversation(conversation));
        }
    }
    pm.loadProjects();
    QSignalSpy changed(&pm, &ProjectManager::conversationsChanged);
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    // Everything is read before this thread takes any of it in.
    QThreadPool::globalInstance()->waitForDone(10000);
    ASSERT_TRUE(loaded.wait(10000));
    // Fifteen conversations in five projects come in, yet the lists announce one change. Results
    // that are waiting together have to be taken in together, where one signal per project would
    // already give five or more.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(pm.allMessagesLoaded());
    for (const QString& project : projects) {
        const QList<Conversation> list = pm.listedConversations().value(project);
        ASSERT_EQ(list.size(), 3) << project.toStdString();
        for (const Conversation& conversation : list) {
            ASSERT_TRUE(conversation.digest);
            EXPECT_EQ(conversation.digest->messageCount(), 1);
            EXPECT_TRUE(conversation.preview().startsWith("lot "));
        }
    }
}

TEST_F(Conversations, AProjectUsedWhileTheWorkerListsItKeepsWhatWasDoneMeanwhile) {
    const Conversation old = saved({"ancien"});
    pm.loadProjects();
    // The project must start out unlisted, so that the listing is the worker's to make. With a
    // list already in memory the clash below would not arise.
    ASSERT_FALSE(pm.listedConversations().contains(id));
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    // The worker has listed the project; before its listing is taken in, a conversation is
    // made there and the old one deleted.
    QThreadPool::globalInstance()->waitForDone(10000);
    Conversation fresh = pm.createNewConversation(id);
    fresh.messages.append(message("user", "nouveau"));
    EXPECT_FALSE(pm.saveConversation(fresh));
    EXPECT_FALSE(pm.deleteConversation(*pm.conversation(id, old.id)));
    ASSERT_TRUE(loaded.wait(10000));
    // The worker's listing still has the old conversation and lacks the new one. Taking it in as
    // it is would bring back a deleted conversation and lose a saved one.
    EXPECT_EQ(ids(), QStringList{fresh.id});
    EXPECT_EQ(pm.conversation(id, fresh.id)->messages, fresh.messages);
}

// Run in a child process by the crash test: saves the same conversation over and over,
// alternating between two versions, until it is killed.
TEST(ConversationSaveChild, SavesUntilKilled) {
    const QByteArray project = qgetenv("KORVU_SAVE_LOOP_PROJECT");
    if (project.isEmpty()) GTEST_SKIP() << "runs only as the crash test's child";
    ProjectManager& pm = ProjectManager::shared();
    // Built by hand with a fixed id and not through createNewConversation, so the parent knows
    // which file to look at and each round replaces the same one.
    Conversation c{"chat_1", QString::fromUtf8(project), {}, QDateTime::currentDateTime(), {}};
    for (int round = 0;; ++round) {
        // Even rounds give 200,000 times "a", odd rounds 200,001 times "b". The two versions
        // differ in length and in letter, and each is stored twice, so a write takes long enough
        // to be interrupted.
        const QString filler(200'000 + round % 2, QChar(u'a' + round % 2));
        c.messages = {message("user", filler), message("assistant", filler)};
        EXPECT_FALSE(pm.saveConversation(c, qgetenv("KORVU_SAVE_LOOP_DEFERRED") == "1"
                                                ? ProjectStore::Durability::deferred
                                                : ProjectStore::Durability::synced));
        if (round == 0) {
            // Printed once, after the first save is complete. The parent kills only after seeing
            // it, so a whole file exists by then. The flush is needed because output to a pipe
            // stays in the buffer otherwise.
            fputs("saved\n", stdout);
            fflush(stdout);
        }
    }
}

class KilledSaves : public Conversations,
                    public testing::WithParamInterface<ProjectStore::Durability> {};

// A save written without waiting for the disk is still whole or absent when the program is
// killed: the system keeps what a killed program wrote.
TEST_P(KilledSaves, ASaveKilledMidwayNeverLosesThePreviousFile) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVU_SAVE_LOOP_PROJECT", id);
        if (GetParam() == ProjectStore::Durability::deferred)
            env.insert("KORVU_SAVE_LOOP_DEFERRED", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ConversationSaveChild.SavesUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        QDeadlineTimer bound(20000);
        while (!child.readAllStandardOutput().contains("saved") && !bound.hasExpired())
            child.waitForReadyRead(200);
        // Running out of time means the child never reported its first save. Killing it then would
        // prove nothing about the file it should have left whole.
        ASSERT_FALSE(bound.hasExpired());
        // Let it run into the middle of a later save, at a different point each time.
        QTest::qWait(QRandomGenerator::global()->bounded(5, 60));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        const QJsonDocument document = QJsonDocument::fromJson(contentOf(chat("chat_1.json")));
        ASSERT_TRUE(document.isArray()) << "attempt " << attempt;
        ASSERT_EQ(document.array().size(), 2);
        const QString content = document.array()[0].toObject()["content"].toString();
        // Either version may be the last one written in full, so both lengths pass. A file caught
        // halfway would already have failed above, as JSON that cannot be read.
        EXPECT_TRUE(content.size() == 200'000 || content.size() == 200'001);
    }
    pm.loadProjects();
    EXPECT_EQ(pm.conversation(id, "chat_1")->messages.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Durabilities, KilledSaves,
                         testing::Values(ProjectStore::Durability::synced,
                                         ProjectStore::Durability::deferred),
                         [](const auto& info) {
                             return info.param == ProjectStore::Durability::synced ? "synced"
                                                                                   : "deferred";
                         });

TEST_F(Conversations, DeferredSaveReplacesTheFileAndKeepsItsMode) {
    Conversation c = saved({"a"});
    QFile::setPermissions(chat(c.id + ".json"), QFile::ReadOwner | QFile::WriteOwner);
    // Read back and not compared with the flags just set, because Qt also reports the permissions
    // of the current user, which were not part of that call.
    const QFile::Permissions before = QFile::permissions(chat(c.id + ".json"));
    c.messages.append(message("assistant", "b"));
    EXPECT_FALSE(pm.saveConversation(c, ProjectStore::Durability::deferred));
    EXPECT_EQ(QFile::permissions(chat(c.id + ".json")), before);
    // The conversation's file is the only visible one left, so replacing it leaves no second file
    // behind under a visible name.
    EXPECT_EQ(QDir(chat("")).entryList(QDir::Files), QStringList({c.id + ".json"}));
    pm.loadProjects();
    ASSERT_TRUE(pm.conversation(id, c.id));
    EXPECT_EQ(pm.conversation(id, c.id)->messages.size(), 2);
}

// `preview` and `displayName` are the results expected. The first comes from the messages alone,
// the second from the title when there is a usable one.
struct DerivedCase {
    const char* name;
    QList<ChatMessage> messages;
    std::optional<QString> titre;
    QString preview;
    QString displayName;
};

void PrintTo(const DerivedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversationTexts : public testing::TestWithParam<DerivedCase> {};

TEST_P(ConversationTexts, PreviewAndDisplayName) {
    const Conversation c{"chat_1", "p", GetParam().messages, QDateTime::currentDateTime(),
                         GetParam().titre};
    EXPECT_EQ(c.preview(), GetParam().preview);
    EXPECT_EQ(c.displayName(), GetParam().displayName);
    // Lists show conversations that hold only a digest, so the digest has to give the same two
    // texts as the messages it was made from.
    EXPECT_EQ(digested(c).preview(), GetParam().preview);
    EXPECT_EQ(digested(c).displayName(), GetParam().displayName);
}

// The preview is the first user message, spaces included. If that one is blank it is the last
// message, and if that is empty too it is "Nouvelle conversation". It is cut at 60 characters: 59
// times "a" and two accented letters make 61, so one of the two goes. The display name is the
// trimmed title, or the preview when there is no title or a blank one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationTexts,
    testing::Values(
        DerivedCase{"empty", {}, std::nullopt, "Nouvelle conversation", "Nouvelle conversation"},
        DerivedCase{"firstUserMessage",
                    {message("system", "s"), message("user", " bonjour "), message("user", "x")},
                    std::nullopt,
                    " bonjour ",
                    " bonjour "},
        DerivedCase{"longUserMessageCut",
                    {message("user", QString(59, 'a') + "éé")},
                    std::nullopt,
                    QString(59, 'a') + "é",
                    QString(59, 'a') + "é"},
        DerivedCase{"blankUserFallsBackToLast",
                    {message("user", "   \n"), message("assistant", "réponse")},
                    std::nullopt,
                    "réponse",
                    "réponse"},
        DerivedCase{"blankUserAndEmptyLast",
                    {message("user", "  "), message("assistant", "")},
                    std::nullopt,
                    "Nouvelle conversation",
                    "Nouvelle conversation"},
        DerivedCase{"titleTrimmed", {message("user", "q")}, QString("  Titre \n"), "q", "Titre"},
        DerivedCase{"blankTitle", {message("user", "q")}, QString("   "), "q", "q"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversationMatches, SearchesTitleAndMessagesInLowerCase) {
    const Conversation c{"chat_1",
                         "p",
                         {message("user", "Écrire un SCRIPT"), message("assistant", "Fait.")},
                         QDateTime::currentDateTime(),
                         QString("Projet PYTHON")};
    EXPECT_TRUE(c.matches("python"));
    EXPECT_TRUE(c.matches("script"));
    EXPECT_TRUE(c.matches("écrire"));
    EXPECT_TRUE(c.matches("fait."));
    // The title does contain this word in capitals, but the query is used as given against lowered
    // text. Callers have to lower what the user typed before they ask.
    EXPECT_FALSE(c.matches("PYTHON"));
    EXPECT_FALSE(c.matches("java"));
}

// A conversation's digest finds what its messages hold, as they would, whatever the text: case
// and accents, letters that lower to two units or change length, pairs of surrogates and halves
// of them, and never across two messages.
TEST(ConversationMatches, TheDigestFindsWhatTheMessagesHold) {
    // One character beyond the 16-bit range, which QString stores as the two units D83D and DE00.
    // The next line keeps the first of them alone, which is not valid text but can occur in a
    // QString.
    const QString smile = QString::fromUtf16(u"\U0001F600");
    const QString lone = QString(QChar(0xD83D));
    const QList<ChatMessage> messages{
        message("user", "Écrire un SCRIPT pour l'ÉTÉ"),
        message("assistant", "Straße, İstanbul, ΣΟΦΙΑ, Œuvre"),
        message("assistant", "fin"),
        message("user", "debut " + smile + " rire"),
        message("assistant", "moitié " + lone + " seule"),
        message("assistant", ""),
    };
    const Conversation whole{"chat_1", "p", messages, QDateTime::currentDateTime(), {}};
    const Conversation digest = digested(whole);
    // The plain search that the digest must agree with: each message lowered and searched by
    // itself, so a match cannot run from one message into the next.
    const auto byHand = [&](const QString& query) {
        return std::any_of(messages.cbegin(), messages.cend(), [&](const ChatMessage& m) {
            return m.content.toLower().contains(query);
        });
    };
    // "findebut" would join the end of one message to the start of the next. The question mark and
    // U+FFFD would be found if a lone surrogate had been replaced during a conversion. For the
    // Greek and Turkish words the answer comes from the plain search, so the test does not depend
    // on how those letters are lowered.
    const QList<std::pair<QString, bool>> queries{
        {"écrire", true},
        {"l'été", true},
        {"script pour", true},
        {"SCRIPT", false},
        {"straße", true},
        {"œuvre", true},
        {"σοφια", byHand("σοφια")},
        {"i̇stanbul", byHand("i̇stanbul")},
        {"fin", true},
        {"findebut", false},
        {"findebut ", false},
        {"debut " + smile, true},
        {smile + " rire", true},
        {QString(QChar(0xD83D)), true},
        {QString(QChar(0xDE00)), true},
        {QString(QChar(0xDE00)) + " rire", true},
        {"moitié " + lone, true},
        {lone + " seule", true},
        {"?", false},
        {QString(QChar(0xFFFD)), false},
        {"introuvable", false},
    };
    for (const auto& [query, found] : queries) {
        // Checks the table before the code: if the plain search disagrees with an expected answer,
        // the failure shows here and not only in the two comparisons below.
        EXPECT_EQ(byHand(query), found) << query.toStdString();
        EXPECT_EQ(whole.matches(query), found) << query.toStdString();
        EXPECT_EQ(digest.matches(query), found) << query.toStdString();
    }
    // The empty message counts as well, so the digest must say six although one of them has no
    // text to search.
    EXPECT_EQ(digest.digest->messageCount(), messages.size());
}

// Two instances on one data folder: this process's store (the first) and a second store over
// the same projects root. A project the first deletes while the second lists it is never made
// again by the second, whatever it does next: its folder stays gone, the second drops it and
// says so once, and a later start lists no project by that name.
TEST(TwoInstances, AProjectDeletedInOneIsNeverMadeAgainByTheOther) {
    ProjectManager& first = ProjectManager::shared();
    // `act` is the first thing the second store does after the deletion. Whatever it is, the loop
    // expects the same end, so a new operation that could write into a project's folder can be
    // covered by one more entry.
    struct Case {
        const char* name;
        std::function<void(ProjectStore&, WorkspaceFiles&, WorkspaceContext&, const QString&,
                           const Conversation&)>
            act;
    };
    // Lies outside the projects, so the source of the import still exists after the deletion. That
    // import can then only fail because of its target.
    const QString elsewhere = QDir::homePath() + "/ailleurs.txt";
    writeFile(elsewhere, "x");
    const QList<Case> cases{
        {"opened: its workspace tree",
         [](ProjectStore&, WorkspaceFiles&, WorkspaceContext& context, const QString& id,
            const Conversation&) { EXPECT_TRUE(context.workspaceTree(id).isEmpty()); }},
        {"saved",
         [](ProjectStore& store, WorkspaceFiles&, WorkspaceContext&, const QString&,
            const Conversation& conversation) {
             Conversation more = conversation;
             more.messages.append(message("assistant", "encore"));
             // Here the save does give an error, unlike one made after a deletion in the same
             // store. The project was deleted by someone else, and the caller has to learn why the
             // text is not on disk.
             EXPECT_EQ(store.saveConversation(more), "le projet a ete supprime du disque");
         }},
        {"a new conversation",
         [](ProjectStore& store, WorkspaceFiles&, WorkspaceContext&, const QString& id,
            const Conversation&) { (void)store.createNewConversation(id); }},
        {"titled",
         [](ProjectStore& store, WorkspaceFiles&, WorkspaceContext&, const QString&,
            const Conversation& conversation) {
             (void)store.renommerConversation(conversation, "Titre");
         }},
        {"its settings saved",
         [](ProjectStore& store, WorkspaceFiles&, WorkspaceContext&, const QString& id,
            const Conversation&) {
             EXPECT_EQ(store.updateProject(id, [](Project& p) { p.couleur = "rose"; }),
                       "le projet a ete supprime du disque");
         }},
        {"its folders ensured",
         [](ProjectStore& store, WorkspaceFiles&, WorkspaceContext&, const QString& id,
            const Conversation&) { store.ensureProjectFolders(id); }},
        {"a file written",
         [](ProjectStore&, WorkspaceFiles& files, WorkspaceContext&, const QString& id,
            const Conversation&) { EXPECT_FALSE(files.writeFile(id, "a/b.txt", "x").ok()); }},
        {"a reference file imported",
         [&](ProjectStore&, WorkspaceFiles&, WorkspaceContext& context, const QString& id,
             const Conversation&) {
             EXPECT_EQ(context.importReferenceFiles(id, {QUrl::fromLocalFile(elsewhere)}), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = *first.createProject("Site", "");
        Conversation conversation = first.createConversation(project.id);
        conversation.messages.append(message("user", "bonjour"));
        ASSERT_FALSE(first.saveConversation(conversation));
        ProjectStore second;
        // Must come before the deletion, so that the second store believes in a project whose
        // folder is about to go. The assertion below makes sure that it does.
        second.loadProjects();
        WorkspaceFiles files(second);
        WorkspaceContext context(second, files);
        ASSERT_TRUE(second.project(project.id));
        QSignalSpy said(&second, &ProjectStore::projectDeletedElsewhere);

        EXPECT_FALSE(first.deleteProject(project));
        const QString folder = ProjectManager::rootDir() + u'/' + project.id;
        ASSERT_FALSE(QFileInfo::exists(folder));
        c.act(second, files, context, project.id, conversation);
        EXPECT_FALSE(QFileInfo::exists(folder)) << "made again";
        // The signal may come in a later turn of the event loop, so events are run until it does.
        // The exact count is checked afterwards, as one action may touch the folder several times
        // and must still say so once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return said.count() > 0; }, 5000));
        EXPECT_EQ(said.count(), 1);
        EXPECT_EQ(said.first().at(0).toString(), project.id);
        EXPECT_EQ(said.first().at(1).toString(), "Site");
        EXPECT_FALSE(second.project(project.id));
        EXPECT_FALSE(second.conversations().contains(project.id));
        EXPECT_TRUE(second.isGone(project.id));
        EXPECT_FALSE(QFileInfo::exists(folder));

        // A store that knows only what is on disk, as a later start would. Leftovers that the
        // second store keeps out of its own memory would show up here.
        ProjectStore next;
        next.loadProjects();
        EXPECT_FALSE(next.project(project.id)) << "a ghost at the next start";
    }
}

// The window's store and a second one (a mission run, a self-test) on one project at once, each
// holding its own copy in memory: every conversation, title and record field either writes is
// on disk afterwards, and fields neither knows stay.
TEST(TwoInstances, EachKeepsWhatTheOtherWrote) {
    ProjectStore window;
    window.loadProjects();
    const QString linked = QDir::homePath() + "/site";
    ASSERT_TRUE(QDir().mkpath(linked));
    const Project project =
        *window.createProject("Site", "Sois bref", "qwen3:8b", std::nullopt, linked);
    const QString record = ProjectManager::rootDir() + u'/' + project.id + "/project.json";
    // A member this version does not know, as a later one may write.
    QJsonObject json = QJsonDocument::fromJson(contentOf(record)).object();
    json.insert("epingle", true);
    writeFile(record, QJsonDocument(json).toJson());

    ProjectStore mission;
    // Loaded before either store writes a conversation, a title or an edit. From here on each
    // lacks in memory what the other does, which is the situation under test.
    mission.loadProjects();
    ASSERT_TRUE(mission.project(project.id));

    Conversation ours = window.createNewConversation(project.id);
    ours.messages = {message("user", "fenetre")};
    ASSERT_FALSE(window.saveConversation(ours));
    Conversation theirs = mission.createNewConversation(project.id);
    theirs.messages = {message("user", "mission"), message("assistant", "faite")};
    ASSERT_FALSE(mission.saveConversation(theirs));
    ASSERT_FALSE(window.renommerConversation(ours, "Vue"));
    ASSERT_FALSE(mission.renommerConversation(theirs, "Mission du matin"));
    // The window's second title comes after the mission wrote its own. Writing back the titles as
    // the window remembers them would erase "Mission du matin".
    ASSERT_FALSE(window.renommerConversation(ours, "Vue renommee"));

    // Each edits one field from a copy that does not hold the other's edit.
    ASSERT_FALSE(window.updateProject(project.id, [](Project& p) { p.couleur = "vert"; }));
    ASSERT_FALSE(mission.updateProject(project.id, [](Project& p) { p.description = "Long"; }));
    // The window's copy of the record was made before the mission set the description. This third
    // edit would put the old description back if it saved that copy and not just its own change.
    ASSERT_FALSE(window.updateProject(project.id, [](Project& p) { p.model = "gemma4:12b"; }));

    ProjectStore next;
    next.loadProjects();
    const std::optional<Project> read = next.project(project.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Site");
    EXPECT_EQ(read->couleur, "vert");
    EXPECT_EQ(read->description, "Long");
    EXPECT_EQ(read->model, "gemma4:12b");
    // Compared in whole seconds, so a finer part that the record may not keep is no failure.
    EXPECT_EQ(read->created.toSecsSinceEpoch(), project.created.toSecsSinceEpoch());
    EXPECT_EQ(next.customWorkspaces().value(project.id), linked);
    // The unknown member has by now gone through three edits from two stores. It survives only if
    // each edit starts from the JSON on disk and not from the known fields alone.
    EXPECT_TRUE(QJsonDocument::fromJson(contentOf(record)).object().value("epingle").toBool());
    const auto found = [&](const Conversation& c) { return next.conversation(project.id, c.id); };
    ASSERT_TRUE(found(ours));
    ASSERT_TRUE(found(theirs));
    EXPECT_EQ(found(ours)->messages, ours.messages);
    EXPECT_EQ(found(theirs)->messages, theirs.messages);
    EXPECT_EQ(found(ours)->titre, "Vue renommee");
    EXPECT_EQ(found(theirs)->titre, "Mission du matin");
}

} // namespace
