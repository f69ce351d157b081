/*
 * Tests the sidebar from its plain list functions up to its drawn views. The first tests feed
 * hand-made records to SidebarLists and ConversationListModel and compare ids in order. Those that
 * follow run a SidebarController over the shared ProjectManager, a MissionQueue and a runner that
 * holds its mission until told to stop. The view tests load QML into a QmlTestWindow, send it
 * mouse and key events and read back item properties, store records and grabbed pixels. The store
 * and QSettings are shared by the controller and view tests, so their fixture empties both before
 * each test. Settings such as the tab must be written before make() builds the controller, because
 * it reads them as it starts.
 */
#include "KeyGuardClock.h"
#include "QmlTestWindow.h"
#include "TabWalk.h"
#include "missions/MissionQueue.h"
#include "missions/MissionRunner.h"
#include "store/AppSettings.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"
#include "support/FileSizeLimit.h"
#include "support/LockHolder.h"
#include "support/TestFiles.h"
#include "ui/controls/Theme.h"
#include "ui/main/sidebar/ConversationListModel.h"
#include "ui/main/sidebar/ProjectListModel.h"
#include "ui/main/sidebar/SidebarController.h"
#include "ui/main/sidebar/SidebarLists.h"
#include "ui/main/sidebar/SidebarOnglet.h"
#include "ui/main/sidebar/ViewMode.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

// These macros refer to the plugins' symbols, so that a static link keeps them. Without them the
// QML sources loaded below could not resolve their Korvu imports, and the windows would have
// nothing to show.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_UpdatesPlugin)

