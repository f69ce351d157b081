#include "ui/main/AppView.h"

#include "store/ChatMessage.h"
#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The window's engine as the root view sees it: records what it is asked. (The conversation
// engine itself is not part of this program yet.)
class RecordingEngine : public ChatEngine {
public:
    void stop() override { calls.append("stop"); }
    void loadConversation(const Conversation& conversation,
                          const std::optional<Project>& project) override {
        calls.append("load " + conversation.id + " " + (project ? project->id : "-"));
    }
    void startNewChat(const std::optional<Project>& project,
                      const std::optional<QString>& conversationId) override {
        calls.append("new " + (project ? project->id : "-") + " " + conversationId.value_or("-"));
    }
    void send(const QString& text, const Project& project, const QString& conversationId,
              const QString& mode) override {
        calls.append("send " + text + " " + project.id + " " + conversationId + " " + mode);
    }
    [[nodiscard]] bool isStreaming() const override { return streaming; }
    void bind(const Project& project, const QString& conversationId) override {
        calls.append("bind " + project.id + " " + conversationId);
    }

    QStringList calls;
    bool streaming = false;
};

// A clock the test moves by hand: a tick falls due each time a whole interval has passed.
class ManualClock : public TickSource {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        ++starts;
        m_interval = interval;
        m_tick = std::move(tick);
        m_sinceTick = std::chrono::milliseconds(0);
    }
    void stop() override { m_tick = nullptr; }
    [[nodiscard]] bool isActive() const override { return bool(m_tick); }

    void advance(std::chrono::milliseconds by) {
        m_sinceTick += by;
        while (m_tick && m_sinceTick >= m_interval) {
            m_sinceTick -= m_interval;
            m_tick();
        }
    }

    std::chrono::milliseconds interval() const { return m_interval; }
    int starts = 0;

private:
    std::chrono::milliseconds m_interval{0};
    std::chrono::milliseconds m_sinceTick{0};
    std::function<void()> m_tick;
};

class AppViewTest : public testing::Test {
protected:
    // Each test lays out its own projects: the store's default one is taken away.
    void SetUp() override {
        const QList<Project> existing = pm.projects();
        for (const Project& project : existing)
            pm.deleteProject(project);
        ASSERT_TRUE(pm.projects().isEmpty());
    }

    AppView& make(bool online = true) {
        auto engineOwned = std::make_unique<RecordingEngine>();
        engine = engineOwned.get();
        auto clockOwned = std::make_unique<ManualClock>();
        clock = clockOwned.get();
        AppView::Services services;
        services.checkStatus = [this, online]() -> QCoro::Task<bool> {
            ++checks;
            // The answer comes later, as the server's does.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            ++answers;
            co_return online;
        };
        services.relaunchOllama = [this] { ++relaunches; };
        services.refreshOllama = [this] { ++refreshes; };
        services.pumpMissions = [this] { ++pumps; };
        view =
            std::make_unique<AppView>(pm, std::move(engineOwned), services, std::move(clockOwned));
        return *view;
    }

    Project addProject(const QString& name) { return pm.createProject(name, ""); }

    Conversation addConversation(const QString& projectId, bool withMessages) {
        Conversation conversation = pm.createConversation(projectId);
        if (withMessages) {
            conversation.messages.append(ChatMessage{.role = "user", .content = "Bonjour"});
            pm.saveConversation(conversation);
        }
        return conversation;
    }

    ProjectManager& pm = ProjectManager::shared();
    std::unique_ptr<AppView> view;
    RecordingEngine* engine = nullptr;
    ManualClock* clock = nullptr;
    int checks = 0, answers = 0, relaunches = 0, refreshes = 0, pumps = 0;
};