namespace {

using SidebarLists::ConversationsByProject;

// A larger number is a later time, which is how the tests state which record is newer: at(200) is
// 12:20 on the base day and at(1000) is 01:40 on the next. The base is fixed and in UTC, so
// neither the machine's zone nor a clock change can reorder the records.
QDateTime at(int minutes) {
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(minutes * 60);
}

// Builds a record in memory and writes nothing to the store. Left to its defaults it holds one
// user message, "bonjour", and no title; an empty text list gives a conversation without messages,
// which several lists treat differently.
Conversation conversation(const QString& project, const QString& id, int minutes,
                          const QStringList& texts = {"bonjour"},
                          std::optional<QString> titre = std::nullopt) {
    Conversation c;
    c.id = id;
    c.project = project;
    c.modified = at(minutes);
    c.titre = titre;
    // Each text becomes its own user message, in the order given, so a search can be made to match
    // the content of one record and not of another.
    for (const QString& text : texts) {
        ChatMessage message;
        message.role = QStringLiteral("user");
        message.content = text;
        c.messages.append(message);
    }
    return c;
}

// Sets the id and the name alone. The tests choose the two apart from each other because the
// Discussions project is recognised by its name, whatever its id: "d" is just a handy key.
Project project(const QString& id, const QString& name) {
    Project p;
    p.id = id;
    p.name = name;
    return p;
}

// The status is overwritten after creation, which lets a test put a mission in a state such as
// terminee or bloquee without running anything.
Mission mission(const QString& projectId, Mission::Status status) {
    Mission m = Mission::create(projectId, QStringLiteral("tache"), std::nullopt, std::nullopt);
    m.status = status;
    return m;
}

// Types the text into the window's focused item, one key at a time.
void typeText(QWindow* window, const QString& text) {
    // toLatin1() gives 0 for a character outside Latin-1, so keep the typed texts within it. Each
    // character is its own key event, so a field bound to the search sees each prefix in turn, as
    // when a person types.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Keeps the order of the list, so comparing the result with a QStringList checks the sorting as
// well as the content.
QStringList ids(const QList<Conversation>& list) {
    QStringList out;
    for (const Conversation& c : list)
        out.append(c.id);
    return out;
}

QStringList ids(const QList<Project>& list) {
    QStringList out;
    for (const Project& p : list)
        out.append(p.id);
    return out;
}

// The derived lists, on hand-made records.

struct PinCase {
    // Used by the name generator of the suite below, so it must be unique there and hold only
    // letters, digits and underscores, as GoogleTest requires of test names.
    std::string name;
    QString entry;
    // The id of the conversation found; empty: skipped.
    QString found;
};

// GoogleTest finds this overload through the argument's namespace and uses it when it prints a
// parameter; otherwise it would dump the bytes of the struct. It has to stay in the same namespace
// as the type it prints.
void PrintTo(const PinCase& c, std::ostream* os) {
    *os << c.name;
}

class PinnedEntries : public testing::TestWithParam<PinCase> {};

TEST_P(PinnedEntries, AreSplitOnceAtTheFirstBarLeavingEmptyPiecesOut) {
    // The id "c" exists in both projects and "c|x" holds a bar itself, so a wrong split shows.
    // "p|c|x" must give project "p" and conversation "c|x"; cut at the last bar it would look for
    // "x" in a project "p|c" and find nothing. "||q|c" loses its empty leading pieces and names
    // "c" of "q".
    ConversationsByProject conversations;
    conversations["p"] = {conversation("p", "c", 1), conversation("p", "c|x", 2)};
    conversations["q"] = {conversation("q", "c", 3)};
    const QList<Conversation> pinned = SidebarLists::pinnedConvs({GetParam().entry}, conversations);
    if (GetParam().found.isEmpty()) {
        EXPECT_TRUE(pinned.isEmpty());
    } else {
        // Stops the test here when the size is wrong, because first() must not be called on an
        // empty list.
        ASSERT_EQ(pinned.size(), 1);
        EXPECT_EQ(pinned.first().id, GetParam().found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinnedEntries,
    testing::Values(PinCase{"plain", "p|c", "c"}, PinCase{"noBar", "pc", ""},
                    PinCase{"nothingBefore", "|c", ""}, PinCase{"nothingAfter", "p|", ""},
                    PinCase{"secondBarBelongsToTheConversation", "p|c|x", "c|x"},
                    PinCase{"leadingBarsLeftOut", "||q|c", "c"},
                    PinCase{"deletedConversation", "p|gone", ""},
                    PinCase{"unknownProject", "z|c", ""}),
    [](const testing::TestParamInfo<PinCase>& info) { return info.param.name; });

// The rows shown, as "<project>/<id>".
QStringList shownRows(const ConversationListModel& model) {
    // The project id is part of each entry, so that two rows with the same conversation id can be
    // told apart.
    QStringList out;
    for (const ConversationListModel::Row& row : model.rows())
        out.append(row.projectId + u'/' + row.conversationId);
    return out;
}

// A few rows change one by one, so that the rows that stay keep their state on screen; a change
// of many rows (a search narrowed over a long history) is one reset of the list.
TEST(ConversationRows, FewRowsChangeOneByOneAndManyAtOnce) {
    // Times fall as the index grows, from at(1000) for id 0 to at(1) for id 999, so the history is
    // already newest first, as the sidebar would hand it over.
    QList<Conversation> history;
    for (int i = 0; i < 1000; ++i)
        history.append(conversation("p", QString::number(i), 1000 - i));
    ConversationListModel model;
    model.setConversations(history, {});
    // The spies are made after the first fill, so the signals of that fill are not in the counts
    // checked below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);

    QList<Conversation> fifth;
    // Keeps ids 0, 5, 10 and so on up to 995: 200 rows stay and 800 go. That is far past what the
    // model changes row by row, so one reset and no rowsRemoved signal are expected.
    for (int i = 0; i < 1000; i += 5)
        fifth.append(history[i]);
    model.setConversations(fifth, {});
    EXPECT_EQ(shownRows(model).size(), 200);
    EXPECT_EQ(shownRows(model).first(), "p/0");
    EXPECT_EQ(shownRows(model).last(), "p/995");
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(removals.size(), 0);

    // Compared with the 200 rows shown, id 1 is added after id 0 and id 995 is dropped. These two
    // differences must come as one insertion and one removal, with the reset count still at 1.
    QList<Conversation> oneMore = fifth;
    oneMore.insert(1, history[1]);
    oneMore.removeLast();
    model.setConversations(oneMore, {});
    EXPECT_EQ(shownRows(model).mid(0, 3), (QStringList{"p/0", "p/1", "p/5"}));
    EXPECT_EQ(shownRows(model).last(), "p/990");
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(insertions.size(), 1);
    EXPECT_EQ(removals.size(), 1);

    // From 200 rows back to 1000 is again a large change, so it adds a second reset instead of
    // hundreds of insertions.
    model.setConversations(history, {});
    EXPECT_EQ(shownRows(model).size(), 1000);
    EXPECT_EQ(resets.size(), 2);
}

// A copied project holds the same conversation ids as its original: their rows stay apart.
TEST(ConversationRows, RowsOfTwoProjectsWithOneIdStayApart) {
    // Takes one of the twin rows away, then brings it back after the other. A model that matched
    // rows by conversation id alone would take the two for one row. The last step also shows that
    // the order given is the order shown: the original is newer, yet it comes second.
    ConversationListModel model;
    const Conversation original = conversation("a", "chat_1", 2);
    const Conversation copy = conversation("b", "chat_1", 1);
    model.setConversations({original, copy}, {});
    EXPECT_EQ(shownRows(model), (QStringList{"a/chat_1", "b/chat_1"}));
    model.setConversations({copy}, {});
    EXPECT_EQ(shownRows(model), (QStringList{"b/chat_1"}));
    model.setConversations({copy, original}, {});
    EXPECT_EQ(shownRows(model), (QStringList{"b/chat_1", "a/chat_1"}));
}

TEST(SidebarLists, PinnedConversationsKeepThePinningOrder) {
    // By time the newest would come first, giving c, b, a. The expected b, c, a is the order of
    // the entries, with the entry of a conversation that does not exist passed over.
    ConversationsByProject conversations;
    conversations["p"] = {conversation("p", "a", 1), conversation("p", "b", 2)};
    conversations["d"] = {conversation("d", "c", 3)};
    EXPECT_EQ(ids(SidebarLists::pinnedConvs({"p|b", "d|c", "p|gone", "p|a"}, conversations)),
              (QStringList{"b", "c", "a"}));
}

TEST(SidebarLists, RecentChatsAreTheFiveNewestDiscussionsThatHoldAMessage) {
    const QList<Project> projects{project("w", "Site"), project("d", "discussions")};
    // Seven chats hold a message, at minutes 1 to 7. The two empty ones are newer, at 100 and 101,
    // and the other project's is newest of all at 200, so a missing filter would push one of them
    // to the front. What is left is cut to the five newest, c7 to c3.
    ConversationsByProject conversations;
    for (int i = 1; i <= 7; ++i)
        conversations["d"].append(conversation("d", QString("c%1").arg(i), i));
    conversations["d"].append(conversation("d", "empty1", 100, {}));
    conversations["d"].append(conversation("d", "empty2", 101, {}));
    conversations["w"] = {conversation("w", "other", 200)};
    EXPECT_EQ(ids(SidebarLists::recentConvs(projects, conversations)),
              (QStringList{"c7", "c6", "c5", "c4", "c3"}));
    // The folder list has the same filter without the limit of five, hence 7. With no project
    // named Discussions there is nothing to take recent chats from, so the list is empty.
    EXPECT_EQ(SidebarLists::discussionFolder(projects, conversations).size(), 7);
    EXPECT_TRUE(SidebarLists::recentConvs({project("w", "Site")}, conversations).isEmpty());
}

// At start a conversation is its header alone until its file is read in the background: it
// was saved, so it holds messages, and it is listed from the first frame on. A file that could
// not be read stays listed too.
TEST(SidebarLists, ConversationsNotReadYetOrDamagedCountAsHoldingMessages) {
    const QList<Project> projects{project("d", "Discussions")};
    // All four lists of messages but the last are empty. What sets the first two apart is a flag:
    // messagesLoaded is false for one and damaged is true for the other. The record "empty" has
    // neither, so it is known to hold nothing and is the one left out.
    ConversationsByProject conversations;
    Conversation header = conversation("d", "header", 3, {});
    header.messagesLoaded = false;
    Conversation damaged = conversation("d", "damaged", 2, {});
    damaged.damaged = true;
    conversations["d"] = {header, damaged, conversation("d", "empty", 1, {}),
                          conversation("d", "read", 0)};
    EXPECT_EQ(ids(SidebarLists::discussionFolder(projects, conversations)),
              (QStringList{"header", "damaged", "read"}));
    EXPECT_EQ(ids(SidebarLists::recentConvs(projects, conversations)),
              (QStringList{"header", "damaged", "read"}));
}

struct SearchCase {
    std::string name;
    // The text as typed, before any trimming or change of case. The two lists that follow are the
    // ids expected from resultatsConv and from filteredProjects, in order.
    QString search;
    QStringList results;
    QStringList projects;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchRules : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchRules, FindConversationsOfEveryProjectAndTheProjectsToList) {
    const QList<Project> projects{project("d", "Discussions"), project("w", "Site web"),
                                  project("m", "Maths")};
    // The records differ in where a word can be found: d1 in a message, d2 in its title, w1 in
    // both, w2 in neither, w3 in the default message. Their times fix the expected order, so the
    // search "e" gives m1 (6), d1 (5), w1 (4), w2 (3) and d2 (1); w3 holds only "bonjour", which
    // has no e.
    ConversationsByProject conversations;
    conversations["d"] = {conversation("d", "d1", 5, {"parlons du Soleil"}),
                          conversation("d", "d2", 1, {}, QStringLiteral("Recette"))};
    conversations["w"] = {conversation("w", "w1", 4, {"page"}, QStringLiteral("Accueil")),
                          conversation("w", "w2", 3, {}), conversation("w", "w3", 2)};
    conversations["m"] = {conversation("m", "m1", 6, {"integrale"})};
    // The expectation hangs on the names of two cases, so renaming "empty" or "spacesAndTabsOnly"
    // means changing this line too.
    EXPECT_EQ(SidebarLists::searchActive(GetParam().search),
              GetParam().name != "empty" && GetParam().name != "spacesAndTabsOnly");
    // Results cover each project, Discussions included. The project list leaves Discussions out
    // while no search is active and brings it in when something in it matches, as "soleil" does
    // through d1. A project also matches by its own name, as "maths" does with no conversation
    // found.
    EXPECT_EQ(ids(SidebarLists::resultatsConv(GetParam().search, conversations)),
              GetParam().results);
    EXPECT_EQ(ids(SidebarLists::filteredProjects(GetParam().search, projects, conversations)),
              GetParam().projects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRules,
    testing::Values(
        SearchCase{"empty", "", {}, {"w", "m"}},
        SearchCase{"spacesAndTabsOnly", " \t ", {}, {"w", "m"}},
        SearchCase{"titleInCapitalsWithSpaces", "  ACCUEIL ", {"w1"}, {"w"}},
        SearchCase{"insideAMessage", "soleil", {"d1"}, {"d"}},
        SearchCase{"untitledWithoutMessages", "nouvelle", {"w2"}, {"w"}},
        SearchCase{"projectNameOnly", "maths", {}, {"m"}},
        SearchCase{"everywhereNewestFirst", "e", {"m1", "d1", "w1", "w2", "d2"}, {"d", "w", "m"}},
        SearchCase{"nothing", "zzz", {}, {}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Three cases of one rule: "SITE" matches the project's name without regard to case, so its whole
// list stays; " page " is trimmed and matches the messages of w1 and w3 alone; spaces only count
// as no search, so again all three stay.
TEST(SidebarLists, AProjectFoundByItsNameListsAllItsConversations) {
    ConversationsByProject conversations;
    conversations["w"] = {conversation("w", "w1", 3, {"page"}), conversation("w", "w2", 2),
                          conversation("w", "w3", 1, {"page d'accueil"})};
    const Project site = project("w", "Site web");
    EXPECT_EQ(ids(SidebarLists::projectConversations(site, "SITE", conversations)).size(), 3);
    EXPECT_EQ(ids(SidebarLists::projectConversations(site, " page ", conversations)),
              (QStringList{"w1", "w3"}));
    EXPECT_EQ(ids(SidebarLists::projectConversations(site, "   ", conversations)).size(), 3);
}

TEST(SidebarLists, MissionSetsAndTheScheduledBadge) {
    // Project "a" has one running and one planned mission, "b" one waiting, and "c" only missions
    // that are over or stuck. So "a" is in both sets, "b" in the pending one and "c" in neither.
    // The badge counts missions and not projects: the first three make 3, two of them in "a".
    const QList<Mission> missions{
        mission("a", Mission::Status::enCours),   mission("a", Mission::Status::programmee),
        mission("b", Mission::Status::enAttente), mission("c", Mission::Status::terminee),
        mission("c", Mission::Status::bloquee),   mission("c", Mission::Status::interrompue)};
    EXPECT_EQ(SidebarLists::activeProjectIds(missions), (QSet<QString>{"a"}));
    EXPECT_EQ(SidebarLists::pendingProjectIds(missions), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(SidebarLists::planifieBadge(missions), 3);
    EXPECT_EQ(SidebarLists::planifieBadge({mission("c", Mission::Status::terminee)}), 0);
}

TEST(SidebarLists, TheFolderMenuStaysInsideTheSidebar) {
    // 280 wide: the menu's left edge at most 48 + 8.
    EXPECT_EQ(SidebarLists::menuOffset({280, 800}, {270, 100}), QPointF(48, 106));
    // A click 3 from the left edge.
    EXPECT_EQ(SidebarLists::menuOffset({280, 800}, {3, 100}).x(), 8);
    // 208 high or less: at most 8 from the top.
    EXPECT_EQ(SidebarLists::menuOffset({248, 208}, {20, 150}).y(), 8);
    // Unclamped: 2 right of and 14 below the click, once the 8-point inset is added.
    EXPECT_EQ(SidebarLists::menuOffset({600, 800}, {100, 50}) + QPointF(8, 8), QPointF(102, 64));
    // Below a row: right edge 6 left of the row's, top 18 below its bottom.
    const QPointF anchor = *SidebarLists::anchorBelowRow(QRectF(6, 100, 236, 30));
    EXPECT_EQ(anchor, QPointF(18, 134));
    EXPECT_EQ(SidebarLists::menuOffset({248, 800}, anchor) + QPointF(8 + 216, 8),
              QPointF(236, 148));
    // Without a row there is no anchor. The caller must test the optional before reading it, as
    // the line above may skip only because its rectangle is known.
    EXPECT_FALSE(SidebarLists::anchorBelowRow(std::nullopt));
}

TEST(SidebarLists, NewConversationTargetsAndTheAgentTabsSelection) {
    // With a Discussions project, a new conversation goes there even though "w" is selected, and
    // its name is matched without regard to case. Without one, the selected project is used, then
    // the first of the list, and with no project at all there is no target.
    const QList<Project> withChats{project("w", "Site"), project("d", "DISCUSSIONS")};
    const QList<Project> without{project("w", "Site"), project("m", "Maths")};
    EXPECT_EQ(SidebarLists::newConversationTarget(withChats, "w")->id, "d");
    EXPECT_EQ(SidebarLists::newConversationTarget(without, "m")->id, "m");
    EXPECT_EQ(SidebarLists::newConversationTarget(without, "")->id, "w");
    EXPECT_FALSE(SidebarLists::newConversationTarget({}, ""));
    // Only one situation moves the selection: Discussions is selected and another project exists
    // to take its place. When another project is selected, when Discussions stands alone or when
    // nothing is selected, the empty answer means leaving the selection as it is.
    EXPECT_EQ(SidebarLists::agentTabSelection(withChats, "d"), "w");
    EXPECT_FALSE(SidebarLists::agentTabSelection(withChats, "w"));
    EXPECT_FALSE(SidebarLists::agentTabSelection({project("d", "Discussions")}, "d"));
    EXPECT_FALSE(SidebarLists::agentTabSelection(withChats, ""));
}

TEST(Switches, MakeValuesOnlyFromTheExactRawValues) {
    // Raw values are compared exactly: a capital, a space or an empty text yields no value.
    // "split" is good for the view mode and not for the tab, so the two sets must not be mixed.
    EXPECT_EQ(ViewMode::fromRawValue("chat"), ViewMode::chat);
    EXPECT_EQ(ViewMode::fromRawValue("split"), ViewMode::split);
    EXPECT_EQ(ViewMode::fromRawValue("code"), ViewMode::code);
    for (const QString& text : {"Chat", "Split", "", " code", "CODE"})
        EXPECT_FALSE(ViewMode::fromRawValue(text)) << text.toStdString();
    EXPECT_EQ(SidebarOnglet::fromRawValue("agent"), SidebarOnglet::agent);
    EXPECT_EQ(SidebarOnglet::fromRawValue("chat"), SidebarOnglet::chat);
    for (const QString& text : {"Agent", "split", "", "chat "})
        EXPECT_FALSE(SidebarOnglet::fromRawValue(text)) << text.toStdString();
}

// The controller on the real store in the test's home.

// Receives what the file manager is asked to show, as the desktop's FileManager1 service.
class FileManagerStub : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Grows with each call received. The export test polls it from the event loop, because the
    // call arrives over the bus some time after the export was asked for.
    QStringList shown;

public slots:
    // The name and the argument types make up the D-Bus method, an array of strings and a string,
    // so they must stay as the interface defines them. The class info above gives the interface
    // its public name; otherwise Qt would derive one from the class.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

// Runs a mission until it is stopped, as the engine would.
class HeldRunner : public QObject, public MissionRunner {
    Q_OBJECT

public:
    QCoro::Task<> run(MissionQueue* queue, QUuid missionId) override {
        // The coroutine can outlive the queue, which the fixture destroys at the end of a test.
        // The guarded pointer turns null in that case, while a plain pointer would dangle once the
        // coroutine resumes.
        QPointer<MissionQueue> q(queue);
        // Plays the engine's part: the mission's status changes first, then the queue's running
        // mission is set. The end does the same in the same order, so that when the running
        // mission is cleared its record already has its final status.
        q->update(missionId, [](Mission& m) { m.status = Mission::Status::enCours; });
        q->setRunningMission(missionId);
        // Suspends here and gives control back to the event loop until stopped() is emitted. With
        // no stop, the mission stays running for as long as the test needs it.
        co_await qCoro(this, &HeldRunner::stopped);
        // Checked after the wait and before the first use, since the queue may have gone in the
        // meantime.
        if (!q) co_return;
        q->update(missionId, [](Mission& m) { m.status = Mission::Status::interrompue; });
        q->setRunningMission(std::nullopt);
    }
    // Only wakes the waiting coroutine. The tests that stop a mission therefore wait for its end
    // and do not read the queue straight after the call.
    void stop() override { emit stopped(); }

signals:
    void stopped();
};

class SidebarControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // Pins, the chosen tab and other settings outlive a controller, so they are cleared for
        // each test to start from the defaults.
        QSettings().clear();
        // The loop runs over a copy of the list, because deleting a project changes the store's
        // own list while it is being walked. A false result means the deletion went through; the
        // store's writing calls checked with EXPECT_FALSE in this document read the same way.
        for (const Project& p : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(p));
        // The file lies in a temporary directory owned by the fixture object, so missions of one
        // test do not reach the next.
        queue = std::make_unique<MissionQueue>(missionsDir.filePath("missions.json"));
        queue->setRunner(&runner);
    }
    void TearDown() override {
        // The controller was given the queue as a plain pointer, so it has to go first.
        controller.reset();
        queue.reset();
    }

    // The controller, wired back to itself as the root view would: its requests become its
    // selection.
    SidebarController& make() {
        // Replaces the controller of an earlier call, so references from that call are no longer
        // valid. Settings, pins and projects a test wants present from the start have to be in
        // place before this line.
        controller = std::make_unique<SidebarController>(pm, queue.get());
        SidebarController* c = controller.get();
        // The controller emits a request and leaves it to its owner to set the new value. Without
        // these connections a click would emit its signal while the selection and the unfolded
        // projects stayed as they were.
        QObject::connect(c, &SidebarController::selectProjectRequested, c,
                         &SidebarController::setSelectedProjectId);
        QObject::connect(c, &SidebarController::expandedProjectsRequested, c,
                         &SidebarController::setExpandedProjects);
        QObject::connect(c, &SidebarController::conversationSelected, c,
                         [c](const QString& p, const QString& id) {
                             // The project is set before its conversation, so that the
                             // conversation's id is read against the right project.
                             c->setSelectedProjectId(p);
                             c->setSelectedConversationId(id);
                         });
        return *c;
    }

    // A saved conversation of the project with one message, newer than every earlier one.
    Conversation saved(const QString& projectId, const QString& text) {
        // Waits until the millisecond clock has moved on since the previous call. Two
        // conversations saved within one millisecond would have equal times and no certain order,
        // and many expectations rely on newest first. This wait turns the event loop and is what
        // makes the tests with hundreds of chats slow.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        (void)QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() > now; });
        Conversation c = pm.createNewConversation(projectId);
        ChatMessage message;
        message.role = QStringLiteral("user");
        message.content = text;
        c.messages.append(message);
        EXPECT_FALSE(pm.saveConversation(c));
        // Returns the record as the store now holds it, not the local copy, so a test compares
        // against what saving really left there.
        return *pm.conversation(projectId, c.id);
    }

    static QStringList rowIds(const ConversationListModel* model) {
        QStringList out;
        // Ids only, in the order of the rows. Use shownRows instead when two projects may hold the
        // same id.
        for (const ConversationListModel::Row& row : model->rows())
            out.append(row.conversationId);
        return out;
    }

    // One instance serves the whole process, so what a test leaves behind would be seen by the
    // next; SetUp deletes the projects for that reason.
    ProjectManager& pm = ProjectManager::shared();
    QTemporaryDir missionsDir;
    // Members are destroyed in reverse order, so the runner, whose address the queue keeps, must
    // be declared before the queue. The same holds for the queue and the controller.
    HeldRunner runner;
    std::unique_ptr<MissionQueue> queue;
    std::unique_ptr<SidebarController> controller;
};

TEST_F(SidebarControllerTest, PinsRecentsAndSearchFollowTheStore) {
    const Project chats = *pm.createProject("Discussions", "");
    const Project site = *pm.createProject("Site", "");
    // Saved oldest first, so made[6] is the newest chat and the recents must read 6, 5, 4, 3, 2.
    QList<Conversation> made;
    for (int i = 0; i < 7; ++i)
        made.append(saved(chats.id, QString("question %1").arg(i)));
    // The newest conversation of the project, but without a message. It must change neither the
    // recents nor the count of 7 below.
    pm.createNewConversation(chats.id);
    const Conversation page = saved(site.id, "une page");
    SidebarController& c = make();

    EXPECT_EQ(rowIds(c.recents()),
              (QStringList{made[6].id, made[5].id, made[4].id, made[3].id, made[2].id}));
    EXPECT_EQ(c.discussionConversations()->count(), 7);

    // Pinning order, and a pin that names a deleted conversation is skipped but kept.
    c.togglePin(chats.id, made[0].id);
    c.togglePin(site.id, page.id);
    c.togglePin(chats.id, made[1].id);
    EXPECT_EQ(rowIds(c.pinned()), (QStringList{made[0].id, page.id, made[1].id}));
    // Two toggles take the pin off and put it back, which moves it to the end: the order 0, page,
    // 1 becomes 0, 1, page.
    c.togglePin(site.id, page.id);
    c.togglePin(site.id, page.id);
    EXPECT_EQ(rowIds(c.pinned()), (QStringList{made[0].id, made[1].id, page.id}));
    EXPECT_EQ(c.pinned()->rows()[2].subtitle, "Site");
    EXPECT_TRUE(c.pinned()->rows()[0].pinned);
    c.deleteConversation(chats.id, made[0].id);
    EXPECT_EQ(rowIds(c.pinned()), (QStringList{made[1].id, page.id}));
    // The list on screen drops the deleted conversation while the setting still has its entry,
    // written as the project id, a bar and the conversation id. That is the form pinnedConvs
    // splits.
    EXPECT_TRUE(AppSettings::pinnedConversations().contains(chats.id + "|" + made[0].id));

    // Spaces only: no search; "Discussions" listed among the projects only by a search. The
    // results follow on the Chat tab, the projects on the Agent tab, each remade as its tab
    // shows.
    c.setSearch("   ");
    EXPECT_FALSE(c.searchActive());
    EXPECT_EQ(c.results()->count(), 0);
    c.setOnglet("agent");
    // Two projects exist, yet one is listed: with no search active, Discussions is kept out of the
    // Agent tab. The next search finds a chat in it and so brings it in, alone.
    EXPECT_EQ(c.projects()->count(), 1);
    c.setSearch(" QUESTION 3");
    EXPECT_TRUE(c.searchActive());
    ASSERT_EQ(c.projects()->count(), 1);
    EXPECT_EQ(c.projects()->rows()[0].projectId, chats.id);
    c.setOnglet("chat");
    // Read after the change of tab, since a tab's list is remade when that tab shows. Reading it
    // while the Agent tab was in front could give the rows of an earlier search.
    EXPECT_EQ(rowIds(c.results()), (QStringList{made[3].id}));
    EXPECT_EQ(c.results()->rows()[0].subtitle, "Discussions");
    c.setSearch("page");
    EXPECT_EQ(rowIds(c.results()), (QStringList{page.id}));
    c.setOnglet("agent");
    ASSERT_EQ(c.projects()->count(), 1);
    EXPECT_EQ(rowIds(c.projects()->conversations(site.id)), (QStringList{page.id}));
}

// Typed key by key, erased, typed again after the store changed: at each step the results and
// the projects are those of a search made afresh, though the sidebar looks again only where
// an earlier key found something.
TEST_F(SidebarControllerTest, ASearchTypedKeyByKeyFindsWhatAFreshSearchFinds) {
    const Project chats = *pm.createProject("Discussions", "");
    const Project site = *pm.createProject("Site", "");
    const Project maths = *pm.createProject("Maths", "");
    // Each key narrows the matches at a different point. "form" finds four of these texts, "formu"
    // drops "une forme ronde", and "formula" drops "les formules de maths", which leaves two. A
    // step that kept too much or too little would differ from the fresh search.
    saved(chats.id, "un formulaire de contact");
    saved(chats.id, "une forme ronde");
    saved(site.id, "le formulaire du site");
    saved(maths.id, "les formules de maths");
    saved(maths.id, "rien a voir");
    SidebarController& c = make();
    // The list of the tab the search was typed on, then the other tab's, remade as it shows,
    // then the first one's again.
    const auto expectFresh = [&](const QString& search) {
        SCOPED_TRACE(search.toStdString());
        // The expected rows are computed here by the plain list functions over the whole store,
        // with no memory of earlier keys, and so serve as the reference for the controller's
        // step-by-step search.
        const auto& conversations = pm.listedConversations();
        const QString typedOn = c.onglet();
        const QString other = typedOn == "chat" ? "agent" : "chat";
        // Returning to the first tab checks that showing the other one did not spoil its list. The
        // traces name the search and the tab in a failure, which would otherwise not tell which of
        // the many rounds it came from.
        for (const QString& tab : {typedOn, other, typedOn}) {
            SCOPED_TRACE(tab.toStdString());
            c.setOnglet(tab);
            if (tab == "chat") {
                EXPECT_EQ(rowIds(c.results()),
                          ids(SidebarLists::resultatsConv(search, conversations)));
                continue;
            }
            QStringList projects;
            for (const ProjectListModel::Row& row : c.projects()->rows())
                projects.append(row.projectId);
            EXPECT_EQ(projects,
                      ids(SidebarLists::filteredProjects(search, pm.projects(), conversations)));
            // Each listed project must also hold the right conversations, whether it was found by
            // its name or through its messages.
            for (const Project& project :
                 SidebarLists::filteredProjects(search, pm.projects(), conversations))
                EXPECT_EQ(rowIds(c.projects()->conversations(project.id)),
                          ids(SidebarLists::projectConversations(project, search, conversations)));
        }
    };
    const QString word = QStringLiteral("formulaire");
    for (qsizetype n = 1; n <= word.size(); ++n) {
        c.setSearch(word.left(n));
        expectFresh(word.left(n));
    }
    // Erased on the Agent tab.
    c.setOnglet("agent");
    // Goes down to a length of 0, so the last round compares the empty search too. Erasing widens
    // the matches, so here the controller cannot simply filter what the longer word had found.
    for (qsizetype n = word.size() - 1; n >= 0; --n) {
        c.setSearch(word.left(n));
        expectFresh(word.left(n));
    }
    c.setSearch("form");
    expectFresh("form");
    // Saved while the search shows: the next keys find it too.
    const Conversation added = saved(maths.id, "un formulaire de maths");
    expectFresh("form");
    // The conversation added a moment ago was not among the matches when "form" was first typed.
    // If the next key only looked through those earlier matches, it would be missed.
    c.setSearch("formu");
    expectFresh("formu");
    // The results belong to the Chat tab, and it is the round trip in expectFresh just above that
    // has brought them up to date.
    EXPECT_TRUE(rowIds(c.results()).contains(added.id));
    c.setSearch("form");
    expectFresh("form");
    c.setSearch("  FORMULAIRE  ");
    expectFresh("  FORMULAIRE  ");
    // The two texts with the whole word from the start and the one added since. Spaces and
    // capitals around the same word must not change the count.
    EXPECT_EQ(c.results()->count(), 3);
}

// A project's conversation list is made when a row first asks for it, then follows the store,
// the pins and the search like every other list.
TEST_F(SidebarControllerTest, AProjectsListIsMadeWhenAskedForAndFollowsTheStore) {
    const Project site = *pm.createProject("Site", "");
    const Project maths = *pm.createProject("Maths", "");
    const Conversation first = saved(site.id, "premiere page");
    const Conversation second = saved(site.id, "seconde page");
    saved(maths.id, "une equation");
    // The projects list follows on the Agent tab.
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    // An id that is not in the list gives a null pointer, so callers must check before using the
    // model.
    EXPECT_EQ(c.projects()->conversations("unknown"), nullptr);

    ConversationListModel* list = c.projects()->conversations(site.id);
    ASSERT_TRUE(list);
    // The second request returns the same object, not a new model. Rows on screen can therefore
    // keep it, and state such as showAll is still there when a row is made again.
    EXPECT_EQ(c.projects()->conversations(site.id), list);
    EXPECT_EQ(rowIds(list), (QStringList{second.id, first.id}));
    const Conversation third = saved(site.id, "troisieme page");
    // Nothing asks for the list again here: the model already handed out changes by itself when
    // the store does.
    EXPECT_EQ(rowIds(list), (QStringList{third.id, second.id, first.id}));
    c.togglePin(site.id, first.id);
    // The pin changes the mark on the row and not its place: the oldest conversation stays last.
    EXPECT_TRUE(list->rows().last().pinned);
    EXPECT_FALSE(list->rows().first().pinned);
    c.setSearch("seconde");
    EXPECT_EQ(rowIds(list), (QStringList{second.id}));
    // Kept by the list, so a row made again finds it.
    list->setShowAll(true);
    c.setSearch("");
    EXPECT_EQ(rowIds(list), (QStringList{third.id, second.id, first.id}));
    // Set while the search showed a single row, and still true once the full list is back.
    EXPECT_TRUE(list->showAll());
}

TEST_F(SidebarControllerTest, RenamingTrimsAndABlankTitleChangesNothing) {
    const Project site = *pm.createProject("Site", "");
    const Conversation chat = saved(site.id, "bonjour");
    // The projects list follows on the Agent tab.
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    // Spaces and the line break at both ends are cut before the title is stored. A title left
    // empty by that cut is ignored, so the earlier one stays in the store and on the row.
    c.renameConversation(site.id, chat.id, "  Mon titre \n");
    EXPECT_EQ(pm.conversation(site.id, chat.id)->titre, "Mon titre");
    c.renameConversation(site.id, chat.id, " \t ");
    EXPECT_EQ(pm.conversation(site.id, chat.id)->titre, "Mon titre");
    EXPECT_EQ(c.projects()->conversations(site.id)->rows()[0].title, "Mon titre");
}

// A change the disk refuses: the sidebar says why, and its rows and menu keep what is stored.
struct RefusedSidebarWrite {
    const char* name;
    // The action tried while the disk refuses to write. The text that follows is the start of the
    // message expected from writeFailed; the cause comes after it and is not fixed here.
    std::function<void(SidebarController&, const Project&, const Conversation&)> write;
    const char* line;
};

void PrintTo(const RefusedSidebarWrite& c, std::ostream* os) {
    *os << c.name;
}

// The base fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SidebarRefusedWrite : public SidebarControllerTest,
                            public testing::WithParamInterface<RefusedSidebarWrite> {};

TEST_P(SidebarRefusedWrite, SaysWhyAndKeepsWhatIsStored) {
    const Project site = *pm.createProject("Site", "");
    const Conversation chat = saved(site.id, "bonjour");
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    // The title and the colour are stored while writing still works. Without them the checks at
    // the end could not tell a value that was kept from one that had never been set.
    c.renameConversation(site.id, chat.id, "Ancien titre");
    c.openMenuAt(site.id, {40, 60});
    c.chooseCouleur("vert");
    QSignalSpy failed(&c, &SidebarController::writeFailed);
    {
        // As on a full disk: no file may grow past a few bytes.
        const FileSizeLimit full(16);
        // The limit object lives for this block alone, so the reads and checks after it are made
        // without it.
        GetParam().write(c, site, chat);
    }
    ASSERT_EQ(failed.count(), 1);
    const QString line = failed.first().at(0).toString();
    EXPECT_TRUE(line.startsWith(QString::fromUtf8(GetParam().line))) << line.toStdString();
    // A message longer than its fixed start must carry a cause. strlen counts bytes and size()
    // counts UTF-16 units; the two can be compared because these starts are plain ASCII.
    EXPECT_GT(line.size(), qsizetype(std::strlen(GetParam().line))) << "no cause given";
    // The refusal has to show in each place alike: the record in the store, the row's title, the
    // project's colour and the open menu. A controller that updated its rows before the write
    // succeeded would fail here.
    EXPECT_EQ(pm.conversation(site.id, chat.id)->titre, "Ancien titre");
    EXPECT_EQ(c.projects()->conversations(site.id)->rows()[0].title, "Ancien titre");
    EXPECT_EQ(pm.project(site.id)->couleur, "vert");
    EXPECT_EQ(c.menuCouleur(), "vert");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidebarRefusedWrite,
    testing::Values(
        RefusedSidebarWrite{"renameConversation",
                            [](SidebarController& c, const Project& p, const Conversation& chat) {
                                c.renameConversation(p.id, chat.id, "Nouveau titre");
                            },
                            "Conversation non renommee : "},
        RefusedSidebarWrite{"pickColour",
                            [](SidebarController& c, const Project&, const Conversation&) {
                                c.chooseCouleur("rouge");
                            },
                            "Couleur non enregistree : "},
        RefusedSidebarWrite{"exportConversation",
                            [](SidebarController& c, const Project& p, const Conversation& chat) {
                                c.exportConversation(p.id, chat.id);
                            },
                            "Conversation non exportee : Ecriture impossible : "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SidebarControllerTest, ExportWritesTheFileAndShowsItInTheFileManager) {
    // Needs a session bus. The object is registered before the service name is taken, so that
    // whoever sees the name finds the object behind it, and both are in place before the export is
    // asked for.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FileManagerStub stub;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &stub,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    const Project site = *pm.createProject("Site", "");
    const Conversation chat = saved(site.id, "exporte-moi");
    SidebarController& c = make();
    c.exportConversation(site.id, chat.id);
    // The export leads to a call on the bus, which the stub receives only while the event loop
    // turns, so the test waits for it up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stub.shown.isEmpty(); }, 10000));
    const QString file = QUrl(stub.shown.first()).toLocalFile();
    EXPECT_TRUE(file.startsWith(pm.workspaceURL(site.id) + "/exports/conversation_"));
    // The name ends with the last six characters of the conversation's id, before the extension.
    EXPECT_TRUE(file.endsWith(chat.id.right(6) + ".md"));
    EXPECT_TRUE(contentOf(file).contains("exporte-moi"));
    // Gives the name and the path back while the stub still exists, so that the shared connection
    // is free for later tests.
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
}

TEST_F(SidebarControllerTest, ChangingTabsMovesTheSelectionAndIsRemembered) {
    // A capital makes this no raw value of the tab, so the controller must start on the default
    // one.
    QSettings().setValue("korvuOngletSidebar", "Agent");
    const Project site = *pm.createProject("Site", "");
    const Project chats = *pm.createProject("discussions", "");
    SidebarController& c = make();
    EXPECT_EQ(c.onglet(), "chat") << "an unknown stored value reads as the Chat tab";
    EXPECT_TRUE(c.selectedProjectId().isEmpty()) << "showing the sidebar changes nothing";

    c.setSelectedProjectId(chats.id);
    c.setOnglet("agent");
    // Discussions was selected and does not belong to the Agent tab, so the selection goes to the
    // first other project. On the way back it returns to Discussions, which is unfolded as well.
    EXPECT_EQ(c.selectedProjectId(), site.id);
    EXPECT_EQ(QSettings().value("korvuOngletSidebar").toString(), "agent");
    c.setOnglet("chat");
    EXPECT_EQ(c.selectedProjectId(), chats.id);
    EXPECT_TRUE(c.expandedProjects().contains(chats.id));
    // A name that is no tab is ignored: the current tab stays.
    c.setOnglet("Agent");
    EXPECT_EQ(c.onglet(), "chat");
    // The counterpart of the first move: a project other than Discussions is already a fit
    // selection for the Agent tab, so changing tabs leaves it alone.
    c.setSelectedProjectId(site.id);
    c.setOnglet("agent");
    EXPECT_EQ(c.selectedProjectId(), site.id) << "another project stays selected";
}

TEST_F(SidebarControllerTest, TheFolderMenuColoursTheProjectAndClosesBeforeItsEntries) {
    const Project site = *pm.createProject("Site", "");
    const Project chats = *pm.createProject("Discussions", "");
    SidebarController& c = make();
    QSignalSpy edit(&c, &SidebarController::editProjectRequested);
    c.openMenuAt(site.id, {40, 60});
    EXPECT_EQ(c.menuProjetId(), site.id);
    EXPECT_TRUE(c.menuPersonnalisable());
    // An empty text stands for a project without a colour, both when read here and when passed to
    // chooseCouleur below, where it removes the colour from the record.
    EXPECT_EQ(c.menuCouleur(), "");
    c.chooseCouleur("vert");
    EXPECT_EQ(pm.project(site.id)->couleur, "vert");
    EXPECT_EQ(c.menuCouleur(), "vert");
    EXPECT_EQ(c.menuProjetId(), site.id) << "a colour keeps the menu open";
    c.chooseCouleur("");
    EXPECT_FALSE(pm.project(site.id)->couleur);
    // Emits the request for the project's settings and closes the menu. The id is read from the
    // signal, since the menu no longer holds one once it is closed.
    c.menuSettings();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.first().at(0).toString(), site.id);
    c.openMenuAt(chats.id, {40, 60});
    // The Discussions folder gets a menu but no colour choice.
    EXPECT_FALSE(c.menuPersonnalisable());
    // A deleted project's menu is closed.
    c.openMenuAt(site.id, {40, 60});
    // Deleted straight in the store, not through the controller, so the menu can close only
    // because the controller follows the store's changes.
    EXPECT_FALSE(pm.deleteProject(*pm.project(site.id)));
    EXPECT_TRUE(c.menuProjetId().isEmpty());
}

// A project whose record cannot be read says so on its row, and its folder menu offers no
// colour: a pick would write over the record.
TEST_F(SidebarControllerTest, AnUnreadableRecordIsSaidOnTheRowAndOffersNoColour) {
    const Project site = *pm.createProject("Site", "", "m", QStringLiteral("vert"));
    const QString record = ProjectManager::rootDir() + u'/' + site.id + "/project.json";
    // Cutting the last 25 bytes leaves JSON that stops midway. The cut bytes are kept so the test
    // can prove later that nobody rewrote the file.
    const QByteArray cut = contentOf(record).chopped(25);
    writeFile(record, cut);
    pm.loadProjects();
    // The projects list follows on the Agent tab.
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    const ProjectListModel* rows = c.projects();
    // Looks the row up by the project's id through the model's roles, as a view would, and takes
    // no fixed position for granted. It stays -1 when the project is not listed, which the
    // assertion then reports.
    int row = -1;
    for (int i = 0; i < rows->rowCount(); ++i) {
        if (rows->data(rows->index(i), ProjectListModel::ProjectIdRole).toString() == site.id)
            row = i;
    }
    ASSERT_GE(row, 0);
    EXPECT_TRUE(rows->data(rows->index(row), ProjectListModel::RecordUnreadableRole).toBool());
    c.openMenuAt(site.id, {40, 60});
    EXPECT_FALSE(c.menuPersonnalisable());
    // Asked for although the menu does not offer it. The file must still be byte for byte the cut
    // record: writing the colour would replace what a person could yet repair.
    c.chooseCouleur("rose");
    EXPECT_EQ(contentOf(record), cut);

    // Mended by hand, it reads again at the next load.
    writeFile(record, R"({"name":"Site","couleur":"vert"})");
    // The store holds this one project, so the row found earlier still has the same index after
    // the reload.
    pm.loadProjects();
    EXPECT_FALSE(rows->data(rows->index(row), ProjectListModel::RecordUnreadableRole).toBool());
    c.openMenuAt(site.id, {40, 60});
    EXPECT_TRUE(c.menuPersonnalisable());
}

TEST_F(SidebarControllerTest, DeletingAConversationLetsTheWindowReleaseItFirst) {
    const Project site = *pm.createProject("Site", "");
    const Conversation chat = saved(site.id, "bonjour");
    SidebarController& c = make();
    const QString file =
        QDir(ProjectManager::rootDir()).filePath(site.id + "/chat/" + chat.id + ".json");
    ASSERT_TRUE(QFile::exists(file));
    // Notes whether the file was there at the moment the signal came. Looking after the call would
    // not tell the order, as by then the file is gone either way.
    bool existedWhenReleased = false;
    QObject::connect(&c, &SidebarController::conversationAboutToBeDeleted,
                     [&] { existedWhenReleased = QFile::exists(file); });
    c.deleteConversation(site.id, chat.id);
    EXPECT_TRUE(existedWhenReleased);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(pm.conversation(site.id, chat.id));
}

// A conversation read with the history keeps its digest alone: choosing, renaming and deleting
// its row never read its file whole; only the window, opening it, does.
TEST_F(SidebarControllerTest, ARowOfTheHistoryActsWithoutReadingItsFile) {
    const Project site = *pm.createProject("Site", "");
    const Conversation chat = saved(site.id, "bonjour");
    // Reads the store again as at a start, so that the conversation just saved is no longer held
    // with its messages in memory. Asking for the project's conversations then lists it by its
    // header.
    pm.loadProjects();
    (void)pm.conversationsOf(site.id);
    // The spy is in place before the reading starts, and the state is asked before waiting: wait()
    // only sees a signal that comes after it is called, so a reading already finished would
    // otherwise run into the timeout.
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(pm.allMessagesLoaded() || loaded.wait(10000));
    const auto unread = [&] {
        // Three conditions together: the conversation is listed, its messages are not in memory,
        // and it has the digest kept from the background reading. Checked before and after the
        // actions, it shows that none of them loaded the whole file.
        const std::optional<Conversation> listed = pm.listedConversation(site.id, chat.id);
        return listed && !listed->messagesLoaded && listed->digest;
    };
    ASSERT_TRUE(unread());
    SidebarController& c = make();
    QSignalSpy chosen(&c, &SidebarController::conversationSelected);
    c.selectConversation(site.id, chat.id);
    EXPECT_EQ(chosen.count(), 1);
    c.renameConversation(site.id, chat.id, "Mon titre");
    EXPECT_EQ(pm.listedConversation(site.id, chat.id)->titre, "Mon titre");
    EXPECT_TRUE(unread());
    c.deleteConversation(site.id, chat.id);
    EXPECT_FALSE(pm.listedConversation(site.id, chat.id));
}

TEST_F(SidebarControllerTest, DeletingAProjectStopsItsMissionAndBackgroundCommandFirst) {
    const Project site = *pm.createProject("Site", "");
    const Project other = *pm.createProject("Autre", "");
    // The projects list follows on the Agent tab.
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    QSignalSpy running(queue.get(), &MissionQueue::runningMissionChanged);
    EXPECT_FALSE(queue->enqueue(site.id, "construis le site"));
    // Starts the waiting mission. The runner is a coroutine, so the state is waited for before it
    // is read.
    queue->pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->runningMissionId().has_value(); }, 10000));
    EXPECT_EQ(c.runningMission().value("prompt").toString(), "construis le site");
    EXPECT_TRUE(c.missionsActive());
    ASSERT_EQ(c.projects()->count(), 2);
    // Either row may be the active one, because the order of the two projects is not what is
    // tested here.
    EXPECT_TRUE(c.projects()->rows()[0].agentActive || c.projects()->rows()[1].agentActive);

    // Starts a real process that would last a minute, long enough to be still running when the
    // project is deleted. waitFor turns the event loop until the coroutine has finished starting
    // it.
    const ProjectManager::BackgroundStart started =
        QCoro::waitFor(pm.startBackground(site.id, "sleep 60"));
    Q_UNUSED(started);
    ASSERT_TRUE(pm.backgroundProcess(site.id));
    // Sampled while the signal is being delivered: by then the runner must already have resumed
    // from its stop and cleared the running mission. The final state alone would not show which
    // came first.
    bool missionStoppedFirst = false;
    QObject::connect(&c, &SidebarController::projectAboutToBeDeleted,
                     [&] { missionStoppedFirst = !queue->runningMissionId(); });
    c.deleteProject(site.id);
    // The deletion has to wait for the mission to stop, so it is not done when the call returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pm.project(site.id); }, 10000));
    EXPECT_TRUE(missionStoppedFirst);
    EXPECT_FALSE(pm.backgroundProcess(site.id));
    EXPECT_FALSE(QDir(ProjectManager::rootDir() + "/" + site.id).exists());
    EXPECT_TRUE(pm.project(other.id));
    EXPECT_TRUE(c.runningMission().isEmpty());
}

TEST_F(SidebarControllerTest, TheRunningMissionRowFollowsTheQueue) {
    const Project site = *pm.createProject("Site", "");
    SidebarController& c = make();
    QSignalSpy selected(&c, &SidebarController::missionSelected);
    EXPECT_TRUE(c.runningMission().isEmpty());
    EXPECT_FALSE(queue->enqueue(site.id, "tous les jours", std::nullopt, Recurrence::quotidienne));
    // Counts the mission while it waits, and still counts it while it runs. Once stopped its
    // status is interrompue, which the badge leaves out, so the last count is 0 even though the
    // mission recurs daily.
    EXPECT_EQ(c.missionBadge(), 1);
    queue->pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.runningMission().isEmpty(); }, 10000));
    EXPECT_TRUE(c.runningMission().value("recurring").toBool());
    EXPECT_EQ(c.missionBadge(), 1);
    c.selectRunningMission();
    ASSERT_EQ(selected.count(), 1);
    // The signal carries the id of the mission, the same one as the map that describes the running
    // row.
    EXPECT_EQ(selected.first().at(0).toString(), c.runningMission().value("id").toString());
    c.stopRunningMission();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.runningMission().isEmpty(); }, 10000));
    EXPECT_EQ(c.missionBadge(), 0);
}

TEST_F(SidebarControllerTest, TheUpdateEntryAsksToInstallOrToCheckAgain) {
    SidebarController& c = make();
    QSignalSpy install(&c, &SidebarController::installUpdateRequested);
    QSignalSpy check(&c, &SidebarController::checkUpdateRequested);
    // With no update announced, the request is dropped. It goes through only after setMaj has put
    // the entry in the "disponible" state.
    c.installUpdate();
    EXPECT_EQ(install.count(), 0);
    c.setMaj("disponible", "2.1");
    c.installUpdate();
    EXPECT_EQ(install.count(), 1);
    c.setMaj("echec", {}, 0, "raté");
    // Clears the failure first, so the entry returns to "inactif", and asks for one new check.
    c.retryUpdate();
    EXPECT_EQ(c.majEtat(), "inactif");
    EXPECT_EQ(check.count(), 1);
}

// The views, through a real window.

class SidebarViewTest : public SidebarControllerTest {
protected:
    QQuickItem* show(int width = 248, int height = 720) {
        window = std::make_unique<QmlTestWindow>(width, height);
        // Takes the controller a test has already set up, or makes one with the defaults. A test
        // that wants pins, a tab or unfolded projects prepares them before calling this.
        SidebarController& c = controller ? *controller : make();
        QQuickItem* view =
            window->load("import Korvu.Sidebar\nSidebarView { width: " + QByteArray::number(width) +
                         "; height: " + QByteArray::number(height) + " }");
        // The view is created first and receives its controller afterwards, so its bindings have
        // to bear having none for a moment. A null return means the QML did not load, which is why
        // the callers assert on the result.
        if (view) view->setProperty("controller", QVariant::fromValue(&c));
        settle();
        return view;
    }
    // The sidebar under the palette the main window gives its controls: light text on dark.
    QQuickItem* showInWindowPalette(int width = 248, int height = 720) {
        window = std::make_unique<QmlTestWindow>(width, height);
        SidebarController& c = controller ? *controller : make();
        const QByteArray size =
            "width: " + QByteArray::number(width) + "; height: " + QByteArray::number(height);
        // Controls inherit the palette of the control they stand in, so the wrapping Control
        // passes the theme's colours down to the view. Menus then draw with the colours a person
        // would see, which the contrast test needs.
        QQuickItem* frame = window->load(
            "import QtQuick.Controls.Basic\nimport Korvu.Controls\nimport Korvu.Sidebar\n"
            "Control { " +
            size +
            "\n"
            "palette { window: Theme.bg; windowText: Theme.text; base: Theme.surface; "
            "text: Theme.text; button: Theme.surface; buttonText: Theme.text; highlight: "
            "Theme.accent; highlightedText: Theme.bg; placeholderText: Theme.textTertiary }\n"
            "contentItem: SidebarView { objectName: 'sidebarView'; " +
            size + " } }");
        QQuickItem* view = frame ? QmlTestWindow::findItem(frame, "sidebarView") : nullptr;
        if (view) view->setProperty("controller", QVariant::fromValue(&c));
        settle();
        return view;
    }
    void settle() {
        // Lets bindings and animations (at most 0.3 s) finish.
        QTest::qWait(350);
    }
    // Searches the whole window by object name and adds no check on visibility, unlike shownItems.
    // The result can be null, and may be an item that is not showing.
    QQuickItem* item(const QString& name) {
        return QmlTestWindow::findItem(window->window()->contentItem(), name);
    }
    // The visible items of that name.
    QList<QQuickItem*> shownItems(const QString& name) {
        // Walks depth first, parents before children and siblings in their stacking list, and
        // skips whatever lies under a hidden item. Tests that take the first or the last match
        // rely on this order. An item scrolled outside a clip still counts as visible here, so
        // tests about sight compare rectangles as well.
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible()) continue;
                if (child->objectName() == name) found.append(child);
                walk(child);
            }
        };
        walk(window->window()->contentItem());
        return found;
    }
    bool shown(const QString& name) { return !shownItems(name).isEmpty(); }
    // The folder of one project unfolded, with one conversation in it.
    std::pair<Project, Conversation> showOneConversation() {
        const Project chats = *pm.createProject("Discussions", "");
        const Conversation chat = saved(chats.id, "Premiere question");
        // The controller stays in the fixture, so a test can take it from there after this call.
        make().setExpandedProjects({chats.id});
        EXPECT_TRUE(show());
        return {chats, chat};
    }
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) {
        // An assertion in a helper ends the helper and not the test: after a null target the
        // failure is recorded, no click is sent and the caller goes on.
        ASSERT_TRUE(target);
        QTest::mouseClick(window->window(), button, {}, QmlTestWindow::centreOf(target));
        settle();
    }
    void screenshot(const QString& name) {
        // Pictures are written only when the environment names a directory; in an ordinary run
        // this does nothing and cannot fail a test.
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(dir) + "/sidebar-" + name + ".png"));
    }
    // Destroyed with the test object, hence after TearDown has already put the controller away.
    std::unique_ptr<QmlTestWindow> window;
};