struct StartCase {
    std::string name;
    QStringList projects;
    std::optional<QString> selected; // by name
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewStart : public AppViewTest, public testing::WithParamInterface<StartCase> {};

TEST_P(AppViewStart, SelectsAndExpandsTheStartProject) {
    QHash<QString, QString> ids;
    for (const QString& name : GetParam().projects)
        ids[name] = addProject(name).id;
    AppView& root = make();
    root.bootstrap();
    if (!GetParam().selected) {
        EXPECT_TRUE(root.selectedProjectId().isEmpty());
        EXPECT_TRUE(root.expandedProjects().isEmpty());
        EXPECT_TRUE(engine->calls.isEmpty());
        return;
    }
    const QString expected = ids.value(*GetParam().selected);
    EXPECT_EQ(root.selectedProjectId(), expected);
    EXPECT_EQ(root.expandedProjects(), QStringList{expected});
    // The selection opens the project: an empty chat, as it has no conversation.
    EXPECT_EQ(engine->calls, QStringList({"stop", "new " + expected + " -"}));
    EXPECT_EQ(QSettings().value("lastProject").toString(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, AppViewStart,
    testing::Values(
        StartCase{"DiscussionsWhateverItsCase", {"Notes", "discussions", "Zeta"}, "discussions"},
        StartCase{"OnlyDiscussions", {"Discussions"}, "Discussions"},
        StartCase{"NoProject", {}, std::nullopt}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(AppViewTest, WithoutDiscussionsTheStoresFirstProjectIsSelected) {
    addProject("Zeta");
    addProject("Notes");
    AppView& root = make();
    root.bootstrap();
    ASSERT_FALSE(pm.projects().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), pm.projects().first().id);
    EXPECT_EQ(root.mode(), "agent");
}

TEST_F(AppViewTest, DiscussionsSwitchesToChatModeAndOtherProjectsBackToAgent) {
    const QString discussions = addProject("Discussions").id;
    const QString site = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.mode(), "chat");
    root.setMode("shell");
    root.setSelectedProjectId(site);
    EXPECT_EQ(root.mode(), "agent");
    root.setSelectedProjectId(discussions);
    EXPECT_EQ(root.mode(), "chat");
    root.setSelectedProjectId({});
    EXPECT_EQ(root.mode(), "agent");
    EXPECT_FALSE(QSettings().contains("lastProject"));
}

TEST_F(AppViewTest, ASecondBootstrapKeepsTheSelectionAndReplacesTheTimer) {
    const QString id = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    engine->calls.clear();
    root.bootstrap();
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_TRUE(engine->calls.isEmpty());
    EXPECT_EQ(clock->starts, 2);
    clock->advance(std::chrono::seconds(20));
    EXPECT_EQ(pumps, 1) << "one tick, not two";
}

TEST_F(AppViewTest, PeriodicWorkRunsEveryTwentySecondsUntilTheWindowGoes) {
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(clock->interval(), std::chrono::seconds(20));
    const int refreshedAtStart = refreshes;
    EXPECT_EQ(refreshedAtStart, 1);

    clock->advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(pumps, 0) << "missions wait for the first tick";
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(refreshes, refreshedAtStart + 1);
    clock->advance(std::chrono::seconds(40));
    EXPECT_EQ(pumps, 3);

    root.disappear();
    EXPECT_FALSE(clock->isActive());
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(pumps, 3);
}

TEST_F(AppViewTest, AnOfflineServerIsRelaunchedAnOnlineOneIsNot) {
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        checks = answers = relaunches = 0;
        AppView& root = make(online);
        root.bootstrap();
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(relaunches, 0) << "the check's answer comes later";
        // The root view acts on the answer as soon as it comes, in the same turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 10000));
        EXPECT_EQ(relaunches, online ? 0 : 1);
    }
}

TEST_F(AppViewTest, AProjectOpensItsNewestConversationThatHasMessages) {
    const QString id = addProject("Site").id;
    const Conversation older = addConversation(id, true);
    const Conversation newest = addConversation(id, false);
    ASSERT_NE(older.id, newest.id);
    ASSERT_EQ(pm.conversations().value(id).first().id, newest.id) << "newest first";
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.selectedConversationId(), older.id);
    EXPECT_EQ(engine->calls.last(), "load " + older.id + " " + id);
    EXPECT_EQ(QSettings().value("lastConversation").toString(), older.id);
}

TEST_F(AppViewTest, AProjectWithoutMessagesShowsAnEmptyChatAndTheFirstSendCreatesOne) {
    const QString id = addProject("Site").id;
    addConversation(id, false);
    AppView& root = make();
    root.bootstrap();
    EXPECT_TRUE(root.selectedConversationId().isEmpty());
    EXPECT_EQ(engine->calls.last(), "new " + id + " -");

    const std::optional<QString> created = root.ensureConversation();
    ASSERT_TRUE(created);
    EXPECT_EQ(root.selectedConversationId(), *created);
    EXPECT_EQ(engine->calls.last(), "bind " + id + " " + *created);
    EXPECT_EQ(root.ensureConversation(), created) << "kept once selected";
}

TEST_F(AppViewTest, WithoutProjectNothingIsSentOrCreated) {
    AppView& root = make();
    root.bootstrap();
    EXPECT_FALSE(root.ensureConversation());
    root.askAgent("Corrige le bug");
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(AppViewTest, ADeletedProjectBehavesAsNoProject) {
    const Project site = addProject("Site");
    AppView& root = make();
    root.bootstrap();
    pm.deleteProject(site);
    EXPECT_FALSE(root.hasProject());
    EXPECT_FALSE(root.ensureConversation());
}

struct AskCase {
    std::string name;
    bool streaming;
    QString mode;
    AppView::ViewMode viewMode;
    bool sent;
    AppView::ViewMode viewModeAfter;
};

void PrintTo(const AskCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewAsk : public AppViewTest, public testing::WithParamInterface<AskCase> {};

TEST_P(AppViewAsk, SendsInTheComposersModeUnlessATurnRuns) {
    const QString id = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    root.setMode(GetParam().mode);
    root.setViewMode(GetParam().viewMode);
    root.setSelectedMissionId("mission");
    engine->streaming = GetParam().streaming;
    engine->calls.clear();

    root.askAgent("Ajoute un test");
    const QString conversation = root.selectedConversationId();
    ASSERT_FALSE(conversation.isEmpty());
    EXPECT_EQ(engine->calls.contains("send Ajoute un test " + id + " " + conversation + " " +
                                     GetParam().mode),
              GetParam().sent);
    EXPECT_EQ(root.viewMode(), GetParam().viewModeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, AppViewAsk,
    testing::Values(AskCase{"Idle", false, "agent", AppView::ViewMode::chat, true,
                            AppView::ViewMode::chat},
                    AskCase{"StreamingAgentWaits", true, "agent", AppView::ViewMode::chat, false,
                            AppView::ViewMode::chat},
                    AskCase{"StreamingChatInterrupts", true, "chat", AppView::ViewMode::chat, true,
                            AppView::ViewMode::chat},
                    AskCase{"CodeViewTurnsSplit", false, "agent", AppView::ViewMode::code, true,
                            AppView::ViewMode::split},
                    AskCase{"TerminalModeToo", false, "shell", AppView::ViewMode::split, true,
                            AppView::ViewMode::split}),
    [](const testing::TestParamInfo<AskCase>& info) { return info.param.name; });

TEST_F(AppViewTest, ChoosingAConversationLoadsItAndEndsTheWatchedMission) {
    const QString id = addProject("Site").id;
    const Conversation chosen = addConversation(id, true);
    AppView& root = make();
    root.setSelectedMissionId("mission");
    root.selectConversation(chosen);
    EXPECT_TRUE(root.property("selectedMissionId").toString().isEmpty());
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_EQ(root.selectedConversationId(), chosen.id);
    EXPECT_EQ(engine->calls.last(), "load " + chosen.id + " " + id);
}

TEST_F(AppViewTest, StartingAConversationReusesTheProjectsEmptyOne) {
    const QString id = addProject("Site").id;
    addConversation(id, true);
    const Conversation empty = addConversation(id, false);
    AppView& root = make();
    root.startConversation(id);
    EXPECT_EQ(root.selectedProjectId(), id);
    EXPECT_EQ(root.selectedConversationId(), empty.id);
    EXPECT_TRUE(root.expandedProjects().contains(id));
    EXPECT_EQ(engine->calls.last(), "new " + id + " " + empty.id);
}

TEST_F(AppViewTest, ASessionThatExpiresShowsTheSignInGate) {
    AppView& root = make();
    root.appear();
    EXPECT_TRUE(root.property("porteVisible").toBool()) << "no token stored";
    root.setProperty("porteVisible", false);
    NotificationCenter::shared().post(NotificationName::sessionExpiree);
    EXPECT_TRUE(root.property("porteVisible").toBool());
}

} // namespace

namespace {

struct NotificationCase {
    std::string name;
    QString notification;
    QVariant object;
    const char* property;
    QVariant before;
    QVariant after;
};

void PrintTo(const NotificationCase& c, std::ostream* os) {
    *os << c.name;
}

class AppViewNotification : public AppViewTest,
                            public testing::WithParamInterface<NotificationCase> {};

TEST_P(AppViewNotification, ChangesTheWindowsState) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    EXPECT_EQ(root.property(GetParam().property), GetParam().before);
    NotificationCenter::shared().post(GetParam().notification, GetParam().object);
    EXPECT_EQ(root.property(GetParam().property), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AppViewNotification,
    testing::Values(
        NotificationCase{
            "NewProjectOpensItsSheet", "korvu.newProject", {}, "showNewProjectSheet", false, true},
        NotificationCase{"ToggleSidebar", "korvu.toggleSidebar", {}, "sidebarVisible", true, false},
        NotificationCase{
            "ToggleWorkspace", "korvu.toggleWorkspace", {}, "showWorkspace", true, false},
        NotificationCase{"OuvrirCourriel", "korvu.ouvrirCourriel", {}, "showCourriel", false, true},
        NotificationCase{"CguRequise", "korvu.cguRequise", {}, "porteCguVisible", false, true},
        NotificationCase{
            "OpenExistingFolder", "korvu.openExistingFolder", {}, "showFolderOpen", false, true},
        NotificationCase{"OpenProjectSettings",
                         "korvu.openProjectSettings",
                         {},
                         "settingsProjectId",
                         QString(),
                         "Site"},
        NotificationCase{"AnotherNameChangesNothing",
                         "korvu.courrielReinitialisee",
                         {},
                         "sidebarVisible",
                         true,
                         true}),
    [](const testing::TestParamInfo<NotificationCase>& info) { return info.param.name; });

TEST_F(AppViewTest, TwoToggleSidebarsRestoreIt) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::toggleSidebar);
    NotificationCenter::shared().post(NotificationName::toggleSidebar);
    EXPECT_TRUE(root.property("sidebarVisible").toBool());
}

TEST_F(AppViewTest, OuvrirCourrielSetsItDoesNotToggle) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    NotificationCenter::shared().post(NotificationName::ouvrirCourriel);
    EXPECT_TRUE(root.property("showCourriel").toBool());
}

TEST_F(AppViewTest, ProjectSettingsNeedAProjectThatStillExists) {
    const Project site = addProject("Site");
    AppView& root = make();
    root.bootstrap();
    pm.deleteProject(site);
    NotificationCenter::shared().post(NotificationName::openProjectSettings);
    EXPECT_TRUE(root.property("settingsProjectId").toString().isEmpty());
}

TEST_F(AppViewTest, NewChatGoesToDiscussionsElseToTheSelectedProject) {
    const QString site = addProject("Site").id;
    AppView& root = make();
    root.bootstrap();
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_EQ(root.selectedProjectId(), site);
    EXPECT_TRUE(engine->calls.last().startsWith("new " + site + " chat_"));

    const QString discussions = addProject("discussions").id;
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_EQ(root.selectedProjectId(), discussions);
    EXPECT_TRUE(engine->calls.last().startsWith("new " + discussions + " chat_"));
}

TEST_F(AppViewTest, NewChatWithoutAnyProjectDoesNothing) {
    AppView& root = make();
    NotificationCenter::shared().post(NotificationName::newChat);
    EXPECT_TRUE(root.selectedProjectId().isEmpty());
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(AppViewTest, AgentCreatedProjectIsExpandedAndSelectedWhenItExists) {
    addProject("Site");
    AppView& root = make();
    root.bootstrap();
    const QString before = root.selectedProjectId();
    const QString created = addProject("Jeu").id;

    for (const QVariant& stale : {QVariant(QStringLiteral("Disparu")), QVariant(42), QVariant()}) {
        NotificationCenter::shared().post(NotificationName::agentCreatedProject, stale);
        EXPECT_EQ(root.selectedProjectId(), before);
        EXPECT_FALSE(root.expandedProjects().contains(stale.toString()));
    }

    NotificationCenter::shared().post(NotificationName::agentCreatedProject, created);
    EXPECT_EQ(root.selectedProjectId(), created);
    EXPECT_TRUE(root.expandedProjects().contains(created));
    EXPECT_EQ(root.mode(), "agent");
}

} // namespace