TEST_F(SidebarViewTest, TheChatTabShowsTheFolderPinsAndRecents) {
    const Project chats = *pm.createProject("Discussions", "");
    const Project site = *pm.createProject("Site web", "");
    for (int i = 0; i < 3; ++i)
        saved(chats.id, QString("Question numero %1").arg(i));
    const Conversation page = saved(site.id, "Une page d'accueil");
    // Pinned through the settings before the controller exists, so this also checks that stored
    // pins are read at the start.
    EXPECT_FALSE(AppSettings::togglePin(site.id, page.id));
    SidebarController& c = make();
    c.setExpandedProjects({chats.id});
    ASSERT_TRUE(show());
    EXPECT_TRUE(shown("newConversationAction"));
    EXPECT_TRUE(shown("discussionsFolder"));
    EXPECT_EQ(item("discussionsCount")->property("text").toString(), "3");
    EXPECT_TRUE(shown("pinnedHeader"));
    EXPECT_EQ(shownItems("conversationSubtitle").size(), 1);
    EXPECT_TRUE(shown("recentsHeader"));
    // The folder's three chats and the pinned one; the recents start folded.
    EXPECT_EQ(shownItems("conversationTitle").size(), 4);
    // Unfolding adds the three chats once more as recent rows: 3 in the folder, 1 pinned and 3
    // recent make 7. The pinned page belongs to another project and is no recent chat.
    click(item("recentsHeader"));
    EXPECT_EQ(shownItems("conversationTitle").size(), 7);
    screenshot("chat-tab");

    // A click on a row selects it.
    QSignalSpy selected(&c, &SidebarController::conversationSelected);
    click(shownItems("conversationTitle").first());
    EXPECT_EQ(selected.count(), 1);

    // Typing a search replaces the lists by the results.
    click(item("searchField"));
    // Goes to the field that the click has just focused. Only the pinned page contains the word,
    // so one row remains, and it shows once although the conversation is also pinned.
    typeText(window->window(), "accueil");
    settle();
    EXPECT_EQ(c.search(), "accueil");
    EXPECT_FALSE(shown("discussionsFolder"));
    EXPECT_TRUE(shown("resultsHeader"));
    EXPECT_EQ(shownItems("conversationTitle").size(), 1);
    screenshot("search");
    // Added to what is already in the field, which makes "accueilzz" and matches nothing.
    typeText(window->window(), "zz");
    settle();
    EXPECT_TRUE(shown("noResults"));
    screenshot("search-nothing");
    click(item("clearSearch"));
    EXPECT_EQ(c.search(), "");
    EXPECT_TRUE(shown("discussionsFolder"));
}

// A search typed over a long history: the results narrow and widen as keys are typed and
// erased, hundreds of rows at once, and the list shows the right ones each time. About 5 s, up
// to 10 on a loaded machine: the 250 conversations are saved to disk one by one, each at a new
// millisecond so that their order is known.
TEST_F(SidebarViewTest, ResultsFollowASearchOverManyConversations) {
    const Project chats = *pm.createProject("Discussions", "");
    for (int i = 0; i < 250; ++i)
        saved(chats.id, QString("Question numero %1").arg(i));
    SidebarController& c = make();
    ASSERT_TRUE(show());
    click(item("searchField"));
    // Reads the titles on screen, in order. Callers use value(0), which gives an empty text when
    // no row was made, so a failure is reported and nothing is read out of range.
    const auto titles = [&] {
        QStringList out;
        for (QQuickItem* title : shownItems("conversationTitle"))
            out << title->property("text").toString();
        return out;
    };

    typeText(window->window(), "numero");
    settle();
    EXPECT_EQ(c.results()->count(), 250);
    EXPECT_EQ(titles().value(0), "Question numero 249");
    // Rows are made only in sight: a row kept beyond the clip would read as showing on the bus.
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // The model holds 250 rows while the view holds far fewer items; each item that exists must
    // touch the scroll area.
    const QRectF lists = sceneRect(item("sidebarScroll"));
    for (QQuickItem* title : shownItems("conversationTitle"))
        EXPECT_TRUE(lists.intersects(sceneRect(title)))
            << title->property("text").toString().toStdString() << " is made out of sight";
    typeText(window->window(), " 1");
    settle();
    // 1, 10 to 19 and 100 to 199, newest first.
    EXPECT_EQ(c.results()->count(), 111);
    EXPECT_EQ(titles().value(0), "Question numero 199");
    // Makes sure that the loop below has rows to look at, as an empty list would pass it without
    // checking anything.
    EXPECT_TRUE(titles().size() > 5);
    for (const QString& title : titles())
        EXPECT_TRUE(title.startsWith("Question numero 1")) << title.toStdString();
    screenshot("search-narrowed");
    // Two keys take away the "1" and then the space, so the search is back to the one that matches
    // all 250.
    QTest::keyClick(window->window(), Qt::Key_Backspace);
    QTest::keyClick(window->window(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(c.search(), "numero");
    EXPECT_EQ(c.results()->count(), 250);
    EXPECT_EQ(titles().value(0), "Question numero 249");
}

TEST_F(SidebarViewTest, AProjectListsThreeConversationsThenShowsMore) {
    const Project site = *pm.createProject("Site web", "");
    EXPECT_TRUE(pm.createProject("Maths", "").ok());
    for (int i = 0; i < 5; ++i)
        saved(site.id, QString("Etape %1").arg(i));
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    c.setExpandedProjects({site.id});
    c.setSelectedProjectId(site.id);
    ASSERT_TRUE(show());
    EXPECT_FALSE(shown("newConversationAction"));
    // Three of five show, and the control names the two that are left. Its text changes once all
    // are shown, on the same item, so the pointer found here stays good for the second check.
    EXPECT_EQ(shownItems("conversationTitle").size(), 3);
    QQuickItem* more = shownItems("showMore").value(0);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->property("name").toString(), "Afficher plus (2)");
    screenshot("agent-tab");
    click(more);
    EXPECT_EQ(shownItems("conversationTitle").size(), 5);
    EXPECT_EQ(more->property("name").toString(), "Reduire");
    // A search shows every match, without the control.
    c.setSearch("etape");
    settle();
    EXPECT_FALSE(shown("showMore"));
    c.setSearch("");
    settle();

    // The header folds the project.
    QQuickItem* header = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
    click(header);
    EXPECT_FALSE(c.expandedProjects().contains(site.id));
    EXPECT_EQ(shownItems("conversationTitle").size(), 0);
}

// At start only the projects shown first are listed: another one lists its conversations as
// it is unfolded, and the search finds their messages once the background reading is done.
TEST_F(SidebarViewTest, AProjectListedAfterStartShowsItsConversationsWhenUnfolded) {
    const Project site = *pm.createProject("Site web", "");
    for (int i = 0; i < 4; ++i)
        saved(site.id, QString("Etape %1").arg(i));
    pm.loadProjects();
    // Checks the starting point: if the project were already listed after the reload, unfolding it
    // would prove nothing.
    ASSERT_FALSE(pm.listedConversations().contains(site.id));
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    ASSERT_TRUE(show());
    EXPECT_EQ(shownItems("conversationTitle").size(), 0);
    click(QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader"));
    ASSERT_TRUE(c.expandedProjects().contains(site.id));
    // Unfolding must have listed the project's four conversations: three show and the control
    // counts one more.
    EXPECT_EQ(shownItems("conversationTitle").size(), 3);
    QQuickItem* more = shownItems("showMore").value(0);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->property("name").toString(), "Afficher plus (1)");

    c.setSearch("etape");
    settle();
    // The word is in the messages and those are not in memory yet, so nothing matches. When the
    // reading is done the same search finds all four, with no key typed, and the limit of three
    // does not apply during a search.
    EXPECT_EQ(shownItems("conversationTitle").size(), 0) << "only headers so far";
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(loaded.wait(10000));
    settle();
    EXPECT_EQ(shownItems("conversationTitle").size(), 4);
}

// A store of many projects makes rows only for those in sight; the others come as the list
// scrolls to them.
TEST_F(SidebarViewTest, ProjectRowsAreMadeOnlyForWhatIsInSight) {
    // The numbers are padded to two digits, "Projet 00" to "Projet 59", so that sorting the names
    // as text and sorting them by number agree.
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE(pm.createProject(QString("Projet %1").arg(i, 2, 10, QChar('0')), "").ok());
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    ASSERT_EQ(c.projects()->count(), 60);
    // Taken from the model, not from the order of creation, so the test holds for whatever row the
    // list puts last.
    const QString last = c.projects()->rows().last().projectId;
    for (int i = 0; i < 4; ++i)
        saved(last, QString("Etape %1").arg(i));
    c.setExpandedProjects({last});
    ASSERT_TRUE(show());
    const qsizetype rows = shownItems("projectHeader").size();
    // Both bounds matter: more than five shows that the view is filled, fewer than forty out of
    // sixty that rows are not made for the whole list. The last project's item does not exist at
    // all at this point.
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 40);
    EXPECT_FALSE(item("projectRow_" + last));
    QQuickItem* lists = item("agentLists");
    ASSERT_TRUE(lists);
    // Twice: the first lands on an estimate of the heights of rows not made yet.
    for (int i = 0; i < 2; ++i) {
        QMetaObject::invokeMethod(lists, "positionViewAtEnd");
        settle();
    }
    ASSERT_TRUE(item("projectRow_" + last));
    EXPECT_EQ(shownItems("conversationTitle").size(), 3);
    screenshot("many-projects");
}

// Under a search an unfolded project lists every match, but makes rows only for those in sight,
// in their place; the others come as the list scrolls to them or the keyboard goes down to them.
// About 3 s, up to 8 on a loaded machine: the chats are saved one by one, each at a new
// millisecond.
TEST_F(SidebarViewTest, AProjectOfAHundredMatchesMakesOnlyTheRowsInSight) {
    const Project site = *pm.createProject("Site web", "");
    EXPECT_TRUE(pm.createProject("Maths", "").ok());
    for (int i = 0; i < 100; ++i)
        saved(site.id, QString("Etape %1").arg(i, 3, 10, QChar('0')));
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    c.setExpandedProjects({site.id});
    c.setSearch("etape");
    ASSERT_TRUE(show());
    // The model holds all hundred matches, and its order is what the items made on screen are
    // compared with below.
    ConversationListModel* model = c.projects()->conversations(site.id);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->count(), 100);
    QQuickItem* scroll = item("sidebarScroll");
    QQuickItem* rowsList = item("projectConversations");
    ASSERT_TRUE(scroll && rowsList);
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // The rows made, top to bottom: each in sight, in the list's order, where the list puts
    // that row of the model.
    const auto madeRows = [&] {
        QList<QQuickItem*> rows;
        // A title is inside its row at some depth, so the loop climbs to the first ancestor that
        // has a conversationId property; isValid() is false where there is no such property. Rows
        // outside this project's list are left out.
        for (QQuickItem* title : shownItems("conversationTitle")) {
            QQuickItem* row = title;
            while (row && !row->property("conversationId").isValid())
                row = row->parentItem();
            if (row && rowsList->isAncestorOf(row)) rows.append(row);
        }
        return rows;
    };
    const auto checkMadeRows = [&](const char* when) -> QList<QQuickItem*> {
        QList<QQuickItem*> rows = madeRows();
        // Items may be created in any order while scrolling, so they are sorted by their height on
        // screen before being compared with the model.
        std::sort(rows.begin(), rows.end(), [&](QQuickItem* a, QQuickItem* b) {
            return sceneRect(a).y() < sceneRect(b).y();
        });
        const QRectF list = sceneRect(rowsList);
        const QRectF view = sceneRect(scroll);
        // The place in the model of the topmost row made. The row i below it must be the model's
        // row first + i, which catches gaps, repeats and swapped rows.
        const qsizetype first =
            rows.isEmpty()
                ? 0
                : rowIds(model).indexOf(rows.first()->property("conversationId").toString());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QRectF at = sceneRect(rows[i]);
            EXPECT_TRUE(view.intersects(at)) << when << ": row " << i << " made out of sight";
            EXPECT_TRUE(list.contains(at)) << when << ": row " << i << " outside its list";
            EXPECT_EQ(rows[i]->property("conversationId").toString(),
                      rowIds(model).value(first + i))
                << when << ": row " << i;
            // Rows are evenly spaced, one point apart: if they were 30 high, the model's row 10
            // would have to start 310 below the top of the list. The position counts from the
            // model's first row, so rows not made must still have their room kept.
            EXPECT_NEAR(at.y() - list.y(), double(first + i) * (at.height() + 1), 1.0)
                << when << ": row " << i << " not in its place";
        }
        EXPECT_GT(rows.size(), 5) << when;
        EXPECT_LT(rows.size(), 50) << when;
        return rows;
    };
    QList<QQuickItem*> rows = checkMadeRows("at first");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first()->property("conversationId").toString(), rowIds(model).first());
    screenshot("hundred-matches");

    // Narrowed then widened again: rows go and come back above and among those made.
    c.setSearch("etape 0");
    settle();
    c.setSearch("etape");
    settle();
    checkMadeRows("searched again");

    // The arrow keys go down row by row past the bottom of the view.
    rows = checkMadeRows("before the keys");
    QQuickItem* start = rows.last();
    // Starts from the lowest row made, so that going down soon needs rows that do not exist yet.
    start->forceActiveFocus(Qt::TabFocusReason);
    qsizetype at = rowIds(model).indexOf(start->property("conversationId").toString());
    // Tells whether the row of that id exists as an item now, whatever its place among the rows
    // made.
    const auto made = [&](const QString& id) {
        for (QQuickItem* row : madeRows())
            if (row->property("conversationId").toString() == id) return true;
        return false;
    };
    for (int i = 0; i < 20; ++i) {
        // The row below comes into view, and is made, before the next key.
        ASSERT_TRUE(QTest::qWaitFor([&] { return made(rowIds(model).value(at + 1)); }, 5000))
            << "Down " << i;
        // One key at a time: the focus can only move to a row that exists, so the loop has first
        // waited for the next one. The index kept in step here gives the id the focus must be on,
        // and the row has to be wholly in view, not just cut by the edge.
        QTest::keyClick(window->window(), Qt::Key_Down);
        ++at;
        QQuickItem* focused = window->window()->activeFocusItem();
        ASSERT_TRUE(focused);
        ASSERT_EQ(focused->property("conversationId").toString(), rowIds(model).value(at))
            << "Down " << i;
        EXPECT_TRUE(sceneRect(scroll).contains(sceneRect(focused))) << "Down " << i;
    }
    settle();
    checkMadeRows("after the keys");

    // Scrolled to the end, the oldest row is made in its place and opens by a click.
    QQuickItem* lists = item("agentLists");
    ASSERT_TRUE(lists);
    for (int i = 0; i < 2; ++i) {
        QMetaObject::invokeMethod(lists, "positionViewAtEnd");
        settle();
    }
    rows = checkMadeRows("at the end");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last()->property("conversationId").toString(), rowIds(model).last());
    screenshot("hundred-matches-end");
    QSignalSpy opened(&c, &SidebarController::conversationSelected);
    // The model is newest first, so its last row is the oldest chat. The click proves that a row
    // made after scrolling carries the right id into the signal, where the second argument is the
    // conversation.
    click(rows.last());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().at(1).toString(), rowIds(model).last());
}

// Unfolded, a folder of more chats than the sidebar holds scrolls within the room left above
// the footer, making rows only for those in sight, and "+ Discussion" stays reachable.
TEST_F(SidebarViewTest, ALongDiscussionsFolderScrollsAboveTheFooter) {
    const Project chats = *pm.createProject("Discussions", "");
    for (int i = 0; i < 40; ++i)
        saved(chats.id, QString("Question numero %1").arg(i));
    SidebarController& c = make();
    c.setExpandedProjects({chats.id});
    QQuickItem* view = show();
    ASSERT_TRUE(view);
    EXPECT_EQ(item("discussionsCount")->property("text").toString(), "40");
    // Forty chats are counted in the header while fewer have items. The recents are folded here,
    // so the titles seen are the folder's own.
    const qsizetype rows = shownItems("conversationTitle").size();
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 40);
    QQuickItem* add = item("newDiscussion");
    QQuickItem* footer = item("sidebarFooter");
    ASSERT_TRUE(add && footer);
    // The bottom edge of the button, in the view's coordinates, must not go below the top of the
    // footer, with one point allowed for rounding. The click that follows shows it is not covered
    // either.
    EXPECT_LE(add->mapToItem(view, QPointF(0, add->height())).y(), footer->y() + 1);
    QSignalSpy asked(&c, &SidebarController::newConversationRequested);
    click(add);
    EXPECT_EQ(asked.count(), 1);
    screenshot("long-folder");
}

// A folder of a hundred chats leaves the pinned and recent chats in reach below it, and rows
// beyond its clip are not kept shown, where a screen reader would read them as showing. About
// 3 s, up to 8 on a loaded machine: the chats are saved one by one, each at a new millisecond.
TEST_F(SidebarViewTest, AFolderOfAHundredChatsLeavesThePinsAndRecentsInReach) {
    const Project chats = *pm.createProject("Discussions", "");
    const Project site = *pm.createProject("Site web", "");
    for (int i = 0; i < 100; ++i)
        saved(chats.id, QString("Question numero %1").arg(i));
    const Conversation page = saved(site.id, "Une page d'accueil");
    EXPECT_FALSE(AppSettings::togglePin(site.id, page.id));
    SidebarController& c = make();
    c.setExpandedProjects({chats.id});
    QQuickItem* view = show();
    ASSERT_TRUE(view);
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    QQuickItem* scroll = item("sidebarScroll");
    ASSERT_TRUE(scroll);
    // The area in which the lists below the folder scroll. Both headers must be wholly inside it
    // with nothing scrolled yet.
    const QRectF lists = sceneRect(scroll);
    EXPECT_GT(lists.height(), 60) << "the lists below the folder keep room";
    for (const char* name : {"pinnedHeader", "recentsHeader"}) {
        ASSERT_TRUE(shown(name)) << name;
        EXPECT_TRUE(lists.contains(sceneRect(item(name)))) << name << " out of reach";
    }
    QQuickItem* folder = item("discussionsChats");
    ASSERT_TRUE(folder);
    EXPECT_GT(folder->height(), 100) << "the folder keeps room for its chats";
    const QRectF folderClip = sceneRect(folder);
    int inFolder = 0;
    // Pinned rows have titles of the same name, so those outside the folder are skipped. The count
    // kept here makes sure that rows of the folder were in fact compared with its clip.
    for (QQuickItem* title : shownItems("conversationTitle")) {
        if (!folder->isAncestorOf(title)) continue;
        ++inFolder;
        EXPECT_TRUE(folderClip.intersects(sceneRect(title)))
            << title->property("text").toString().toStdString() << " is shown beyond the clip";
    }
    EXPECT_GT(inFolder, 3);
    screenshot("hundred-chats");
    click(item("recentsHeader"));
    EXPECT_TRUE(c.showRecents());
}

TEST_F(SidebarViewTest, ARightClickOnAProjectOpensItsFolderMenuAndEscapeClosesIt) {
    const Project site = *pm.createProject("Site web", "");
    EXPECT_TRUE(pm.createProject("Maths", "").ok());
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    QQuickItem* view = show();
    ASSERT_TRUE(view);
    QQuickItem* header = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
    ASSERT_TRUE(header);
    // Below the last row nothing opens.
    QTest::mouseClick(window->window(), Qt::RightButton, {}, QPoint(100, 600));
    settle();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    click(header, Qt::RightButton);
    EXPECT_EQ(c.menuProjetId(), site.id);
    EXPECT_TRUE(shown("folderMenu"));
    // Next to the click: 14 below it.
    const QPointF clicked =
        header->mapToItem(view, QPointF(header->width() / 2, header->height() / 2));
    EXPECT_NEAR(item("folderMenu")->y(), clicked.y() + 14, 1);
    EXPECT_TRUE(shown("swatch_none"));
    // The project has no colour yet, so the ring is on the swatch for none. Choosing another moves
    // it and leaves the menu open.
    EXPECT_TRUE(QmlTestWindow::findItem(item("swatch_none"), "selectionRing")->isVisible());
    click(item("swatch_vert"));
    EXPECT_EQ(pm.project(site.id)->couleur, "vert");
    EXPECT_TRUE(shown("folderMenu"));
    EXPECT_TRUE(QmlTestWindow::findItem(item("swatch_vert"), "selectionRing")->isVisible());
    screenshot("folder-menu");
    QTest::keyClick(window->window(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    // A click outside the menu closes it and does nothing else.
    click(header, Qt::RightButton);
    QSignalSpy selected(&c, &SidebarController::selectProjectRequested);
    // The point lies outside the menu. The press must be used up by closing the menu, so the spy
    // made just before has to stay empty.
    QTest::mouseClick(window->window(), Qt::LeftButton, {}, QPoint(120, 650));
    settle();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    EXPECT_EQ(selected.count(), 0);
}

// Where a click lands in the sidebar: which tab, which row.
enum class ClickTarget {
    projectHeader,
    projectConversation,
    folderHeader,
    folderChat,
    pinnedChat,
    resultRow,
    recentChat
};

struct ClickCase {
    const char* name;
    ClickTarget target;
    Qt::MouseButton button;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class SidebarClicks : public SidebarViewTest, public testing::WithParamInterface<ClickCase> {};

// A right click opens its menu and nothing else: no selection, no folding, no conversation
// opened (the window stops a turn running elsewhere when the project changes). A left click
// does the row's own action and opens no menu.
TEST_P(SidebarClicks, ARightClickOpensOnlyItsMenu) {
    const ClickCase& the = GetParam();
    const Project chats = *pm.createProject("Discussions", "");
    const Project site = *pm.createProject("Site web", "");
    // Selected at the start, so that a click on any row of the other projects would have to ask
    // for a change. If the clicked project were already selected, a wrong selection could go
    // unseen.
    const Project other = *pm.createProject("Maths", "");
    const Conversation page = saved(site.id, "Une page d'accueil");
    const Conversation chat = saved(chats.id, "Une question");
    saved(chats.id, "Une autre question");
    EXPECT_FALSE(AppSettings::togglePin(site.id, page.id));
    // Decides the tab the case needs: project rows exist on the Agent tab, and the folder, pins,
    // recents and results on the Chat tab.
    const bool agent =
        the.target == ClickTarget::projectHeader || the.target == ClickTarget::projectConversation;
    QSettings().setValue("korvuOngletSidebar", agent ? "agent" : "chat");
    SidebarController& c = make();
    c.setSelectedProjectId(other.id);
    c.setExpandedProjects({chats.id, site.id});
    c.setShowRecents(true);
    if (the.target == ClickTarget::resultRow) c.setSearch("accueil");
    ASSERT_TRUE(show());

    QQuickItem* target = nullptr;
    // The row of that conversation under `under` (anywhere when null).
    const auto rowOf = [&](QQuickItem* under, const QString& conversationId) -> QQuickItem* {
        // Climbs from each title to an ancestor with that very id, and gives up at the top of the
        // tree. Limiting the search to one part of the sidebar matters because the same
        // conversation can stand in the folder and among the recents.
        for (QQuickItem* title : shownItems("conversationTitle")) {
            QQuickItem* row = title;
            while (row && row->property("conversationId").toString() != conversationId)
                row = row->parentItem();
            if (row && (!under || under->isAncestorOf(row))) return row;
        }
        return nullptr;
    };
    switch (the.target) {
    case ClickTarget::projectHeader:
        target = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
        break;
    case ClickTarget::projectConversation:
        target = rowOf(item("projectRow_" + site.id), page.id);
        break;
    case ClickTarget::folderHeader:
        target = item("discussionsHeader");
        break;
    case ClickTarget::folderChat:
        target = rowOf(item("discussionsChats"), chat.id);
        break;
    case ClickTarget::pinnedChat:
    case ClickTarget::resultRow:
        // One lookup serves both cases. The page belongs to neither the folder nor the recents, so
        // without a search its only row is the pinned one, and under a search the results replace
        // the lists.
        target = rowOf(nullptr, page.id);
        break;
    case ClickTarget::recentChat: {
        QList<QQuickItem*> rows;
        // The rows are found by title because the folder's and the recent one share the same id.
        // The exact comparison keeps "Une autre question" out.
        for (QQuickItem* title : shownItems("conversationTitle"))
            if (title->property("text").toString() == "Une question") rows.append(title);
        // The folder's row comes first, the recent one last.
        ASSERT_EQ(rows.size(), 2);
        target = rows.last();
        break;
    }
    }
    ASSERT_TRUE(target);

    // Made after the setup, so selections and unfolding done by the test itself are not counted.
    QSignalSpy selectedProject(&c, &SidebarController::selectProjectRequested);
    QSignalSpy expanded(&c, &SidebarController::expandedProjectsRequested);
    QSignalSpy opened(&c, &SidebarController::conversationSelected);
    click(target, the.button);
    const bool right = the.button == Qt::RightButton;
    const bool onProject = the.target == ClickTarget::projectHeader;
    const bool onFolder = the.target == ClickTarget::folderHeader;
    const bool onConversation = !onProject && !onFolder;
    if (right) {
        EXPECT_EQ(selectedProject.count(), 0);
        EXPECT_EQ(expanded.count(), 0);
        EXPECT_EQ(opened.count(), 0);
    } else {
        // A left click on a project's or the folder's header both selects the project and asks to
        // fold or unfold it, while one on a conversation only opens it. Two pairs of counts are
        // thus mirror images of each other.
        EXPECT_EQ(selectedProject.count(), onProject || onFolder ? 1 : 0);
        EXPECT_EQ(expanded.count(), onProject || onFolder ? 1 : 0);
        EXPECT_EQ(opened.count(), onConversation ? 1 : 0);
    }
    // A right click on a project opens its folder menu; on a conversation, the conversation's.
    EXPECT_EQ(c.menuProjetId(), right && onProject ? site.id : QString());
    // The folder's own header has neither menu: a right click on it leaves the project menu's id
    // empty and shows no conversation entry.
    EXPECT_EQ(shown("pinEntry"), right && onConversation);
    EXPECT_EQ(c.search(), the.target == ClickTarget::resultRow ? "accueil" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SidebarClicks,
    testing::Values(
        ClickCase{"ProjectHeaderRight", ClickTarget::projectHeader, Qt::RightButton},
        ClickCase{"ProjectHeaderLeft", ClickTarget::projectHeader, Qt::LeftButton},
        ClickCase{"ProjectConversationRight", ClickTarget::projectConversation, Qt::RightButton},
        ClickCase{"ProjectConversationLeft", ClickTarget::projectConversation, Qt::LeftButton},
        ClickCase{"FolderHeaderRight", ClickTarget::folderHeader, Qt::RightButton},
        ClickCase{"FolderHeaderLeft", ClickTarget::folderHeader, Qt::LeftButton},
        ClickCase{"FolderChatRight", ClickTarget::folderChat, Qt::RightButton},
        ClickCase{"FolderChatLeft", ClickTarget::folderChat, Qt::LeftButton},
        ClickCase{"PinnedChatRight", ClickTarget::pinnedChat, Qt::RightButton},
        ClickCase{"PinnedChatLeft", ClickTarget::pinnedChat, Qt::LeftButton},
        ClickCase{"ResultRowRight", ClickTarget::resultRow, Qt::RightButton},
        ClickCase{"ResultRowLeft", ClickTarget::resultRow, Qt::LeftButton},
        ClickCase{"RecentChatRight", ClickTarget::recentChat, Qt::RightButton},
        ClickCase{"RecentChatLeft", ClickTarget::recentChat, Qt::LeftButton}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// The contrast, as the accessibility guidelines count it, between the most common colour of
// that part of the image (its background) and the colour that stands out most from it (its
// text).
double contrastIn(const QImage& image, const QRect& area) {
    // Counts each colour in the area, with the alpha byte masked off. The area is used directly as
    // pixel coordinates, so it must lie inside the image and one unit of the scene must be one
    // pixel.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted, green the most. Black gives 0 and white 1.
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    // The background is taken to be the colour with the most pixels, which holds as long as the
    // text covers less of the area than what lies behind it.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    const double base = luminance(background);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double other = luminance(it.key());
        // The lighter colour goes over the darker, each with 0.05 added, so the ratio is at least
        // 1 whichever is the background. White on black gives 1.05 / 0.05 = 21. Smoothed edges of
        // letters fall between the two colours and so do not raise the result.
        best = std::max(best, (std::max(base, other) + 0.05) / (std::min(base, other) + 0.05));
    }
    return best;
}

// The conversation menu reads in the window's colours, its highlighted entry included, whether
// the mouse or the keys highlight it; "Supprimer" reads as a destructive action.
TEST_F(SidebarViewTest, TheConversationMenuReadsInTheThemesColours) {
    const Project chats = *pm.createProject("Discussions", "");
    saved(chats.id, "Premiere question");
    SidebarController& c = make();
    c.setExpandedProjects({chats.id});
    // As on a desktop with a pointer: the offscreen platform says it has no hover effects.
    const bool hoverEffects = QGuiApplication::styleHints()->useHoverEffects();
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    const auto restore = qScopeGuard(
        [hoverEffects] { QGuiApplication::styleHints()->setUseHoverEffects(hoverEffects); });
    ASSERT_TRUE(showInWindowPalette());
    click(shownItems("conversationTitle").value(0), Qt::RightButton);
    QQuickItem* pin = item("pinEntry");
    QQuickItem* exportEntry = item("exportEntry");
    QQuickItem* remove = item("deleteEntry");
    ASSERT_TRUE(pin && exportEntry && remove);
    // Two pixels are taken off each side, so that borders and neighbouring entries do not add
    // colours of their own to the count.
    const auto area = [](QQuickItem* entry) {
        return entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()))
            .toAlignedRect()
            .adjusted(2, 2, -2, -2);
    };

    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(pin) - QPoint(10, 0));
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(pin));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pin->property("highlighted").toBool(); }, 5000));
    // The property changes before the picture does. Without waiting for new frames, the grab could
    // still show the entry as it was.
    ASSERT_TRUE(window->waitForFrames());
    QImage drawn = window->grab();
    EXPECT_GE(contrastIn(drawn, area(pin)), 4.5) << "highlighted by the mouse";
    EXPECT_GE(contrastIn(drawn, area(exportEntry)), 4.5) << "not highlighted";
    screenshot("conversation-menu-mouse");

    // Moves the highlight from the pin entry to the export entry without the mouse. The same two
    // entries are measured again with their parts exchanged, and 4.5 is the ratio asked for in
    // both states.
    QTest::keyClick(window->window(), Qt::Key_Down);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return exportEntry->property("highlighted").toBool(); }, 5000));
    ASSERT_TRUE(window->waitForFrames());
    drawn = window->grab();
    EXPECT_GE(contrastIn(drawn, area(exportEntry)), 4.5) << "highlighted by the keys";
    EXPECT_GE(contrastIn(drawn, area(pin)), 4.5) << "no longer highlighted";
    screenshot("conversation-menu-keys");

    QQuickItem* label = remove->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    // The colour is compared by property, and the contrast below measures the same text as drawn:
    // the first tells that it is the danger colour, the second that it can be read.
    EXPECT_EQ(label->property("color").value<QColor>(), Theme::danger());
    EXPECT_GE(contrastIn(drawn, area(remove)), 4.5) << "Supprimer";
}

// A row's delete button shows only while the pointer is over that row, and deletes the row's
// conversation and no other.
TEST_F(SidebarViewTest, TheDeleteButtonUnderThePointerDeletesItsConversation) {
    const Project chats = *pm.createProject("Discussions", "");
    const Conversation first = saved(chats.id, "Premiere question");
    const Conversation second = saved(chats.id, "Seconde question");
    SidebarController& c = make();
    c.setExpandedProjects({chats.id});
    // As on a desktop with a pointer: the offscreen platform says it has no hover effects.
    const bool hoverEffects = QGuiApplication::styleHints()->useHoverEffects();
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    const auto restore = qScopeGuard(
        [hoverEffects] { QGuiApplication::styleHints()->setUseHoverEffects(hoverEffects); });
    ASSERT_TRUE(show());
    EXPECT_FALSE(shown("deleteConversation"));
    QQuickItem* row = nullptr;
    // Finds the row of the older conversation by its id, so that the button pressed later is known
    // to belong to it and not to whichever row comes first.
    for (QQuickItem* title : shownItems("conversationTitle")) {
        QQuickItem* under = title;
        while (under && !under->property("conversationId").isValid())
            under = under->parentItem();
        if (under && under->property("conversationId").toString() == first.id) row = under;
    }
    ASSERT_TRUE(row);

    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(row) - QPoint(0, 4));
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(row));
    // One button exactly: none elsewhere means the other row does not show its own. The next check
    // ties this one to the row under the pointer.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownItems("deleteConversation").size() == 1; }, 5000));
    QQuickItem* remove = shownItems("deleteConversation").first();
    EXPECT_TRUE(row->isAncestorOf(remove));
    click(remove);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pm.conversation(chats.id, first.id); }, 5000));
    EXPECT_TRUE(pm.conversation(chats.id, second.id).has_value());
}

struct SubtitleCase {
    const char* name;
    // Chooses the list the row stands in: the search results when true, the pinned conversations
    // when false. The two flags at the end say which of the texts must be cut short.
    bool searched;
    const char* title;
    const char* projectName;
    bool titleCut, subtitleCut;
};

void PrintTo(const SubtitleCase& c, std::ostream* os) {
    *os << c.name;
}

class SubtitledRows : public SidebarViewTest, public testing::WithParamInterface<SubtitleCase> {};

// A pinned or found conversation's row names its project on the right: the subtitle is cut
// before the title, the title keeps most of the row, and neither runs past the row's edge.
TEST_P(SubtitledRows, CutTheSubtitleFirst) {
    const SubtitleCase& the = GetParam();
    const Project site = *pm.createProject(the.projectName, "");
    const Conversation chat = saved(site.id, the.title);
    EXPECT_FALSE(AppSettings::togglePin(site.id, chat.id));
    SidebarController& c = make();
    // Each title in the cases begins with "Question", so this search finds the one conversation
    // whichever case runs. There is no Discussions project, so no other list can add a second
    // title.
    if (the.searched) c.setSearch("question");
    ASSERT_TRUE(show());
    ASSERT_EQ(shownItems("conversationTitle").size(), 1);
    QQuickItem* title = shownItems("conversationTitle").first();
    QQuickItem* subtitle = shownItems("conversationSubtitle").value(0);
    ASSERT_TRUE(subtitle);
    // The measures below are taken against the whole row, with its insets of 14, 8, 8, 12 and 4
    // removed. In a row 240 wide that leaves 194, so a long title must get at least 0.6 of it,
    // 116.4, while a short one needs only its own width.
    QQuickItem* row = title->parentItem();
    while (row && !row->property("conversationId").isValid())
        row = row->parentItem();
    ASSERT_TRUE(row);
    EXPECT_EQ(title->property("truncated").toBool(), the.titleCut);
    EXPECT_EQ(subtitle->property("truncated").toBool(), the.subtitleCut);
    // Mark, spaces and the row's insets aside, the title keeps more than half of the row, or
    // all it needs.
    EXPECT_GE(title->width(),
              std::min(title->implicitWidth(), (row->width() - 14 - 8 - 8 - 12 - 4) * 0.6));
    // The part of the subtitle really covered by text: an item may be wider than what it draws.
    // The half point added to the limits below allows for rounding.
    const QRectF shown = subtitle->mapRectToItem(
        row,
        QRectF(0, 0, std::min(subtitle->width(), subtitle->implicitWidth()), subtitle->height()));
    EXPECT_LE(shown.right(), row->width() - 8 + 0.5);
    // At least 4 points must stay between the end of the title and the start of the subtitle, so
    // the two never touch even when both are cut.
    EXPECT_LE(title->mapRectToItem(row, QRectF(0, 0, title->width(), 1)).right(),
              shown.left() - 4 + 0.5);
    screenshot(QString("subtitle-") + the.name);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SubtitledRows,
    testing::Values(
        SubtitleCase{"PinnedShortTitleLongProject", false, "Question courte",
                     "Refonte complete du site vitrine de la boulangerie Dupont et fils", false,
                     true},
        SubtitleCase{"PinnedLongTitleLongProject", false,
                     "Question sur le formulaire de contact et la validation des champs",
                     "Refonte complete du site vitrine de la boulangerie Dupont et fils", true,
                     true},
        SubtitleCase{"PinnedShortBoth", false, "Question courte", "Site", false, false},
        SubtitleCase{"FoundShortTitleLongProject", true, "Question courte",
                     "Refonte complete du site vitrine de la boulangerie Dupont et fils", false,
                     true},
        SubtitleCase{"FoundLongTitleLongProject", true,
                     "Question sur le formulaire de contact et la validation des champs",
                     "Refonte complete du site vitrine de la boulangerie Dupont et fils", true,
                     true},
        SubtitleCase{"FoundShortBoth", true, "Question courte", "Site", false, false}),
    [](const testing::TestParamInfo<SubtitleCase>& info) { return std::string(info.param.name); });

TEST_F(SidebarViewTest, RenamingInPlaceKeepsATrimmedTitleAndEscapeKeepsTheOldOne) {
    const auto [chats, chat] = showOneConversation();
    QQuickItem* title = shownItems("conversationTitle").value(0);
    ASSERT_TRUE(title);
    click(title, Qt::RightButton);
    // The menu stands in the window's overlay.
    const auto menuEntry = [&](const QString& name) { return item(name); };
    QQuickItem* rename = nullptr;
    rename = menuEntry("renameEntry");
    ASSERT_TRUE(rename);
    click(rename);
    ASSERT_TRUE(shown("renameField"));
    // Selects what the field already holds, so that the typed text replaces it and is not added to
    // it.
    QTest::keyClick(window->window(), Qt::Key_A, Qt::ControlModifier);
    typeText(window->window(), "  Nouveau titre  ");
    QTest::keyClick(window->window(), Qt::Key_Return);
    settle();
    // The spaces typed around the title are gone in the store, as when renaming through the
    // controller.
    EXPECT_EQ(pm.conversation(chats.id, chat.id)->titre, "Nouveau titre");
    EXPECT_FALSE(shown("renameField"));

    click(shownItems("conversationTitle").value(0), Qt::RightButton);
    click(menuEntry("renameEntry"));
    // Typed and then dropped: Escape leaves the field without a write, so the store still has the
    // title kept by Return.
    typeText(window->window(), "autre chose");
    QTest::keyClick(window->window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(pm.conversation(chats.id, chat.id)->titre, "Nouveau titre");
}

// Another program keeps the titles' lock while the person renames: Return is done with at once,
// the window goes on turning its loop, and the rename says why it was not made within the bound
// (2 s) of the wait. What the person does meanwhile, such as a new conversation that puts the
// row away, is served outside the key's handler.
TEST_F(SidebarViewTest, ARenameWhileAnotherProgramHoldsTheTitlesSaysWhyWithoutFreezing) {
    const auto [chats, chat] = showOneConversation();
    SidebarController& c = *controller;
    // The titles of a project's chats share one file, and the lock is a file next to it with
    // ".lock" added. The message expected at the end names the titles' file and not the lock.
    const QString titles = ProjectManager::rootDir() + "/" + chats.id + "/chat/titres.json";
    LockHolder holder(titles + ".lock", LockHolder::Way::readOnlyDescriptor);
    // The rename must meet a lock that is already held; starting earlier would let it slip through
    // and succeed.
    ASSERT_TRUE(holder.waitHeld());
    QSignalSpy failed(&c, &SidebarController::writeFailed);

    click(shownItems("conversationTitle").value(0), Qt::RightButton);
    click(item("renameEntry"));
    ASSERT_TRUE(shown("renameField"));
    QTest::keyClick(window->window(), Qt::Key_A, Qt::ControlModifier);
    typeText(window->window(), "Nouveau titre");
    int ticks = 0;
    QTimer ticking;
    // The count can only grow while the event loop turns, so it shows at the end that the wait for
    // the lock did not block the window.
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(10);
    // 0.3 s after Return, a new conversation comes and the project's rows are put away.
    QTimer::singleShot(300, [&, id = chats.id] {
        // Runs while the rename is still waiting. Saving adds a second row, and folding the
        // projects removes the row and the field the rename came from, so its end must not depend
        // on either still being there.
        saved(id, "Deuxieme question");
        c.setExpandedProjects({});
    });
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(window->window(), Qt::Key_Return);
    // keyClick returns when the key's handler does. Under a second, with a bound of two on the
    // wait for the lock, shows that the handler did not itself wait; the failure is not reported
    // yet at that point.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(failed.count(), 0);
    ASSERT_TRUE(failed.wait(6000));
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_GT(ticks, 5);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().at(0).toString(),
              "Conversation non renommee : le fichier " + titles +
                  " est occupe par un autre programme : rien n'y est ecrit");
    // Nothing was written: the conversation has no title as before, and the one saved in the
    // meantime is there beside it.
    EXPECT_EQ(pm.conversation(chats.id, chat.id)->titre, std::nullopt);
    EXPECT_EQ(pm.conversations().value(chats.id).size(), 2);
    EXPECT_FALSE(shown("renameField"));

    // Let go of, the lock takes the next rename.
    holder.release();
    // The same call as a person's rename, made once the lock is free, succeeds; the refused
    // attempt has left nothing that blocks the next.
    c.renameConversation(chats.id, chat.id, "Nouveau titre");
    EXPECT_EQ(pm.conversation(chats.id, chat.id)->titre, "Nouveau titre");
}

TEST_F(SidebarViewTest, TheRunningMissionShowsLiveInTheFooter) {
    const Project site = *pm.createProject("Site web", "");
    SidebarController& c = make();
    ASSERT_FALSE(
        queue->enqueue(site.id, "Refaire la page d'accueil avec un formulaire de contact"));
    queue->pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.runningMission().isEmpty(); }, 10000));
    c.setMaj("disponible", "2.4.0");
    ASSERT_TRUE(show());
    EXPECT_TRUE(shown("runningMissionRow"));
    EXPECT_TRUE(shown("updateAvailable"));
    QSignalSpy selected(&c, &SidebarController::missionSelected);
    click(item("runningMissionRow"));
    EXPECT_EQ(selected.count(), 1);
    // The fixture does not wire missions back as it does projects and conversations, so the test
    // itself makes the mission selected.
    c.setSelectedMissionId(selected.first().at(0).toString());
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(item("runningMissionRow")));
    settle();
    EXPECT_TRUE(shown("stopMission"));
    screenshot("live-mission");
    // The button leads through the controller to the runner's stop, and the row goes once the
    // coroutine has resumed and cleared the running mission, hence the wait.
    click(item("stopMission"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("runningMissionRow"); }, 10000));
    c.setMaj("echec", {}, 0,
             "L'installation automatique demande l'app installée — en développement, remplace "
             "le binaire à la main.");
    settle();
    EXPECT_TRUE(shown("updateFailed"));
    screenshot("update-failed");
}

// The download shows the update gauge with its title: the percentage cut down, never rounded
// up, and a fill that follows the progress.
TEST_F(SidebarViewTest, TheDownloadShowsTheUpdateGaugeWithItsTitle) {
    SidebarController& c = make();
    // 42.6 percent on purpose: cut down it reads 42, rounded it would read 43. The fill is not cut
    // and must cover 0.426 of its parent, for example 85.2 of 200.
    c.setMaj("telechargement", {}, 0.426);
    ASSERT_TRUE(show());
    ASSERT_TRUE(shown("updateProgress"));
    QQuickItem* gauge = QmlTestWindow::findItem(item("updateProgress"), "updateGauge");
    ASSERT_TRUE(gauge);
    EXPECT_TRUE(gauge->property("titre").toBool());
    EXPECT_EQ(gauge->property("texte").toString(), "42 %");
    QQuickItem* fill = QmlTestWindow::findVisibleItem(gauge, "remplissage");
    ASSERT_TRUE(fill);
    // The fill's width is animated, so it is polled until it is within half a point of its goal,
    // and no single moment is measured.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return qAbs(fill->width() - fill->parentItem()->width() * 0.426) < 0.5; }, 5000))
        << fill->width();
    screenshot("update-download");
    c.setMaj("telechargement", {}, 0.99);
    EXPECT_EQ(gauge->property("texte").toString(), "99 %");
}

TEST_F(SidebarViewTest, DeletingAProjectAsksFirst) {
    const Project site = *pm.createProject("Site web", "");
    EXPECT_TRUE(pm.createProject("Maths", "").ok());
    QSettings().setValue("korvuOngletSidebar", "agent");
    make();
    ASSERT_TRUE(show());
    QQuickItem* row = item("projectRow_" + site.id);
    QQuickItem* header = QmlTestWindow::findItem(row, "projectHeader");
    // The delete button belongs to the pointer's stay over the header, so the pointer is moved
    // there before the click. This is done again after cancelling, as the click on the dialog took
    // it elsewhere.
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(header));
    settle();
    click(QmlTestWindow::findItem(row, "projectDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("cancelDelete") != nullptr; }, 5000));
    screenshot("delete-project");
    click(item("cancelDelete"));
    // Cancelling must leave the project. Only the second round, which confirms, deletes it, and it
    // does so some time after the click.
    EXPECT_TRUE(pm.project(site.id));
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(header));
    settle();
    click(QmlTestWindow::findItem(row, "projectDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("confirmDelete") != nullptr; }, 5000));
    click(item("confirmDelete"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pm.project(site.id); }, 10000));
}

// Keys alone reach a project's folder menu and its deletion, with the same confirmation as the
// trash button; when the menu closes, the keyboard is back on the row.
TEST_F(SidebarViewTest, TheKeysOpenTheFolderMenuAndDeleteAProject) {
    const Project site = *pm.createProject("Site web", "");
    EXPECT_TRUE(pm.createProject("Maths", "").ok());
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    ASSERT_TRUE(show());
    QQuickItem* header = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
    ASSERT_TRUE(header);
    // The reason given is that of the Tab key, so the header shows the ring that marks keyboard
    // focus; the test checks for it again when the menu has closed.
    header->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(header->hasActiveFocus());

    QTest::keyClick(window->window(), Qt::Key_Menu);
    settle();
    EXPECT_EQ(c.menuProjetId(), site.id);
    EXPECT_FALSE(header->hasActiveFocus()) << "the menu takes the keys";
    QTest::keyClick(window->window(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    EXPECT_TRUE(header->hasActiveFocus()) << "back on the row after Escape";
    EXPECT_TRUE(header->property("visualFocus").toBool()) << "its ring shows";

    // Closed by one of its entries, as by Escape.
    QTest::keyClick(window->window(), Qt::Key_Menu);
    settle();
    QSignalSpy edit(&c, &SidebarController::editProjectRequested);
    QQuickItem* reglages = item("entry_reg");
    ASSERT_TRUE(reglages);
    // An entry is run by the keyboard here, to check that closing the menu that way also gives the
    // focus back to the row it was opened from.
    reglages->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->window(), Qt::Key_Return);
    settle();
    EXPECT_EQ(edit.count(), 1);
    EXPECT_TRUE(c.menuProjetId().isEmpty());
    EXPECT_TRUE(header->hasActiveFocus()) << "back on the row after an entry";

    // Delete asks first; cancelling keeps the project.
    QTest::keyClick(window->window(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("cancelDelete") != nullptr; }, 5000));
    // The question opens with the focus on the button that cancels, so a Space pressed at once
    // keeps the project.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("cancelDelete")->hasActiveFocus(); }, 5000));
    screenshot("delete-project-by-keys");
    QTest::keyClick(window->window(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(pm.project(site.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->hasActiveFocus(); }, 5000));

    // Within the guard after the question shows, Space deletes nothing; after it, it does. The
    // test's clock is set before the question: a first frame timed by the real clock would read
    // as long past on the test's.
    KeyGuardClock keyClock;
    QTest::keyClick(window->window(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("cancelDelete")->hasActiveFocus(); }, 5000));
    // One Tab leads from cancelling to confirming. The check that follows makes sure the Space
    // keys really go to the button that deletes.
    QTest::keyClick(window->window(), Qt::Key_Tab);
    ASSERT_TRUE(item("confirmDelete")->hasActiveFocus());
    ASSERT_TRUE(KeyGuardClock::framed());
    QTest::keyClick(window->window(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(pm.project(site.id)) << "deleted by a key within the guard";
    // Moves the test's clock on by the length of the guard, with no real waiting. The same key on
    // the same button is refused before this line and accepted after it, so time is the only
    // difference.
    keyClock.advance(KeyPresses::guardMs);
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pm.project(site.id); }, 10000));
    // The keys are on what shows in the row's place.
    settle();
    // The row that had the focus is gone with its project. The focus must have moved to something
    // that can be seen and that Tab can reach, or a person using the keys alone would be lost.
    QQuickItem* focus = window->window()->activeFocusItem();
    ASSERT_TRUE(focus) << "the focus is nowhere";
    EXPECT_EQ(TabWalk::whyUnseen(focus), "") << TabWalk::describe(focus);
    EXPECT_TRUE(focus->activeFocusOnTab()) << TabWalk::describe(focus) << " is no control";
}

// Shift+F10 opens a project's folder menu as the menu key does, as it opens a conversation's.
TEST_F(SidebarViewTest, ShiftF10OpensAProjectsMenu) {
    const Project site = *pm.createProject("Site web", "");
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    ASSERT_TRUE(show());
    QQuickItem* header = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
    ASSERT_TRUE(header);
    header->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->window(), Qt::Key_F10, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(c.menuProjetId(), site.id) << "no folder menu on the project's header";
    QTest::keyClick(window->window(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(c.menuProjetId().isEmpty());
}

// In a narrow chat column the banner's title and prompt are cut before "Arreter"; in a wide one
// they show whole.
TEST(MissionWatchBannerView, TheTextsStopBeforeTheStopButton) {
    for (const int width : {300, 900}) {
        QmlTestWindow window(width, 80);
        QQuickItem* banner = window.load(
            "import Korvu.Sidebar\nMissionWatchBanner { width: " + QByteArray::number(width) +
            "; prompt: 'Refaire la page d\\'accueil avec un formulaire de contact' }");
        ASSERT_TRUE(banner);
        ASSERT_TRUE(window.waitForFrames());
        QQuickItem* stop = QmlTestWindow::findItem(banner, "stopWatchedMission");
        ASSERT_TRUE(stop);
        // The left edge of the button in the banner's own coordinates, which the ends of both
        // texts are measured against.
        const qreal stopLeft = stop->mapToItem(banner, QPointF(0, 0)).x();
        // The title and the prompt, by what they read.
        const std::function<QQuickItem*(QQuickItem*, const QString&)> reading =
            [&](QQuickItem* under, const QString& wanted) -> QQuickItem* {
            // Depth first, returning the first item whose text is exactly the one wanted. The
            // texts have no object names to be found by.
            for (QQuickItem* child : under->childItems()) {
                if (child->property("text").toString() == wanted) return child;
                if (QQuickItem* found = reading(child, wanted)) return found;
            }
            return nullptr;
        };
        for (const char* name : {"Mission en cours — l'agent travaille seul",
                                 "Refaire la page d'accueil avec un formulaire de contact"}) {
            QQuickItem* text = reading(banner, QString::fromUtf8(name));
            ASSERT_TRUE(text) << name;
            // A short text in a wide item ends where its letters end, and a cut one where the item
            // ends, so the smaller of the two widths is used.
            const qreal drawn = std::min(text->width(), text->implicitWidth());
            EXPECT_LE(text->mapToItem(banner, QPointF(drawn, 0)).x(), stopLeft - 10 + 0.5)
                << name << " at " << width;
            // Ties the cut to the width: at 300 both texts must be shortened and at 900 neither,
            // so a banner that always cut them would fail too.
            EXPECT_EQ(text->property("truncated").toBool(), width == 300)
                << name << " at " << width;
        }
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(QString::fromLocal8Bit(dir)))
            window.grab().save(QString::fromLocal8Bit(dir) + "/watch-banner-" +
                               QString::number(width) + ".png");
    }
}

// Under the pointer, a coloured project's header offers its colour dot, which names itself and
// opens the folder menu under the row.
TEST_F(SidebarViewTest, TheColourDotSaysWhatItDoes) {
    const Project site = *pm.createProject("Site web", "");
    // Written to the store before the controller is made, so the header starts out coloured. A
    // false result means it was saved.
    EXPECT_FALSE(pm.updateProject(site.id, [](Project& p) { p.couleur = QStringLiteral("vert"); }));
    QSettings().setValue("korvuOngletSidebar", "agent");
    SidebarController& c = make();
    ASSERT_TRUE(show());
    QQuickItem* header = QmlTestWindow::findItem(item("projectRow_" + site.id), "projectHeader");
    ASSERT_TRUE(header);
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(header));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("colourDot"); }, 5000));
    QQuickItem* dot = shownItems("colourDot").first();
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(dot));
    QObject* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The tip is no visual child of the dot, so it is looked for among its objects, and by
            // class name because the C++ type is private to Qt. It may be created only when first
            // needed, so the search is repeated at each try.
            for (QObject* child : dot->findChildren<QObject*>())
                if (child->inherits("QQuickToolTip")) tip = child;
            return tip && tip->property("opened").toBool();
        },
        5000));
    EXPECT_EQ(tip->property("text").toString(), "Couleur du dossier");
    screenshot("colour-dot-tip");
    click(dot);
    EXPECT_EQ(c.menuProjetId(), site.id);
}

// A project name holding a right-to-left override stands isolated in the delete question: it
// cannot turn the question's own end around, and its marks of order are left out.
TEST(DeleteProjectQuestion, IsolatesTheProjectsName) {
    QmlTestWindow window(420, 200);
    QQuickItem* holder =
        window.load("import QtQuick\nimport Korvu.Sidebar\nItem { width: 420; height: 200;"
                    " property alias question: confirm; DeleteProjectDialog { id: confirm;"
                    " projectName: \"Projet \\u202Eesrever\" } }");
    ASSERT_TRUE(holder);
    // A dialog is not an item of the scene, so the holder exposes it through an alias property and
    // the test reads it from there.
    QObject* question = holder->property("question").value<QObject*>();
    ASSERT_TRUE(question);
    // The name went in with U+202E, which reverses the text after it. That mark must be gone, and
    // the name must stand between U+2068 and U+2069, which keep its direction from spreading to
    // the closing quote and the question mark.
    EXPECT_EQ(question->property("title").toString(),
              QStringLiteral("Supprimer « \u2068Projet esrever\u2069 » ?"));
    const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
    // The title can be read without opening the dialog, so it is opened only when a picture is
    // wanted.
    if (!dir.isEmpty()) {
        QMetaObject::invokeMethod(question, "open");
        ASSERT_TRUE(window.waitForFrames());
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) +
                                       QStringLiteral("/delete-project-question.png")));
    }
}

struct TopBarCase {
    std::string name;
    // A plain number, as the view's property takes it: 0, 1 and 2 for the cases named chat, split
    // and codeOffline. The test also derives other states from it: missions are active in case 1,
    // and the server is offline in case 2.
    int viewMode;
    bool hasProject;
};

void PrintTo(const TopBarCase& c, std::ostream* os) {
    *os << c.name;
}

class TopBarView : public testing::TestWithParam<TopBarCase> {};

TEST_P(TopBarView, ShowsTheProjectTheModeAndTheServer) {
    QmlTestWindow window(1100, 44);
    QQuickItem* bar = window.load("import Korvu.Sidebar\nTopBar { width: 1100; height: 44 }");
    ASSERT_TRUE(bar);
    bar->setProperty("hasProject", GetParam().hasProject);
    bar->setProperty("projectName", "Site web");
    bar->setProperty("branch", "feature/formulaire-de-contact");
    bar->setProperty("viewMode", GetParam().viewMode);
    bar->setProperty("missionCount", 2);
    bar->setProperty("missionsActive", GetParam().viewMode == 1);
    bar->setProperty("ollamaOnline", GetParam().viewMode != 2);
    // These signals are declared in QML and have no C++ member to point to, so the spies take them
    // by their text signature. A change of name or argument type would show only at run time.
    QSignalSpy chosen(bar, SIGNAL(viewModeChosen(int)));
    QSignalSpy relaunch(bar, SIGNAL(relaunchOllama()));
    QSignalSpy settings(bar, SIGNAL(openSettings()));
    QTest::qWait(300);
    QQuickItem* modeSwitch = QmlTestWindow::findItem(bar, "viewModeSwitch");
    QQuickItem* badge = QmlTestWindow::findItem(bar, "ollamaBadge");
    EXPECT_EQ(QmlTestWindow::findItem(bar, "projectChip")->isVisible(), GetParam().hasProject);
    EXPECT_EQ(QmlTestWindow::findItem(bar, "branchChip")->isVisible(), GetParam().hasProject);
    EXPECT_EQ(QmlTestWindow::findItem(bar, "brandLabel")->isVisible(), !GetParam().hasProject);
    // Without a project the switch is dimmed to 0.4 and stays in the bar. The click below shows
    // that it is disabled too, as no mode is chosen then.
    EXPECT_DOUBLE_EQ(modeSwitch->opacity(), GetParam().hasProject ? 1 : 0.4);
    EXPECT_EQ(badge->property("label").toString(), GetParam().viewMode != 2 ? "Local" : "Relancer");

    QTest::mouseClick(window.window(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(QmlTestWindow::findItem(modeSwitch, "segment2")));
    EXPECT_EQ(chosen.count(), GetParam().hasProject ? 1 : 0);
    QTest::mouseClick(window.window(), Qt::LeftButton, {},
                      QmlTestWindow::centreOf(QmlTestWindow::findItem(bar, "settingsButton")));
    // The settings button also answers only with a project, while the badge depends on the server
    // alone: it relaunches when offline and ignores the click otherwise.
    EXPECT_EQ(settings.count(), GetParam().hasProject ? 1 : 0);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(badge));
    EXPECT_EQ(relaunch.count(), GetParam().viewMode == 2 ? 1 : 0);

    const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        window.grab().save(QString::fromLocal8Bit(dir) + "/topbar-" +
                           QString::fromStdString(GetParam().name) + ".png");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TopBarView,
                         testing::Values(TopBarCase{"chat", 0, true}, TopBarCase{"split", 1, true},
                                         TopBarCase{"codeOffline", 2, true},
                                         TopBarCase{"noProject", 0, false}),
                         [](const testing::TestParamInfo<TopBarCase>& info) {
                             return info.param.name;
                         });

TEST(OllamaBadgeView, LaunchingWinsOverOnlineAndOnlyOfflineTakesAClick) {
    QmlTestWindow window(200, 40);
    QQuickItem* badge = window.load("import Korvu.Sidebar\nOllamaBadge {}");
    ASSERT_TRUE(badge);
    badge->setProperty("online", true);
    // Both states at once: the label follows the launch, while the tip still goes by the server
    // being online.
    badge->setProperty("launching", true);
    EXPECT_EQ(badge->property("label").toString(), "Lancement…");
    EXPECT_EQ(badge->property("tip").toString(), "Le moteur local repond");
    QSignalSpy relaunch(badge, SIGNAL(relaunch()));
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(badge));
    EXPECT_EQ(relaunch.count(), 0);
    badge->setProperty("online", false);
    badge->setProperty("launching", false);
    EXPECT_EQ(badge->property("tip").toString(),
              "Le moteur local ne repond pas. Clique pour le relancer.");
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(badge));
    EXPECT_EQ(relaunch.count(), 1);
}

// A slow endless motion of the sidebar: the view, its moving item, and the scale and opacity
// at either end of one way of the motion.
struct AmbientMotion {
    const char* name;
    // The object name of the item that moves inside the loaded view. With a name that has no
    // characters, the test takes the view itself as the moving item.
    const char* source;
    const char* item;
    // The starting and ending values go together. The halo grows from 0.9 to 1.35 while it fades
    // from 0.8 to 0; the dot grows from 0.75 to 1 while it gains opacity from 0.3 to 1.
    qreal scaleFrom, scaleTo, opacityFrom, opacityTo;
};

void PrintTo(const AmbientMotion& motion, std::ostream* out) {
    *out << motion.name;
}

class AmbientMotionView : public testing::TestWithParam<AmbientMotion> {};

// Both ends move together along one curve, and frames come a step apart, not at the display's
// rate: a window that shows nothing else draws a few frames a second.
TEST_P(AmbientMotionView, MovesAlongItsCurveAtAFewStepsASecond) {
    const AmbientMotion& motion = GetParam();
    QmlTestWindow window(200, 40);
    QQuickItem* view = window.load(motion.source);
    ASSERT_TRUE(view);
    QQuickItem* moving = motion.item[0] ? QmlTestWindow::findItem(view, motion.item) : view;
    ASSERT_TRUE(moving);

    struct Frame {
        // The time of the frame since the clock started, and how far along the motion was, from 0
        // at the starting values to 1 at the others.
        qint64 ns;
        qreal along;
    };
    std::vector<Frame> frames;
    QElapsedTimer clock;
    clock.start();
    // Passing the view as context ends the connection with the view and runs the handler in the
    // view's thread, where reading its properties is allowed.
    QObject::connect(window.window(), &QQuickWindow::frameSwapped, view, [&] {
        const qreal grown =
            (moving->scale() - motion.scaleFrom) / (motion.scaleTo - motion.scaleFrom);
        const qreal faded =
            (moving->opacity() - motion.opacityFrom) / (motion.opacityTo - motion.opacityFrom);
        // Both properties are brought to the same 0 to 1 scale, which must agree. For the halo, a
        // scale of 1.125 is (1.125 - 0.9) / 0.45 = 0.5, and an opacity of 0.4 is (0.4 - 0.8) /
        // -0.8 = 0.5. The division needs the two ends of each range to differ.
        EXPECT_NEAR(grown, faded, 1e-6);
        EXPECT_GE(grown, -1e-9);
        EXPECT_LE(grown, 1 + 1e-9);
        frames.push_back({clock.nsecsElapsed(), grown});
    });
    constexpr size_t wanted = 12;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= wanted; }, 60000));
    // A loaded machine only draws later, never sooner.
    const qint64 span = frames[wanted - 1].ns - frames[1].ns;
    // From the second frame to the twelfth there are ten intervals, and the very first frame is
    // left out. An average of 40 ms or more means at most 25 frames a second; at 60 a second it
    // would be about 17 ms and fail.
    EXPECT_GE(span / qint64(wanted - 2), 40'000'000)
        << wanted - 2 << " frames in " << span / 1000000 << " ms";
    const auto [least, most] =
        std::minmax_element(frames.begin(), frames.end(),
                            [](const Frame& a, const Frame& b) { return a.along < b.along; });
    // The checks in the handler would also hold for an item that never moved, so two frames must
    // differ.
    EXPECT_LT(least->along, most->along) << "it stood still";
}

INSTANTIATE_TEST_SUITE_P(
    Sidebar, AmbientMotionView,
    testing::Values(AmbientMotion{"OnlineHalo",
                                  "import Korvu.Sidebar\nOllamaBadge { online: true }",
                                  "onlineHalo", 0.9, 1.35, 0.8, 0},
                    AmbientMotion{"BreathingDot", "import Korvu.Sidebar\nAgentPulseDot {}", "",
                                  0.75, 1, 0.3, 1}),
    [](const testing::TestParamInfo<AmbientMotion>& info) { return std::string(info.param.name); });

// Near the end of its cycle the halo is too faint to see: it is drawn gone there, and no frame
// shows it between faint and gone.
TEST(OllamaBadgeView, NoFrameDrawsTheHaloTooFaintToSee) {
    QmlTestWindow window(200, 40);
    QQuickItem* badge = window.load("import Korvu.Sidebar\nOllamaBadge { online: true }");
    ASSERT_TRUE(badge);
    QQuickItem* halo = QmlTestWindow::findItem(badge, "onlineHalo");
    ASSERT_TRUE(halo);
    // The opacity read after each frame that reached the screen. Values that were set and changed
    // again between two frames do not matter, as nobody saw them.
    QList<qreal> drawn;
    QObject::connect(window.window(), &QQuickWindow::frameSwapped, badge,
                     [&] { drawn.append(halo->opacity()); });
    // Two cycles at least.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.size() >= 30; }, 60000));
    int gone = 0;
    // A frame may show the halo gone, at exactly 0, or strong enough: 0.08 gives 0.35 x 0.08 =
    // 0.028 and passes, 0.05 gives 0.0175 and fails. The least opacity allowed is thus about
    // 0.071.
    for (const qreal opacity : drawn) {
        // Its colour at 35 %, at this opacity: under 3 % is not seen on the dark bar.
        if (opacity == 0)
            ++gone;
        else
            EXPECT_GE(0.35 * opacity, 0.025) << "a frame for a halo too faint to see";
    }
    EXPECT_GE(gone, 1) << "it fades out";
}

TEST(OllamaBadgeView, TheHaloShowsOnlyOnline) {
    QmlTestWindow window(200, 40);
    QQuickItem* badge = window.load("import Korvu.Sidebar\nOllamaBadge { online: true }");
    ASSERT_TRUE(badge);
    QQuickItem* halo = QmlTestWindow::findItem(badge, "onlineHalo");
    ASSERT_TRUE(halo);
    EXPECT_TRUE(halo->isVisible());
    // Launching hides the halo even though the server is still marked online, in line with the
    // label, where launching also comes first. The property is read at once because it follows
    // from a binding and not from an animation.
    badge->setProperty("launching", true);
    EXPECT_FALSE(halo->isVisible());
    badge->setProperty("launching", false);
    badge->setProperty("online", false);
    EXPECT_FALSE(halo->isVisible());
}

// The desktop's settings portal as the views see it: one setting per name space and key, told
// to whoever listens when it changes.
class SettingsPortalStub : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // A connection of its own, as the portal's process has.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal");
    // Keyed by the name space, a slash and the key, the same text in change() and in Read(), so
    // the two have to be altered together.
    QHash<QString, QVariant> values;

    // Closes the connection by the name it was opened under; the two names must match.
    ~SettingsPortalStub() override { QDBusConnection::disconnectFromBus("portal"); }

    // Stores the value before it sends the signal, so that a listener that answers by calling Read
    // gets the new value.
    void change(const QString& nameSpace, const QString& key, const QVariant& value) {
        values.insert(nameSpace + '/' + key, value);
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        // The value travels as a D-Bus variant, which is the type the signal's third argument has.
        // Sent bare, it would give the message another signature, and listeners matching on the
        // portal's would not take it.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }

public slots:
    // As older portals answer: the value wrapped in a second variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        // A setting that was never stored gives an invalid value inside the wrappings, so a test
        // must not expect a meaningful answer for a key it has not set with change().
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(nameSpace + '/' + key))));
    }
};

struct DesktopSetting {
    const char* name;
    const char* nameSpace;
    const char* key;
    // The value that asks for less motion, then the one that allows it again. For the boolean
    // setting they are false and true; for the duration factor 0.0 and 0.5, so a shortened
    // animation still counts as motion wanted.
    QVariant less, more;
};

void PrintTo(const DesktopSetting& setting, std::ostream* os) {
    *os << setting.name;
}

class DesktopMotionSetting : public testing::TestWithParam<DesktopSetting> {};

// Less motion asked for on the desktop stills the breathing dot and the local server's halo,
// and a window showing only them draws nothing more; asked back, they move again.
TEST_P(DesktopMotionSetting, StillsTheAmbientMotions) {
    const DesktopSetting& the = GetParam();
    SettingsPortalStub portal;
    QDBusConnection& bus = portal.bus;
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
    // Declared after the stub and before the window, so it runs after the window is gone and while
    // the stub still exists: the name is given up with its object alive.
    const auto cleanup = qScopeGuard([&] {
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
    });
    QmlTestWindow window(200, 40);
    QQuickItem* row = window.load("import QtQuick\nimport Korvu.Sidebar\nRow { spacing: 20\n"
                                  "AgentPulseDot { objectName: 'dot' }\n"
                                  "OllamaBadge { objectName: 'badge'; online: true } }");
    ASSERT_TRUE(row);
    QQuickItem* dot = QmlTestWindow::findItem(row, "dot");
    QQuickItem* halo = QmlTestWindow::findItem(row, "onlineHalo");
    ASSERT_TRUE(dot && halo);

    portal.change(the.nameSpace, the.key, the.less);
    // The change goes over the bus and comes back through the event loop, so the test waits for
    // the property before it looks at the items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot->property("reduceMotion").toBool(); }, 10000));
    // At rest the dot stands at full size and opacity, so it can still be seen, and the halo stays
    // visible at its smallest size, 0.9.
    EXPECT_EQ(dot->opacity(), 1);
    EXPECT_EQ(dot->scale(), 1);
    EXPECT_TRUE(halo->isVisible());
    EXPECT_DOUBLE_EQ(halo->scale(), 0.9);
    ASSERT_TRUE(window.waitForFrames());
    // Counting begins after the frames for the change itself have been drawn. In 0.6 s a motion of
    // several steps a second would have brought some frames, so a count of 0 shows that the
    // animations stopped and are not merely invisible.
    QSignalSpy drawn(window.window(), &QQuickWindow::frameSwapped);
    QTest::qWait(600);
    EXPECT_EQ(drawn.count(), 0) << "a still window draws nothing";

    portal.change(the.nameSpace, the.key, the.more);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dot->property("reduceMotion").toBool(); }, 10000));
    // Both must be seen away from their resting values, which shows that each motion started again
    // and not just one of them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dot->opacity() < 1 && halo->scale() > 0.9; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopMotionSetting,
    testing::Values(DesktopSetting{"GnomeAnimations", "org.gnome.desktop.interface",
                                   "enable-animations", false, true},
                    DesktopSetting{"KdeAnimationSpeed", "org.kde.kdeglobals.KDE",
                                   "AnimationDurationFactor", 0.0, 0.5}),
    [](const testing::TestParamInfo<DesktopSetting>& info) {
        return std::string(info.param.name);
    });

// Another window, shown in front of `window` and holding the keys; null when it does not.
std::unique_ptr<QmlTestWindow> inFrontOf(QmlTestWindow& window) {
    // The caller must keep the returned window for as long as the first one should stay behind,
    // since it closes with its pointer. Null stands for a failed load or for a first window that
    // stayed active.
    auto other = std::make_unique<QmlTestWindow>(200, 40);
    if (!other->load("import QtQuick\nItem {}")) return nullptr;
    other->window()->requestActivate();
    if (!QTest::qWaitFor([&] { return !window.window()->isActive(); }, 5000)) return nullptr;
    return other;
}

bool bringToFront(QmlTestWindow& window) {
    // Activation is only a request to the platform, so its effect is awaited. False after five
    // seconds means that the window did not come to the front.
    window.window()->requestActivate();
    return QTest::qWaitFor([&] { return window.window()->isActive(); }, 5000);
}

// The frames the window draws in a second, once what was under way is drawn.
int framesInASecond(QmlTestWindow& window) {
    // The failure is recorded here because the callers compare with an upper bound: the -1
    // returned would pass "at most 1" unnoticed.
    if (!window.waitForFrames()) {
        ADD_FAILURE() << "the window draws no frame";
        return -1;
    }
    QSignalSpy drawn(window.window(), &QQuickWindow::frameSwapped);
    QTest::qWait(1000);
    return int(drawn.count());
}

// Behind another window the halo rests on its small ring and the window draws nothing; in
// front again, it moves.
TEST(OllamaBadgeView, BehindAnotherWindowTheHaloRests) {
    QmlTestWindow window(200, 40);
    QQuickItem* badge = window.load("import Korvu.Sidebar\nOllamaBadge { online: true }");
    ASSERT_TRUE(badge);
    QQuickItem* halo = QmlTestWindow::findItem(badge, "onlineHalo");
    ASSERT_TRUE(halo);
    // Waits until the halo has visibly left its smallest size, so that finding it back at 0.9
    // later means it came to rest and not that it never began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return halo->scale() > 0.9; }, 5000));

    const auto other = inFrontOf(window);
    ASSERT_TRUE(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return halo->scale() == 0.9; }, 5000));
    // Ten while it moved; the change of window may still bring one.
    EXPECT_LE(framesInASecond(window), 1);

    ASSERT_TRUE(bringToFront(window));
    // Coming to the front is enough: nothing about the badge's own properties was changed in
    // between, so the motion depends on the window alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return halo->scale() > 0.9; }, 5000));
}

// The spinner of a server being started turns while the window is in front; behind another
// window it rests and the window draws nothing.
TEST(OllamaBadgeView, BehindAnotherWindowTheLaunchSpinnerRests) {
    QmlTestWindow window(200, 40);
    QQuickItem* badge = window.load("import Korvu.Sidebar\nOllamaBadge { launching: true }");
    ASSERT_TRUE(badge);
    QQuickItem* spinner = QmlTestWindow::findItem(badge, "launchingSpinner");
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(bringToFront(window));
    EXPECT_TRUE(spinner->property("running").toBool());
    {
        // The spy lives in this block only, since the frames drawn after the change of window are
        // counted by a spy of their own.
        QSignalSpy drawn(window.window(), &QQuickWindow::frameSwapped);
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawn.count() >= 3; }, 5000)) << "it turns";
    }

    const auto other = inFrontOf(window);
    ASSERT_TRUE(other);
    EXPECT_FALSE(spinner->property("running").toBool());
    // It fades out, then rests.
    QQuickItem* indicator = spinner->childItems().value(0);
    ASSERT_TRUE(indicator);
    auto* ring = indicator->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(ring);
    // Turning off "running" takes effect at once, but the ring fades first and draws frames while
    // it does. Counting before it has reached 0 would find those frames.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->opacity() == 0; }, 5000));
    // Dozens while it turned; the change of window may still bring one.
    EXPECT_LE(framesInASecond(window), 1);

    ASSERT_TRUE(bringToFront(window));
    EXPECT_TRUE(spinner->property("running").toBool());
}

TEST(AgentPulseDotView, WithLessMotionItStandsStillAtFullOpacityAndSize) {
    QmlTestWindow window(200, 40);
    // Sets the property directly, with no portal on the bus, so this checks the dot's own answer
    // to it apart from where the wish for less motion comes from.
    QQuickItem* dot = window.load("import Korvu.Sidebar\nAgentPulseDot { reduceMotion: true }");
    ASSERT_TRUE(dot);
    ASSERT_TRUE(window.waitForFrames());
    EXPECT_EQ(dot->opacity(), 1);
    EXPECT_EQ(dot->scale(), 1);
}

} // namespace

#include "SidebarTest.moc"
