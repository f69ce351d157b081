#include "agent/ToolCatalogue.h"
#include "agent/ToolFrame.h"
#include "agent/ToolPresentation.h"
#include "core/Diff.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "engine/TranscriptModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "store/ProjectManager.h"
#include "support/FileSizeLimit.h"
#include "support/PreviewAddress.h"
#include "support/ProcessMemory.h"
#include "support/Waiting.h"
#include "support/WebEngineReady.h"
#include "ui/KeyGuardClock.h"
#include "ui/QmlTestWindow.h"
#include "ui/controls/SymbolIcon.h"
#include "ui/main/chat/Base64Image.h"
#include "ui/main/chat/ChatController.h"
#include "ui/main/chat/ChatFormat.h"
#include "ui/main/chat/ChatItemsModel.h"
#include "ui/main/chat/PlanProgress.h"
#include "ui/main/chat/QuestionChoice.h"
#include "ui/main/chat/RailPrompts.h"
#include "ui/main/chat/StatusLabels.h"
#include "ui/main/chat/ThreadRail.h"
#include "ui/main/chat/ToolBlockFacts.h"
#include "ui/main/chat/ToolCalls.h"
#include "ui/main/chat/ToolInspector.h"
#include "ui/main/chat/ToolRunFacts.h"
#include "ui/main/chat/TranscriptSlots.h"
#include "ui/main/transcript/LiveText.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ComposerPlugin)

// The chat area's rules without a window: the tool runs' counts and summary, the tool blocks'
// tags, the plan's progress, the status labels, the rail's geometry and current request, the
// question's choice, the foot's slots, the items model's row changes and the inspector's
// re-run.

namespace {

ToolInvocation call(const QString& tool, bool isError = false, const QString& label = "a.js") {
    ToolInvocation invocation;
    invocation.tool = tool;
    invocation.label = label;
    invocation.isError = isError;
    return invocation;
}

ChatMessage message(const QString& role, const QString& content,
                    std::optional<QList<ToolInvocation>> tools = std::nullopt) {
    ChatMessage m;
    m.role = role;
    m.content = content;
    m.tools = std::move(tools);
    return m;
}

ChatMessage toolOnly(const ToolInvocation& invocation) {
    return message("assistant", "", QList<ToolInvocation>{invocation});
}

// ----- Tool runs -----

TEST(ToolRunFactsTest, CountsFailuresAndTheFailuresALaterCallMadeUpFor) {
    struct Case {
        const char* name;
        QList<bool> failed;
        int errors;
        int retries;
        QList<bool> caughtUp;
        const char* tag;
        const char* errorText;
        const char* retryText;
    };
    const Case cases[] = {
        {"EditRetried",
         {false, true, false},
         0,
         1,
         {false, true, false},
         "[ok]",
         "",
         "1 essai raté rattrapé"},
        {"TwoFailuresAtTheEnd", {true, true}, 2, 0, {false, false}, "[erreur]", "2 erreurs", ""},
        {"OneCaughtOneNot",
         {true, false, true},
         1,
         1,
         {true, false, false},
         "[erreur]",
         "1 erreur",
         "1 essai raté rattrapé"},
        {"TwoCaught",
         {true, true, false},
         0,
         2,
         {true, true, false},
         "[ok]",
         "",
         "2 essais ratés rattrapés"},
        {"AllFine", {false, false}, 0, 0, {false, false}, "[ok]", "", ""},
        {"Empty", {}, 0, 0, {}, "[ok]", "", ""},
    };
    for (const Case& c : cases) {
        QList<ToolInvocation> tools;
        for (const bool failed : c.failed)
            tools.append(call("edit", failed));
        const ToolRunFacts facts = ToolRunFacts::of(tools);
        EXPECT_EQ(facts.errors, c.errors) << c.name;
        EXPECT_EQ(facts.retries, c.retries) << c.name;
        EXPECT_EQ(facts.caughtUp, c.caughtUp) << c.name;
        // The run's header shows the tag of its count of failures.
        EXPECT_EQ(ChatFormat::runTag(false, facts.errors), c.tag) << c.name;
        EXPECT_EQ(ChatFormat::runTag(true, facts.errors), "[en cours]")
            << c.name << ": a live run is always en cours";
        EXPECT_EQ(facts.errorText(), c.errorText) << c.name;
        EXPECT_EQ(facts.retryText(), c.retryText) << c.name;
    }
}

TEST(ToolRunFactsTest, SummaryNamesTheFirstFourToolsWithTheirCounts) {
    struct Case {
        const char* name;
        QStringList tools;
        QString summary;
    };
    const QString read = toolFrenchVerb("read");
    const QString edit = toolFrenchVerb("edit");
    const QString execute = toolFrenchVerb("execute");
    const QString write = toolFrenchVerb("write");
    const Case cases[] = {
        {"FourOfFive",
         {"read", "read", "edit", "read", "execute", "write", "execute", "list"},
         read + " ×3 · " + edit + " · " + execute + " ×2 · " + write},
        {"UnknownToolByName", {"zorglub"}, "zorglub"},
        {"Empty", {}, ""},
        {"OnceHasNoCount", {"read", "edit"}, read + " · " + edit},
    };
    for (const Case& c : cases) {
        QList<ToolInvocation> tools;
        for (const QString& name : c.tools)
            tools.append(call(name));
        EXPECT_EQ(ToolRunFacts::summary(tools), c.summary) << c.name;
    }
}

TEST(ToolRunFactsTest, CountsCallsNotMessages) {
    const ChatMessage three =
        message("assistant", "", QList<ToolInvocation>{call("read"), call("read"), call("edit")});
    ChatMessage other = three;
    other.id = QUuid::createUuid();
    EXPECT_EQ(ToolRunFacts::of(ToolRunFacts::toolsOf({three, other})).actions, 6);
    EXPECT_EQ(ToolRunFacts::toolsOf({message("assistant", "x")}).size(), 0);
}

// ----- Tool blocks -----

TEST(ToolBlockFactsTest, TagFollowsRunningFailureAndRecovery) {
    struct Case {
        const char* name;
        bool isError;
        bool running;
        bool recovered;
        const char* tag;
        bool unrecovered;
    };
    const Case cases[] = {
        {"RunningFailed", true, true, false, "[en cours]", true},
        {"Failed", true, false, false, "[erreur]", true},
        {"FailedMadeUpFor", true, false, true, "[essai]", false},
        {"Fine", false, false, false, "[ok]", false},
        {"RunningFine", false, true, false, "[en cours]", false},
    };
    for (const Case& c : cases) {
        const ToolInvocation invocation = call("edit", c.isError);
        EXPECT_EQ(ToolBlockFacts::statusTag(invocation, c.running, c.recovered), c.tag) << c.name;
        EXPECT_EQ(ToolBlockFacts::unrecovered(invocation, c.recovered), c.unrecovered) << c.name;
    }
}

TEST(ToolBlockFactsTest, PreviewLineIsTheFirstLineWithMoreThanBlanks) {
    EXPECT_EQ(ToolBlockFacts::previewLine("\n   \n  mot\nsuite"), "  mot");
    EXPECT_EQ(ToolBlockFacts::previewLine("\n \t\n"), "");
    EXPECT_EQ(ToolBlockFacts::previewLine(""), "");
    EXPECT_EQ(ToolBlockFacts::previewLine("premiere\nseconde"), "premiere");
}

TEST(ToolBlockFactsTest, OnlyASuccessfulWriteEditOrOpenOfAPageOffersIt) {
    struct Case {
        const char* name;
        ToolInvocation invocation;
        std::optional<QString> page;
    };
    const Case cases[] = {
        {"HtmInCapitals", call("write", false, "site/INDEX.HTM"), QString("site/INDEX.HTM")},
        {"EditHtml", call("edit", false, "a.html"), QString("a.html")},
        {"Open", call("open", false, "b.Html"), QString("b.Html")},
        {"Failed", call("write", true, "index.html"), std::nullopt},
        {"Read", call("read", false, "index.html"), std::nullopt},
        {"FurtherExtension", call("write", false, "index.html.bak"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolBlockFacts::viewablePage(c.invocation), c.page) << c.name;
}

TEST(ToolBlockFactsTest, ChangeCountsComeFromTheStoredDiff) {
    const auto counts = [](std::optional<QString> diff) {
        ToolInvocation invocation = call("edit");
        invocation.diff = std::move(diff);
        const ToolBlockFacts::ChangeCounts result = ToolBlockFacts::changeCounts(invocation);
        return std::pair(result.added, result.removed);
    };
    EXPECT_EQ(counts("+a\n+b\n+c\n a"), std::pair(3, 0));
    EXPECT_EQ(counts("-a\n-b\n b"), std::pair(0, 2));
    EXPECT_EQ(counts(" a\n@3 lignes"), std::pair(0, 0));
    EXPECT_EQ(counts(""), std::pair(0, 0));
    EXPECT_EQ(counts(std::nullopt), std::pair(0, 0));
}

// ----- Plan -----

TEST(PlanProgressTest, TabTextGaugeAndStepStates) {
    const QStringList steps{"Lire", "Ecrire", "Verifier", "Lancer"};
    using S = PlanProgress::StepState;
    struct Case {
        const char* name;
        std::optional<int> currentStep;
        QString text;
        double fraction;
        QList<S> states;
    };
    const Case cases[] = {
        {"Absent", std::nullopt, "Plan 1/4 — Lire", 0, {S::inProgress, S::toDo, S::toDo, S::toDo}},
        {"Third", 3, "Plan 3/4 — Verifier", 0.5, {S::done, S::done, S::inProgress, S::toDo}},
        {"Last", 4, "Plan 4/4 — Lancer", 0.75, {S::done, S::done, S::done, S::inProgress}},
        {"Finished", 5, "Plan termine (4/4)", 1, {S::done, S::done, S::done, S::done}},
        {"FarPastTheEnd", 9, "Plan termine (4/4)", 1, {S::done, S::done, S::done, S::done}},
        // A stored plan at step 0 or below reads as its first step, never before it.
        {"Zero", 0, "Plan 1/4 — Lire", 0, {S::inProgress, S::toDo, S::toDo, S::toDo}},
        {"Negative", -3, "Plan 1/4 — Lire", 0, {S::inProgress, S::toDo, S::toDo, S::toDo}},
    };
    for (const Case& c : cases) {
        const PlanProgress progress = PlanProgress::of(steps, c.currentStep);
        EXPECT_EQ(progress.text(), c.text) << c.name;
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction) << c.name;
        QList<S> states;
        for (int i = 0; i < steps.size(); ++i)
            states.append(progress.state(i));
        EXPECT_EQ(states, c.states) << c.name;
    }
}

TEST(PlanProgressTest, ChecklistStatesAgainstTheCurrentStep) {
    const auto states = [](int current) {
        QStringList out;
        for (int i = 0; i < 3; ++i)
            out.append(ChatFormat::checklistState(i, current));
        return out;
    };
    EXPECT_EQ(states(1), QStringList({"current", "pending", "pending"}));
    EXPECT_EQ(states(2), QStringList({"done", "current", "pending"}));
    EXPECT_EQ(states(4), QStringList({"done", "done", "done"}));
    EXPECT_EQ(states(0), QStringList({"pending", "pending", "pending"}));
    EXPECT_EQ(states(-2), QStringList({"pending", "pending", "pending"}));
}

// ----- Status line -----

TEST(StatusLabelsTest, ElapsedTime) {
    const QDateTime start(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    struct Case {
        qint64 msecs;
        const char* label;
    };
    const Case cases[] = {{-5000, "0s"},   {0, "0s"},         {42000, "42s"},
                          {59900, "59s"},  {60000, "1m00"},   {61000, "1m01"},
                          {75000, "1m15"}, {600000, "10m00"}, {3600000, "60m00"}};
    for (const Case& c : cases)
        EXPECT_EQ(StatusLabels::elapsedLabel(start, start.addMSecs(c.msecs)), c.label) << c.msecs;
}

TEST(StatusLabelsTest, VolumeOfStreamedCharacters) {
    const std::pair<qint64, const char*> cases[] = {
        {1, "1 car."},       {999, "999 car."},     {1000, "1.0k car."},
        {1049, "1.0k car."}, {12345, "12.3k car."},
    };
    for (const auto& [chars, label] : cases)
        EXPECT_EQ(StatusLabels::volumeLabel(chars), label) << chars;
}

TEST(StatusLabelsTest, GaugeFillStaysBetweenANubAndTheWholeBar) {
    EXPECT_DOUBLE_EQ(StatusLabels::gaugeFill(0, 56), 2);
    EXPECT_DOUBLE_EQ(StatusLabels::gaugeFill(0.5, 56), 28);
    EXPECT_DOUBLE_EQ(StatusLabels::gaugeFill(1.7, 56), 56);
    EXPECT_DOUBLE_EQ(StatusLabels::gaugeFill(-1, 56), 2);
    EXPECT_DOUBLE_EQ(StatusLabels::gaugeFill(std::nan(""), 56), 2);
}

TEST(StatusLabelsTest, CursorBlinksByHalfSeconds) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(StatusLabels::cursorOn(reference));
    EXPECT_TRUE(StatusLabels::cursorOn(reference.addMSecs(499)));
    EXPECT_FALSE(StatusLabels::cursorOn(reference.addMSecs(500)));
    EXPECT_TRUE(StatusLabels::cursorOn(reference.addMSecs(1000)));
}

TEST(StatusLabelsTest, TheEndOfALongConversationScrolledDownCountsAsTheBottom) {
    // Scrolled fully down, the anchor's top lies 44 + 8 above the area's bottom edge.
    EXPECT_TRUE(StatusLabels::atBottom(700 - 52, 700));
    EXPECT_TRUE(StatusLabels::atBottom(100, 700)) << "a short conversation";
    EXPECT_FALSE(StatusLabels::atBottom(700 + 300, 700)) << "scrolled up";
    EXPECT_FALSE(StatusLabels::atBottom(700 - 20, 700));
}

TEST(ChatFormatTest, AnswerTimeShowsAboveFiveHundredths) {
    EXPECT_EQ(ChatFormat::elapsedText(0.05), "");
    EXPECT_EQ(ChatFormat::elapsedText(0.06), "· 0.1s");
    EXPECT_EQ(ChatFormat::elapsedText(12.34), "· 12.3s");
    EXPECT_EQ(ChatFormat::elapsedText(-1), "");
}

TEST(ChatFormatTest, OutputFormShowsVideOrTheFirstTwentyThousandCharacters) {
    EXPECT_EQ(ChatFormat::outputText(""), "(vide)");
    EXPECT_EQ(ChatFormat::outputText(QString(25000, 'x')).size(), 20000);
    // Characters, not code units: a pair of surrogates counts once and is never cut.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cut = ChatFormat::outputText(emoji.repeated(20001));
    EXPECT_EQ(cut.size(), 40000);
}

TEST(ChatFormatTest, ACutOutputSaysHowMuchItShows) {
    EXPECT_EQ(ChatFormat::outputNote(""), "");
    EXPECT_EQ(ChatFormat::outputNote(QString(20000, 'x')), "");
    EXPECT_EQ(ChatFormat::outputNote(QString(25000, 'x')),
              QStringLiteral("Texte coupé ici : la vue en montre 20\u202F000 caractères sur "
                             "25\u202F000. Copie la sortie pour la lire en entier."));
}

// A one-line file written with its final line break is one added line in the card, and a file
// of CR-ended lines as many lines as it has.
TEST(ChatFormatTest, ANewFilesLinesCountAsTheViewsCountThem) {
    const auto added = [](const QString& text) {
        ToolInvocation call;
        call.diff = ToolFrame::diffText(QString(), text);
        return ToolBlockFacts::changeCounts(call).added;
    };
    EXPECT_EQ(added(QStringLiteral("bonjour\n")), 1);
    EXPECT_EQ(added(QStringLiteral("un\rdeux\rtrois\r")), 3);
    EXPECT_EQ(added(QStringLiteral("un\r\ndeux")), 2);
}

// A request, a note or a tool's output shown by its head: our line under it, and "Copier",
// pressed in the window, puts the whole text on the clipboard.
TEST(ChatFormatTest, ACutTextCopiesWhole) {
    struct Case {
        const char* name;
        QByteArray source;
        QString copyName;
    };
    const QString whole = QStringLiteral("ligne du texte colle\n").repeated(3000);
    const Case cases[] = {
        {"request", "import Korvu.Chat\nMessageView { width: 760; role: \"user\" }",
         "Copier le message"},
        {"note", "import Korvu.Chat\nMessageView { width: 760; role: \"system\" }",
         "Copier le message"},
        {"output", "import Korvu.Chat\nToolDetailBody { width: 760 }", "Copier la sortie"},
    };
    for (const Case& c : cases) {
        QmlTestWindow window(800, 600);
        QQuickItem* view = window.load(c.source);
        ASSERT_TRUE(view) << c.name;
        LiveText body;
        body.setText(whole);
        if (view->property("body").isValid())
            view->setProperty("body", QVariant::fromValue(&body));
        else
            view->setProperty("tool", QVariantMap{{QStringLiteral("output"), whole}});
        ASSERT_TRUE(window.waitForFrames());
        QQuickItem* copy = QmlTestWindow::findVisibleItem(view, QStringLiteral("copyWhole"));
        ASSERT_TRUE(copy) << c.name << ": no \"Copier\" under the cut text";
        EXPECT_EQ(copy->property("name").toString(), c.copyName) << c.name;
        // The foot in sight, then a click on the real window.
        view->setY(std::min(0.0, window.window()->height() - view->height()));
        ASSERT_TRUE(window.waitForFrames());
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(copy));
        EXPECT_TRUE(TestWait::until([&] { return QGuiApplication::clipboard()->text() == whole; }))
            << c.name << ": the clipboard holds " << QGuiApplication::clipboard()->text().size()
            << " characters";
    }
}

TEST(ChatFormatTest, DiffLinesKeepTheirKinds) {
    const QVariantList lines = ChatFormat::diffLines("+nouveau\n-ancien\n meme\n@12 lignes");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].toMap().value("kind"), "added");
    EXPECT_EQ(lines[1].toMap().value("kind"), "removed");
    EXPECT_EQ(lines[1].toMap().value("text"), "ancien");
    EXPECT_EQ(lines[2].toMap().value("kind"), "context");
    EXPECT_EQ(lines[3].toMap().value("kind"), "gap");
    EXPECT_TRUE(ChatFormat::diffLines("\n\n").isEmpty());
}

// ----- Rail -----

TEST(ThreadRailTest, GeometryByNumberOfRequests) {
    struct Case {
        int count;
        bool shown;
        double spacing;
        double cell;
        double thickness;
        double current;
    };
    const Case cases[] = {
        {2, false, 0, 0, 0, 0},      {3, true, 3, 22, 2.5, 3.5},  {20, true, 3, 22, 2.5, 3.5},
        {21, true, 3, 17, 2.5, 3.5}, {34, true, 3, 17, 2.5, 3.5}, {35, true, 1, 13, 1.5, 2.5},
    };
    for (const Case& c : cases) {
        const ThreadRail::Geometry rail = ThreadRail::geometry(c.count);
        EXPECT_EQ(rail.shown, c.shown) << c.count;
        if (!c.shown) continue;
        EXPECT_EQ(rail.spacing, c.spacing) << c.count;
        EXPECT_EQ(rail.cellHeight, c.cell) << c.count;
        EXPECT_EQ(rail.cellWidth, 22) << c.count;
        EXPECT_EQ(rail.tickLength, 8) << c.count;
        EXPECT_EQ(rail.currentTickLength, 12) << c.count;
        EXPECT_EQ(rail.thickness, c.thickness) << c.count;
        EXPECT_EQ(rail.currentThickness, c.current) << c.count;
    }
}

TEST(ThreadRailTest, RequestsAreUserMessagesWithText) {
    const QList<ChatMessage> messages{message("user", "un"), message("user", "  \n"),
                                      message("assistant", "deux"), message("user", "trois")};
    const QList<ChatMessage> prompts = ThreadRail::userPrompts(messages);
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[1].content, "trois");
}

TEST(ThreadRailTest, CurrentRequestFromPositionsThenFallbacks) {
    using P = std::optional<double>;
    const double line = 140;
    // The fourth of six at 100 below the top, the fifth at 300.
    EXPECT_EQ(ThreadRail::currentPrompt({-900, -600, -200, 100, 300, 700}, line, false, 0), 3);
    // Rows not laid out have no position.
    EXPECT_EQ(ThreadRail::currentPrompt({P(), P(), 100.0, P()}, line, false, 0), 2);
    const QList<P> below{200.0, 400.0, 600.0, 800.0, 1000.0};
    EXPECT_EQ(ThreadRail::currentPrompt(below, line, false, 1), 1);
    EXPECT_EQ(ThreadRail::currentPrompt(below, line, false, 0), 0);
    EXPECT_EQ(ThreadRail::currentPrompt(below, line, false, 7), 4);
    EXPECT_EQ(ThreadRail::currentPrompt(below, line, true, 1), 4);
    // After a jump to the second, a third starting within the reading line wins.
    EXPECT_EQ(ThreadRail::currentPrompt({-500, 0, 120, 900}, line, false, 1), 2);
}

TEST(ThreadRailTest, BubbleTextIsOneLineCutAt150Characters) {
    EXPECT_EQ(ThreadRail::bubbleText("  un\ndeux\n"), "un deux");
    const QString long400(400, 'a');
    EXPECT_EQ(ThreadRail::bubbleText(long400), QString(150, 'a') + "…");
    EXPECT_EQ(ThreadRail::bubbleText(QString(150, 'b')), QString(150, 'b'));
    // Counted as characters the reader sees: an accent built of two code points counts once.
    const QString accented = QString("e\u0301").repeated(151);
    EXPECT_EQ(ThreadRail::bubbleText(accented), QString("e\u0301").repeated(150) + "…");
}

// The rail's rows change by the fewest rows: a request sent adds its own tick and no other,
// a retried one goes alone; from the first request that differs, the rows are made again.
TEST(ThreadRailTest, RowsChangeOnlyFromTheFirstRequestThatDiffers) {
    const ChatMessage a = message("user", "un"), b = message("user", "deux"),
                      c = message("user", QString(400, 'c'));
    ChatMessage bRewritten = b;
    bRewritten.content = "deux bis";
    struct Case {
        const char* name;
        QList<ChatMessage> from, to;
        int removed, inserted;
    };
    const Case cases[] = {
        {"a request sent", {a, b}, {a, b, c}, 0, 1},
        {"the last request retried away", {a, b, c}, {a, b}, 1, 0},
        {"a request's text rewritten", {a, b, c}, {a, bRewritten, c}, 2, 2},
        {"another conversation", {a, b}, {c}, 2, 1},
        {"the same requests", {a, b, c}, {a, b, c}, 0, 0},
        {"a first conversation", {}, {a, b, c}, 0, 3},
    };
    for (const Case& test : cases) {
        RailPrompts rows;
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.set(test.from);
        int removed = 0, inserted = 0;
        QObject::connect(
            &rows, &QAbstractItemModel::rowsRemoved,
            [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(
            &rows, &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.set(test.to);
        EXPECT_EQ(removed, test.removed) << test.name;
        EXPECT_EQ(inserted, test.inserted) << test.name;
        EXPECT_EQ(reset.size(), 0) << test.name;
        ASSERT_EQ(rows.rowCount(), test.to.size()) << test.name;
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex at = rows.index(row);
            const ChatMessage& prompt = test.to[row];
            EXPECT_EQ(at.data(RailPrompts::PromptIdRole), prompt.id.toString(QUuid::WithoutBraces))
                << test.name;
            EXPECT_EQ(at.data(RailPrompts::ContentRole), prompt.content) << test.name;
            EXPECT_EQ(at.data(RailPrompts::BubbleRole), ThreadRail::bubbleText(prompt.content))
                << test.name;
        }
    }
}

// The places of the request rows laid out tell the request read; rows not laid out before the
// first one laid out lie above the view; a row forgotten no longer counts.
TEST(ThreadRailTest, PlacesOfTheRowsTellTheRequestRead) {
    QList<ChatMessage> prompts;
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        prompts.append(message("user", QString("demande %1").arg(i)));
        ids.append(prompts.last().id.toString(QUuid::WithoutBraces));
    }
    RailPrompts rows;
    QSignalSpy moved(&rows, &RailPrompts::placesChanged);
    rows.set(prompts.mid(0, 2));
    EXPECT_EQ(rows.current(140, false, 0), -1) << "two requests make no rail";
    rows.set(prompts);
    EXPECT_EQ(moved.size(), 2);
    const double line = 140;
    struct Case {
        const char* name;
        QList<std::pair<int, double>> placed;
        bool atBottom;
        int expected;
    };
    const Case cases[] = {
        {"none laid out, at the bottom", {}, true, 4},
        {"none laid out, jumped to the second", {}, false, 1},
        {"rows below the line, the first laid out lies under it", {{2, 300}, {3, 700}}, false, 1},
        {"a row above the line", {{1, -40}, {2, 100}, {3, 500}}, false, 2},
        {"every row below the line: the one jumped to", {{0, 200}, {1, 400}}, false, 1},
    };
    for (const Case& test : cases) {
        for (const QString& id : ids)
            rows.forget(id);
        for (const auto& [row, top] : test.placed)
            rows.place(ids[row], top);
        EXPECT_EQ(rows.current(line, test.atBottom, 1), test.expected) << test.name;
    }
    // The same place again changes nothing; a row forgotten counts no more.
    moved.clear();
    rows.place(ids[0], 200);
    EXPECT_EQ(moved.size(), 0);
    rows.place(ids[0], -10);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(rows.current(line, false, 1), 0);
    rows.place(ids[1], 100);
    EXPECT_EQ(rows.current(line, false, 3), 1);
    rows.forget(ids[1]);
    rows.forget(ids[1]);
    EXPECT_EQ(moved.size(), 3);
    EXPECT_EQ(rows.current(line, false, 3), 0) << "a forgotten row still counts";
}

// ----- Question -----

TEST(QuestionChoiceTest, RecommendedFirstThenClicksThenAnswerInOptionOrder) {
    const QStringList options{"Rouge", "Vert", "Bleu"};
    EXPECT_EQ(QuestionChoice::initial(1, 3), QList<int>({1}));
    EXPECT_EQ(QuestionChoice::initial(std::nullopt, 3), QList<int>());
    EXPECT_EQ(QuestionChoice::initial(5, 3), QList<int>());

    // Single choice: a click moves the tick; clicking the ticked one keeps it.
    EXPECT_EQ(QuestionChoice::clicked({1}, 0, false), QList<int>({0}));
    EXPECT_EQ(QuestionChoice::clicked({0}, 0, false), QList<int>({0}));
    // Several: ticking 3 then 1 after the recommended 2 answers 1, 2, 3.
    QList<int> ticked = QuestionChoice::clicked({1}, 2, true);
    ticked = QuestionChoice::clicked(ticked, 0, true);
    EXPECT_EQ(QuestionChoice::answer(options, ticked), QStringList({"Rouge", "Vert", "Bleu"}));
    // Unticking the last leaves nothing to send.
    EXPECT_EQ(QuestionChoice::clicked({2}, 2, true), QList<int>());
    EXPECT_TRUE(QuestionChoice::answer(options, {}).isEmpty());
}

// ----- Slots and welcome -----

TEST(TranscriptSlotsTest, StatusSlotFirstCaseThatApplies) {
    using S = TranscriptSlots::Status;
    const ChatMessage answer = message("assistant", "Voici");
    struct Case {
        const char* name;
        bool question;
        bool streaming;
        std::optional<ChatMessage> last;
        bool plan;
        S slot;
    };
    const Case cases[] = {
        {"QuestionBeforeStatus", true, true, answer, false, S::question},
        {"Streaming", false, true, answer, false, S::status},
        {"Done", false, false, answer, false, S::done},
        {"PlanWaits", false, false, answer, true, S::none},
        {"BlankAnswer", false, false, message("assistant", " \n"), false, S::none},
        {"System", false, false, message("system", "Arret"), false, S::none},
        {"User", false, false, message("user", "salut"), false, S::none},
        {"Empty", false, false, std::nullopt, false, S::none},
        // An answer that says a failure is never done under it.
        {"FailureAnswer", false, false,
         message("assistant", ChatViewModel::failureSign + "Le moteur local ne repond pas."), false,
         S::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptSlots::status(c.question, c.streaming, c.last, c.plan), c.slot)
            << c.name;
}

TEST(TranscriptSlotsTest, ActionSlotFirstCaseThatApplies) {
    using A = TranscriptSlots::Action;
    struct Case {
        const char* name;
        bool plan, streaming, escalation, project, resume;
        A slot;
    };
    const Case cases[] = {
        {"PlanIdle", true, false, false, true, false, A::plan},
        {"PlanAndEscalation", true, false, true, true, true, A::plan},
        {"PlanWhileStreamingFallsThrough", true, true, true, true, false, A::escalation},
        {"EscalationWhileStreaming", false, true, true, true, false, A::escalation},
        {"Continue", false, false, false, true, true, A::resume},
        {"ContinueNeedsAProject", false, false, false, false, true, A::none},
        {"Nothing", false, false, false, true, false, A::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptSlots::action(c.plan, c.streaming, c.escalation, c.project, c.resume),
                  c.slot)
            << c.name;
}

TEST(TranscriptSlotsTest, RetryOnlyOnTheLastAnswerWhileIdle) {
    struct Case {
        const char* name;
        const char* role;
        bool endsTranscript;
        bool streaming;
        bool retry;
    };
    const Case cases[] = {
        {"LastAnswerIdle", "assistant", true, false, true},
        {"LastAnswerStreaming", "assistant", true, true, false},
        {"EarlierAnswer", "assistant", false, false, false},
        {"LastRequest", "user", true, false, false},
        {"LastNote", "system", true, false, false},
    };
    // The message items ask the same question through ChatFormat.
    for (const Case& c : cases)
        EXPECT_EQ(ChatFormat::canRetry(c.role, c.endsTranscript, c.streaming), c.retry) << c.name;
}

TEST(TranscriptSlotsTest, WelcomeTitleNamesTheProject) {
    EXPECT_EQ(TranscriptSlots::welcomeTitle(QString("Demo")), "Que veux-tu creer dans « Demo » ?");
    EXPECT_EQ(TranscriptSlots::welcomeTitle(QString("")), "Que veux-tu creer dans «  » ?");
    EXPECT_EQ(TranscriptSlots::welcomeTitle(std::nullopt), "Que veux-tu creer dans ce projet ?");
    EXPECT_EQ(TranscriptSlots::welcomeTitle(QString("%1 %2")),
              "Que veux-tu creer dans « %1 %2 » ?");
    ASSERT_EQ(TranscriptSlots::suggestions().size(), 4);
    EXPECT_EQ(TranscriptSlots::suggestions()[2].prompt,
              "Verifie les pages avec check, lis le code, et propose des ameliorations "
              "concretes classees par impact.");
    EXPECT_TRUE(TranscriptSlots::suggestions()[3].prompt.contains(QChar(0x2014)));
}

// ----- Symbols -----

TEST(ChatSymbolsTest, EverySymbolOfTheChatViewsIsBundled) {
    QStringList used{"info.circle",
                     "arrow.down.right.and.arrow.up.left",
                     "arrow.clockwise",
                     "doc.on.doc",
                     "checkmark",
                     "chevron.right",
                     "chevron.down",
                     "safari",
                     "play.circle",
                     "arrow.up.circle",
                     "arrow.turn.down.right",
                     "questionmark.circle",
                     "checkmark.square.fill",
                     "square",
                     "largecircle.fill.circle",
                     "circle",
                     "checkmark.circle",
                     "checkmark.circle.fill",
                     "arrow.right.circle.fill",
                     "list.bullet.clipboard",
                     "brain.head.profile",
                     "xmark",
                     "pip",
                     "arrow.up.forward.app",
                     "wrench.and.screwdriver"};
    for (const TranscriptSlots::Suggestion& card : TranscriptSlots::suggestions())
        used.append(card.icon);
    for (const QString& tool : TOOL_NAMES())
        used.append(toolIconName(tool));
    for (const QString& symbol : used)
        EXPECT_TRUE(SymbolIcon::symbolFile(symbol).has_value()) << symbol.toStdString();
}

// ----- Images -----

QString pngBase64() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

TEST(Base64ImageTest, OnlyStrictBase64OfAPixelImageDecodes) {
    EXPECT_EQ(Base64Image::decode(pngBase64()).size(), QSize(4, 3));
    EXPECT_TRUE(Base64Image::decode("").isNull());
    EXPECT_TRUE(Base64Image::decode("pas une image !").isNull());
    EXPECT_TRUE(Base64Image::decode(QString::fromLatin1(QByteArray("hello").toBase64())).isNull());
    QString broken = pngBase64();
    broken.insert(8, "\n");
    EXPECT_TRUE(Base64Image::decode(broken).isNull()) << "line breaks are not tolerated";
    // A drawing that could name outside files is not read.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                           "<image href='http://127.0.0.1:9/x.png' width='4' height='4'/></svg>";
    EXPECT_TRUE(Base64Image::decode(QString::fromLatin1(svg.toBase64())).isNull());
}

// ----- Items model -----

class ChatItemsModelTest : public testing::Test {
protected:
    void SetUp() override { items.setSource(&transcript); }

    void append(const ChatMessage& m) { transcript.insertMessage(transcript.rowCount(), m); }
    QVariant value(int row, ChatItemsModel::Role role) const {
        return items.data(items.index(row), role);
    }

    TranscriptModel transcript;
    ChatItemsModel items;
};

// A token changes the answer's row and only its text: its cards are not given again, so its
// view does not make them anew at each token. A new call adds its card's row alone; a call that
// ends changes its own row.
TEST_F(ChatItemsModelTest, AStreamedTokenChangesOneRow) {
    append(message("user", "vas-y"));
    ChatMessage answer = message("assistant", "Bon", QList{call("read"), call("edit")});
    append(answer);
    ToolCalls* calls = value(1, ChatItemsModel::CallsRole).value<ToolCalls*>();
    ASSERT_TRUE(calls);
    QAbstractItemModelTester tester(calls, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(calls->count(), 2);
    QSignalSpy inserted(&items, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&items, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&items, &QAbstractItemModel::modelReset);
    QSignalSpy cardsInserted(calls, &QAbstractItemModel::rowsInserted);
    QSignalSpy cardsRemoved(calls, &QAbstractItemModel::rowsRemoved);
    QSignalSpy cardsChanged(calls, &QAbstractItemModel::dataChanged);

    answer.content = "Bonjour";
    transcript.updateMessage(1, answer);

    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(removed.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    const QList<int> roles = changed[0][2].value<QList<int>>();
    EXPECT_FALSE(roles.isEmpty()) << "every role was given again";
    EXPECT_FALSE(roles.contains(ChatItemsModel::RunSummaryRole)) << "the run was given again";
    EXPECT_EQ(cardsInserted.size() + cardsRemoved.size() + cardsChanged.size(), 0)
        << "the cards were given again";
    EXPECT_EQ(value(1, ChatItemsModel::ContentRole), "Bonjour");

    // A new card comes alone, and not the text; the item keeps its calls.
    changed.clear();
    answer.tools->append(call("write"));
    transcript.updateMessage(1, answer);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FALSE(changed[0][2].value<QList<int>>().contains(ChatItemsModel::ContentRole));
    ASSERT_EQ(cardsInserted.size(), 1);
    EXPECT_EQ(cardsInserted[0][1].toInt(), 2);
    EXPECT_EQ(cardsInserted[0][2].toInt(), 2);
    EXPECT_EQ(cardsRemoved.size() + cardsChanged.size(), 0);
    EXPECT_EQ(calls->count(), 3);
    EXPECT_EQ(value(1, ChatItemsModel::CallsRole).value<ToolCalls*>(), calls);

    // The call in progress ends: its row changes, and only its row.
    (*answer.tools)[2].output = "ecrit";
    transcript.updateMessage(1, answer);
    ASSERT_EQ(cardsChanged.size(), 1);
    EXPECT_EQ(cardsChanged[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(cardsChanged[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(calls->last().value("output").toString(), "ecrit");
    EXPECT_EQ(cardsInserted.size() + cardsRemoved.size(), 1);

    // The answer retried away: its calls go with it.
    QPointer<ToolCalls> gone(calls);
    transcript.removeMessages(1, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone) << "the calls of an item gone are kept";
}

TEST_F(ChatItemsModelTest, ARunKeepsItsRowAndIdentityWhileItGrows) {
    append(message("user", "vas-y"));
    const ChatMessage first = toolOnly(call("read"));
    append(first);
    EXPECT_EQ(value(1, ChatItemsModel::KindRole), "message");
    QSignalSpy inserted(&items, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);

    append(toolOnly(call("edit", true)));
    append(toolOnly(call("edit")));

    EXPECT_EQ(items.rowCount(), 2);
    EXPECT_EQ(inserted.size(), 0) << "the run's row grows, no row is added";
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(value(1, ChatItemsModel::KindRole), "toolRun");
    EXPECT_EQ(value(1, ChatItemsModel::ItemIdRole), first.id.toString(QUuid::WithoutBraces));
    const ToolCalls* calls = value(1, ChatItemsModel::CallsRole).value<ToolCalls*>();
    ASSERT_TRUE(calls);
    ASSERT_EQ(calls->count(), 3);
    const QVariantMap retried = calls->index(1).data(ToolCalls::ToolRole).toMap();
    EXPECT_TRUE(retried.value("recovered").toBool());
    EXPECT_FALSE(retried.value("unrecovered").toBool());
    EXPECT_EQ(value(1, ChatItemsModel::RunRetryTextRole), "1 essai raté rattrapé");
    EXPECT_TRUE(value(1, ChatItemsModel::EndsTranscriptRole).toBool());

    // The final answer cuts the run: one row more, the run no longer ends the transcript.
    append(message("assistant", "fini"));
    EXPECT_EQ(items.rowCount(), 3);
    EXPECT_FALSE(value(1, ChatItemsModel::EndsTranscriptRole).toBool());
    EXPECT_TRUE(value(2, ChatItemsModel::EndsTranscriptRole).toBool());
}

TEST_F(ChatItemsModelTest, ThePreviewMovesToTheItemOfTheLatestPageWritten) {
    append(message("user", "une page"));
    append(message("assistant", "", QList{call("write", false, "site/index.html")}));
    append(message("assistant", "Voila"));
    EXPECT_EQ(value(1, ChatItemsModel::PreviewPathRole), "site/index.html");
    EXPECT_EQ(items.previewPath(), "site/index.html");

    QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
    append(message("assistant", "", QList{call("edit", false, "site/about.html")}));
    EXPECT_EQ(value(1, ChatItemsModel::PreviewPathRole), "");
    EXPECT_EQ(value(3, ChatItemsModel::PreviewPathRole), "site/about.html");
    bool oldRowTold = false;
    for (const QList<QVariant>& signal : changed)
        oldRowTold = oldRowTold || signal[0].toModelIndex().row() == 1;
    EXPECT_TRUE(oldRowTold) << "the item that loses the preview is redrawn";
}

TEST_F(ChatItemsModelTest, RemovalsAndAnotherConversationChangeTheRows) {
    append(message("user", "a"));
    append(message("assistant", "b"));
    append(message("user", "c"));
    transcript.removeMessages(1, 1);
    EXPECT_EQ(items.rowCount(), 2);
    EXPECT_EQ(value(1, ChatItemsModel::ContentRole), "c");
    transcript.replaceAll({message("user", "x")});
    EXPECT_EQ(items.rowCount(), 1);
    EXPECT_EQ(value(0, ChatItemsModel::ContentRole), "x");
    EXPECT_TRUE(value(0, ChatItemsModel::PromptRole).toBool());
    items.setSource(nullptr);
    EXPECT_EQ(items.rowCount(), 0);
}

TEST(ChatItemsModelValueTest, ToolValueCarriesWhatTheBlocksShow) {
    ToolInvocation invocation = call("write", false, "site/index.html");
    invocation.output = "\n  ecrit\n";
    invocation.diff = "+a\n-b\n-c";
    const QVariantMap value = ChatItemsModel::toolValue(invocation, false);
    EXPECT_EQ(value.value("verb"), toolFrenchVerb("write"));
    EXPECT_EQ(value.value("icon"), toolIconName("write"));
    EXPECT_EQ(value.value("viewablePage"), "site/index.html");
    EXPECT_EQ(value.value("previewLine"), "  ecrit");
    EXPECT_EQ(value.value("added"), 1);
    EXPECT_EQ(value.value("removed"), 2);
    EXPECT_EQ(value.value("id"), invocation.id.toString(QUuid::WithoutBraces));
}

// ----- Inspector -----

// A re-run the test finishes by hand.
struct PendingRerun {
    std::optional<ToolInvocation> answer;
    bool finished = false;
    int runs = 0;
    QTimer release;

    ToolInspector::Rerun function() {
        return [this](ToolInvocation) -> QCoro::Task<std::optional<ToolInvocation>> {
            ++runs;
            if (!finished) co_await qCoro(&release, &QTimer::timeout);
            co_return answer;
        };
    }
    void finish() {
        finished = true;
        release.setSingleShot(true);
        release.start(0);
    }
};

TEST(ToolInspectorTest, ARerunShowsItsResultUntilAnotherCallIsChosen) {
    ToolInspector inspector;
    PendingRerun rerun;
    inspector.setRerun(rerun.function(), {});
    ToolInvocation chosen = call("check", false, "index.html");
    inspector.setInvocation(chosen);
    ToolInvocation result = chosen;
    result.output = "2 erreurs";
    result.isError = true;
    rerun.answer = result;

    inspector.rerun();
    inspector.rerun();
    EXPECT_TRUE(inspector.running());
    rerun.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.running(); }));
    EXPECT_EQ(rerun.runs, 1) << "a second click while running starts nothing";
    EXPECT_EQ(inspector.shown()->output, "2 erreurs");
    EXPECT_TRUE(inspector.shownValue().value("isError").toBool());

    // The same call updated in place keeps the re-run's result; another call drops it.
    chosen.label = "index.html (maj)";
    inspector.setInvocation(chosen);
    EXPECT_EQ(inspector.shown()->output, "2 erreurs");
    const ToolInvocation other = call("read", false, "b.js");
    inspector.setInvocation(other);
    EXPECT_EQ(inspector.shown()->id, other.id);
}

TEST(ToolInspectorTest, ARerunThatEndsAfterAnotherCallWasChosenIsDropped) {
    ToolInspector inspector;
    PendingRerun rerun;
    inspector.setRerun(rerun.function(), {});
    const ToolInvocation first = call("check", false, "a.html");
    inspector.setInvocation(first);
    ToolInvocation late = first;
    late.output = "resultat tardif";
    rerun.answer = late;

    inspector.rerun();
    const ToolInvocation second = call("check", false, "b.html");
    inspector.setInvocation(second);
    rerun.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.running(); }));
    EXPECT_EQ(inspector.shown()->id, second.id);
    EXPECT_EQ(inspector.shown()->output, "");
}

TEST(ToolInspectorTest, NothingReturnedLeavesThePanelAsItWas) {
    ToolInspector inspector;
    PendingRerun rerun;
    rerun.finished = true;
    inspector.setRerun(rerun.function(), [](const ToolInvocation& c) { return c.tool == "check"; });
    const ToolInvocation chosen = call("check", false, "a.html");
    inspector.setInvocation(chosen);
    EXPECT_TRUE(inspector.canRerun());
    inspector.rerun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.running() && rerun.runs == 1; }));
    EXPECT_EQ(inspector.shown(), chosen);
    inspector.setInvocation(call("read"));
    EXPECT_FALSE(inspector.canRerun()) << "only the calls the owner allows run again";
}

// ----- The view, through a real window -----

// The chat view in a shown window over the real conversation engine, driven by the real agent
// turn against the stand-in model server; the project store is the real one in the test's
// home. With KORVU_SCREENSHOTS set to a folder, each state named by shoot() is saved there.
class ChatAreaViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel("outils:8b", {"completion", "tools"}, 32768);
        // Titles are asked without streaming, when a turn ends (an earlier case's too): they
        // never take a reply queued for a turn.
        server.route("POST", "/api/chat", [this](const StandinRequest& request) {
            if (!request.json().value("stream").toBool(true))
                return ModelStandin::onceReply("Titre");
            return models.chatReply(request);
        });
        for (const Project& existing : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(existing));
        project = *pm.createProject("Site", "", "outils:8b");
        AgentTurn::install();
        engine = ChatViewModel::create();
        controller.setEngine(engine.get());
        controller.setHasProject(true);
        controller.setProjectName(project.name);
        view = window.load("import Korvu.Chat\nChatView { width: 1366; height: 768 }");
        ASSERT_TRUE(view);
        view->setProperty("controller", QVariant::fromValue(&controller));
        window.window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    }

    void TearDown() override {
        if (engine && engine->isStreaming()) {
            QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
            engine->stop();
            EXPECT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));
        }
        controller.setEngine(nullptr);
        ChatViewModel::setAgentTurn({});
    }

    // Shows a stored conversation of these messages.
    Conversation show(const QList<ChatMessage>& messages) {
        Conversation conversation = pm.createConversation(project.id);
        conversation.messages = messages;
        EXPECT_FALSE(pm.saveConversation(conversation));
        engine->loadConversation(conversation, project);
        settle();
        return conversation;
    }

    void settle() {
        // Two frames: the list lays out, then its footer follows.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }

    QQuickItem* item(const QString& name) const {
        return QmlTestWindow::findItem(window.window()->contentItem(), name);
    }
    bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        if (!found || !found->isVisible()) return false;
        for (QQuickItem* up = found; up; up = up->parentItem())
            if (!up->isVisible() || up->opacity() == 0) return false;
        return true;
    }
    bool waitShown(const QString& name) {
        return TestWait::until([&] { return shown(name); }, std::chrono::seconds(20));
    }
    QString textOf(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(target));
    }
    // The texts shown under an item, in tree order.
    static QStringList texts(QQuickItem* under) {
        QStringList found;
        if (!under) return found;
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible()) continue;
            const QVariant text = child->property("text");
            if (text.isValid() && !text.toString().isEmpty() &&
                QString(child->metaObject()->className()).contains("Text"))
                found.append(text.toString());
            found.append(texts(child));
        }
        return found;
    }
    QStringList shownTexts() const { return texts(window.window()->contentItem()); }
    // The items of a QML type (its class name starts with it), in tree order.
    QList<QQuickItem*> itemsOfType(const char* type) const {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (QByteArray(child->metaObject()->className()).startsWith(type))
                    found.append(child);
                walk(child);
            }
        };
        walk(window.window()->contentItem());
        return found;
    }

    void shoot(const QString& name) {
        const QString folder = qEnvironmentVariable("KORVU_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        settle();
        window.grab().save(folder + "/" + name + ".png");
    }

    // Every shown item that reacts to a click is on the accessibility tree with a role and a
    // name, and the keyboard reaches it.
    void expectNamedControls() {
        QSet<QObject*> named;
        QSet<QAccessibleInterface*> seen;
        const std::function<void(QAccessibleInterface*)> bus = [&](QAccessibleInterface* node) {
            if (!node || seen.contains(node)) return;
            seen.insert(node);
            if (node->role() != QAccessible::NoRole && node->role() != QAccessible::Client &&
                !node->text(QAccessible::Name).trimmed().isEmpty())
                named.insert(node->object());
            for (int i = 0; i < node->childCount(); ++i)
                bus(node->child(i));
        };
        bus(QAccessible::queryAccessibleInterface(window.window()));
        int checked = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (!child->isVisible() || !child->isEnabled() || child->opacity() == 0) continue;
                bool clickable = false;
                // A text of the Markdown views follows its links on a click; it is read, not
                // pressed.
                const bool text =
                    QByteArray(child->metaObject()->className()).startsWith("InlineText");
                for (const QObject* handler : child->children())
                    clickable = clickable || handler->inherits("QQuickTapHandler");
                if (clickable && !text) {
                    ++checked;
                    EXPECT_TRUE(named.contains(child))
                        << child->objectName().toStdString() << " has no role or no name";
                    EXPECT_TRUE(child->activeFocusOnTab())
                        << child->objectName().toStdString() << " is out of the Tab chain";
                }
                walk(child);
            }
        };
        walk(window.window()->contentItem());
        EXPECT_GT(checked, 0);
    }

    QQuickItem* list() const { return item("transcriptList"); }
    bool atEnd() const {
        QQuickItem* flick = list();
        const qreal contentY = flick->property("contentY").toReal();
        const qreal originY = flick->property("originY").toReal();
        const qreal contentHeight = flick->property("contentHeight").toReal();
        const qreal bottomMargin = flick->property("bottomMargin").toReal();
        const qreal maxY = originY + contentHeight + bottomMargin - flick->height();
        return contentY >= maxY - 1;
    }

    static ChatMessage answerWith(const QList<ToolInvocation>& tools) {
        return message("assistant", "", tools);
    }

    StandinServer server;
    ModelStandin models{server};
    ProjectManager& pm = ProjectManager::shared();
    Project project;
    std::shared_ptr<ChatViewModel> engine;
    ChatController controller;
    // The size of the screen the pictures are taken on.
    QmlTestWindow window{1366, 768};
    QQuickItem* view = nullptr;
    // The guard of the question and the plan reads this clock: a test moves past it by hand.
    KeyGuardClock keyClock;
};

TEST_F(ChatAreaViewTest, TheWelcomeScreenInvitesAProjectThenSuggestsRequests) {
    controller.setHasProject(false);
    settle();
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_EQ(textOf("welcomeTitle"), "Korvu");
    EXPECT_EQ(textOf("welcomeSubtitle"),
              "Cree un projet pour commencer.\nChaque projet a son propre workspace isole.");
    EXPECT_FALSE(shown("suggestionGrid"));

    controller.setHasProject(true);
    settle();
    EXPECT_EQ(textOf("welcomeTitle"), "Que veux-tu creer dans « Site » ?");
    EXPECT_TRUE(shown("suggestion3"));
    shoot("empty-state");
    expectNamedControls();

    QSignalSpy suggested(&controller, &ChatController::suggestRequested);
    click("suggestion2");
    ASSERT_EQ(suggested.size(), 1);
    EXPECT_EQ(suggested[0][0].toString(),
              "Verifie les pages avec check, lis le code, et propose des ameliorations concretes "
              "classees par impact.");
    // From the keyboard: the first card is reached by Tab and pressed by Space.
    item("suggestion0")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Space);
    ASSERT_EQ(suggested.size(), 2);
    EXPECT_TRUE(suggested[1][0].toString().startsWith("Explore le workspace"));
}

TEST_F(ChatAreaViewTest, AStreamedAnswerShowsEnCoursStaysAtTheBottomAndEndsTermine) {
    // A long conversation first, so that following the end means scrolling.
    QList<ChatMessage> earlier;
    for (int i = 0; i < 30; ++i) {
        earlier.append(message("user", QString("Question %1").arg(i)));
        earlier.append(
            message("assistant", QString("Reponse %1\n\navec un second paragraphe.").arg(i)));
    }
    const Conversation conversation = show(earlier);
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    // The items whose retry button can be pressed: the last answer's alone, and none while a
    // turn runs.
    const auto retryable = [&] {
        QStringList found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (child->objectName() == "retryButton" && child->isEnabled()) {
                    QQuickItem* entry = child;
                    while (entry && !entry->objectName().startsWith("item-"))
                        entry = entry->parentItem();
                    found.append(entry ? entry->objectName() : QString());
                }
                walk(child);
            }
        };
        walk(window.window()->contentItem());
        return found;
    };
    const auto lastItem = [&] {
        return "item-" + engine->messages().last().id.toString(QUuid::WithoutBraces);
    };
    EXPECT_EQ(retryable(), QStringList{lastItem()});

    QList<QByteArray> lines;
    for (int i = 0; i < 40; ++i)
        lines.append(ModelStandin::tokenLine(QString("Ligne %1 de la reponse.\n\n").arg(i)));
    lines.append(ModelStandin::doneLine("stop", 400, 50));
    models.queueChat(ModelStandin::stream(lines, 60));

    engine->send("Ecris une longue reponse", project, conversation.id, ChatMode::chat);
    ASSERT_TRUE(waitShown("statusLine"));
    EXPECT_TRUE(shownTexts().contains("[en cours]"));
    EXPECT_FALSE(shown("doneLine"));
    EXPECT_EQ(retryable(), QStringList());
    // Each streamed piece brings the end back into view, even after the reader scrolled up.
    ASSERT_TRUE(
        TestWait::until([&] { return engine->messages().last().content.contains("Ligne 5"); }));
    list()->setProperty("contentY", 0);
    ASSERT_TRUE(TestWait::until(
        [&] { return engine->messages().last().content.contains("Ligne 12") && atEnd(); }));
    shoot("running-turn");

    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    ASSERT_TRUE(waitShown("doneLine"));
    EXPECT_FALSE(shown("statusLine"));
    const QStringList done = texts(item("doneLine"));
    EXPECT_EQ(done, QStringList({"[ok]", "Termine"}));
    // The answer shows whole, as it stands at its last piece.
    EXPECT_TRUE(TestWait::until([&] {
        return shownTexts().contains("Ligne 0 de la reponse.") &&
               shownTexts().contains("Ligne 39 de la reponse.");
    })) << shownTexts().join(" | ").right(300).toStdString();
    EXPECT_EQ(retryable(), QStringList{lastItem()});
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    EXPECT_TRUE(view->property("atBottom").toBool())
        << "the end of a long conversation scrolled fully down counts as the bottom";
}

// The reader's scroll wins over the answer that streams: 15 notches of the wheel up while an
// answer of 300 paragraphs comes in 80 pieces, and the view stays where the reader put it to the
// end of the answer; the wheel back down to the end follows it again, and a request of the
// person's own shows the end wherever the reader was.
TEST_F(ChatAreaViewTest, AReadersWheelKeepsTheViewWhereItPutItWhileAnAnswerStreams) {
    QList<ChatMessage> earlier;
    for (int i = 0; i < 10; ++i) {
        earlier.append(message("user", QString("Question %1").arg(i)));
        earlier.append(message("assistant", QString("Reponse %1").arg(i)));
    }
    const Conversation conversation = show(earlier);
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    const auto answer = [](int pieces, int paragraphs) {
        QList<QByteArray> lines;
        for (int piece = 0; piece < pieces; ++piece) {
            QString text;
            for (int p = piece * paragraphs / pieces; p < (piece + 1) * paragraphs / pieces; ++p)
                text += QString("Paragraphe %1 de la reponse, assez long pour tenir une ligne "
                                "entiere du fil de la conversation.\n\n")
                            .arg(p);
            lines.append(ModelStandin::tokenLine(text));
        }
        lines.append(ModelStandin::doneLine("stop", 400, 50));
        return ModelStandin::stream(lines, 40);
    };
    models.queueChat(answer(80, 300));
    engine->send("Ecris une tres longue reponse", project, conversation.id, ChatMode::chat);
    ASSERT_TRUE(TestWait::until(
        [&] { return engine->messages().last().content.contains("Paragraphe 20 "); }));
    ASSERT_TRUE(engine->isStreaming());
    ulong turned = 0;
    const auto wheel = [&](int notches, int delta) {
        for (int notch = 0; notch < notches && !(delta < 0 && atEnd()); ++notch) {
            const QPoint at = QmlTestWindow::centreOf(list());
            QWheelEvent event(at, window.window()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            turned += 200;
            event.setTimestamp(turned);
            QCoreApplication::sendEvent(window.window(), &event);
            QTest::qWait(20);
        }
        // The last notch's glide ends.
        EXPECT_TRUE(TestWait::until([&] { return !list()->property("moving").toBool(); }));
    };
    wheel(15, 120);
    const qreal put = list()->property("contentY").toReal();
    EXPECT_FALSE(atEnd());
    // Every piece after: the view stays where the reader put it (what grows lies below it).
    qreal farthest = 0;
    while (engine->isStreaming()) {
        farthest = std::max(farthest, std::abs(list()->property("contentY").toReal() - put));
        QTest::qWait(10);
    }
    ASSERT_TRUE(engine->messages().last().content.contains("Paragraphe 299 "));
    settle();
    farthest = std::max(farthest, std::abs(list()->property("contentY").toReal() - put));
    EXPECT_LT(farthest, 2) << "the view was taken " << farthest
                           << " px from where the reader put it";
    EXPECT_FALSE(atEnd());
    std::printf("300 paragraphs streamed after 15 notches up: the view moved at most %.0f px\n",
                farthest);
    // The pages made as the reader went up stand in reading order, on the bus as on screen.
    int stacks = 0;
    const std::function<void(QQuickItem*)> inOrder = [&](QQuickItem* under) {
        for (QQuickItem* child : under->childItems()) {
            if (child->inherits("SightStack")) {
                ++stacks;
                const QList<QQuickItem*> pages = child->childItems();
                for (qsizetype i = 1; i < pages.size(); ++i)
                    EXPECT_LE(pages[i - 1]->y(), pages[i]->y())
                        << "page " << i << " of " << pages.size() << " out of reading order";
            }
            inOrder(child);
        }
    };
    inOrder(window.window()->contentItem());
    EXPECT_GT(stacks, 0);

    // Back to the end by the wheel: the next answer is followed.
    wheel(1000, -120);
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    EXPECT_TRUE(view->property("followingEnd").toBool());
    models.queueChat(answer(20, 40));
    engine->send("Encore", project, conversation.id, ChatMode::chat);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    EXPECT_TRUE(TestWait::until([&] { return atEnd(); }));

    // Away from the end, a request of the person's own shows the end.
    wheel(15, 120);
    EXPECT_FALSE(atEnd());
    models.queueChat(answer(4, 4));
    engine->send("Et la fin ?", project, conversation.id, ChatMode::chat);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    EXPECT_TRUE(TestWait::until([&] { return atEnd(); }));
}

// A turn whose conversation cannot be saved (a full disk) ends as failed, with the reason,
// until the next request: never "Termine".
TEST_F(ChatAreaViewTest, ATurnWhoseSaveFailsEndsShownAsFailed) {
    const Conversation conversation = show({message("user", "Bonjour")});
    models.queueChat(ModelStandin::stream(
        {ModelStandin::tokenLine("Voici la reponse."), ModelStandin::doneLine()}));
    {
        const FileSizeLimit full(64);
        const QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
        engine->send("Reponds", project, conversation.id, ChatMode::chat);
        // The answer stops streaming before its save is written: the disk stays full until
        // the turn is over.
        ASSERT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));
    }
    ASSERT_TRUE(waitShown("failedLine"));
    EXPECT_FALSE(shown("doneLine"));
    const QStringList line = texts(item("failedLine"));
    ASSERT_EQ(line.size(), 2) << line.join(" | ").toStdString();
    EXPECT_EQ(line[0], "[echec]");
    EXPECT_EQ(line[1], "Conversation non enregistree : " + qt_error_string(EFBIG));
    // Said to a screen reader as it shows, as the window's other warnings are: an alert.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item("failedLine"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::AlertMessage);
    EXPECT_EQ(node->text(QAccessible::Name), "[echec] " + line[1]);
    EXPECT_FALSE(shownTexts().contains("Termine"));
    shoot("turn-failed");
    // It stays while nothing else happens.
    settle();
    EXPECT_TRUE(shown("failedLine"));

    // The next request, saved, ends as done again.
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Enregistre."), ModelStandin::doneLine()}));
    engine->send("Encore", project, conversation.id, ChatMode::chat);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    ASSERT_TRUE(waitShown("doneLine"));
    EXPECT_FALSE(shown("failedLine"));
}

struct FailedTurnCase {
    const char* name;
    ChatMode mode;
    // The model server is down; otherwise it sends three pieces of the answer and closes.
    bool serverDown;
    QString cause; // how the failure line's cause begins
    friend void PrintTo(const FailedTurnCase& c, std::ostream* os) { *os << c.name; }
};

class ChatAreaFailedTurnTest : public ChatAreaViewTest,
                               public testing::WithParamInterface<FailedTurnCase> {};

// A turn that ends on the model's or the connection's failure ends with the failure and its
// cause, never "[ok] Termine". The agent turn tries twice more, 2 s apart, before it gives up.
TEST_P(ChatAreaFailedTurnTest, EndsWithTheFailureAndItsCauseNeverDone) {
    const Conversation conversation = show({message("user", "Bonjour")});
    if (GetParam().serverDown) {
        server.close();
    } else {
        for (int attempt = 0; attempt < 3; ++attempt)
            models.queueChat(StandinResponse::cutLines({ModelStandin::tokenLine("Voici "),
                                                        ModelStandin::tokenLine("le "),
                                                        ModelStandin::tokenLine("debut")}));
    }
    engine->send("Ecris la page", project, conversation.id, GetParam().mode);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(30)));

    ASSERT_TRUE(waitShown("failedLine"));
    EXPECT_FALSE(shown("doneLine"));
    EXPECT_FALSE(shownTexts().contains("Termine"));
    const QStringList line = texts(item("failedLine"));
    ASSERT_EQ(line.size(), 2) << line.join(" | ").toStdString();
    EXPECT_EQ(line[0], "[echec]");
    EXPECT_TRUE(line[1].startsWith(GetParam().cause)) << line[1].toStdString();
    // The answer says it too, after the failure sign.
    EXPECT_EQ(engine->messages().last().content, ChatViewModel::failureSign + line[1]);
    shoot(QString("failed-turn-") + GetParam().name);

    // Opened again later, the conversation still never shows it done.
    engine->loadConversation(*pm.conversation(project.id, conversation.id), project);
    settle();
    EXPECT_FALSE(shown("doneLine"));
}

INSTANTIATE_TEST_SUITE_P(Failures, ChatAreaFailedTurnTest,
                         testing::Values(FailedTurnCase{"cutInDiscussion", ChatMode::chat, false,
                                                        "La connexion au serveur a ete coupee."},
                                         FailedTurnCase{"cutInAgentTurn", ChatMode::agent, false,
                                                        "La connexion au serveur a ete coupee."},
                                         FailedTurnCase{
                                             "downInAgentTurn", ChatMode::agent, true,
                                             "Le moteur local ne repond pas sur cet ordinateur"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A question asked right after a page write: the page's card takes its size once its address
// is looked up, after the question showed; the transcript still ends on the question, whose
// "Valider" is in view.
TEST_F(ChatAreaViewTest, AQuestionAfterAPageWriteStaysInView) {
    // The address comes when the test lets it, after the question shows.
    QTimer addressKnown;
    addressKnown.setSingleShot(true);
    controller.setPreviewLookup([&](QString path) -> QCoro::Task<std::optional<QUrl>> {
        co_await qCoro(&addressKnown, &QTimer::timeout);
        co_return QUrl("http://127.0.0.1:8765/" + path);
    });
    const Conversation conversation = show({message("user", "Bonjour")});
    // The page written and the question asked in one answer.
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine(
             {{"write", QJsonObject{{"path", "site/index.html"}, {"content", "<h1>Un</h1>"}}},
              {"question", QJsonObject{{"content", "Quelle couleur ?"},
                                       {"options", QJsonArray{"Bleu", "Vert"}},
                                       {"recommande", "Bleu"}}}}),
         ModelStandin::doneLine()}));
    // Asked, not answered for the user: the write is allowed as a person would.
    engine->setAutoApprove(false);
    engine->send("Fais une page", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(TestWait::until(
        [&] {
            if (engine->hasPendingPermission()) engine->acceptPermission();
            return shown("questionCard");
        },
        std::chrono::seconds(20)))
        << engine->statusLine().toStdString() << " / " << server.requests("/api/chat").size()
        << " / " << engine->messages().last().content.toStdString();
    settle();
    EXPECT_FALSE(shown("pagePreview"));
    addressKnown.start(0);
    ASSERT_TRUE(waitShown("pagePreview"));
    const auto validateInView = [&] {
        QQuickItem* button = item("validateButton");
        if (!button || !shown("validateButton")) return false;
        const QPointF bottom = button->mapToItem(list(), QPointF(0, button->height()));
        return bottom.y() <= list()->height() && bottom.y() > 0;
    };
    EXPECT_TRUE(TestWait::until(validateInView)) << "the question's button is below the view";
    shoot("question-after-page");
    // Answered, the turn goes on.
    click("validateButton");
    EXPECT_TRUE(TestWait::until([&] { return !engine->hasPendingQuestion(); }));
}

TEST_F(ChatAreaViewTest, WritingAPageShowsARunCardAndAPreviewThatFollowsEachWrite) {
    QStringList lookedUp;
    controller.setPreviewLookup([&](QString path) -> QCoro::Task<std::optional<QUrl>> {
        lookedUp.append(path);
        co_return QUrl("http://127.0.0.1:8765/" + path);
    });
    const Conversation conversation = show({});
    const auto write = [](const QString& content) {
        return ModelStandin::stream(
            {ModelStandin::toolCallsLine(
                 {{"write", QJsonObject{{"path", "site/index.html"}, {"content", content}}}}),
             ModelStandin::doneLine()});
    };
    models.queueChat(write("<h1>Un</h1>"));
    models.queueChat(write("<h1>Deux</h1>"));
    models.queueChat(ModelStandin::stream(
        {ModelStandin::tokenLine("La page est prete."), ModelStandin::doneLine()}));
    engine->setAutoApprove(true);
    QSignalSpy preview(&controller, &ChatController::previewChanged);
    engine->send("Fais une page", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    settle();

    EXPECT_TRUE(shown("runHeader"));
    const QStringList header = texts(item("runHeader"));
    ASSERT_FALSE(header.isEmpty());
    EXPECT_EQ(header.first(), "[ok]");
    EXPECT_TRUE(header.contains("2 actions")) << header.join(" | ").toStdString();
    EXPECT_EQ(controller.previewPath(), "site/index.html");
    EXPECT_EQ(controller.previewUrl(), QUrl("http://127.0.0.1:8765/site/index.html"));
    EXPECT_GE(lookedUp.count("site/index.html"), 2) << "each write looks the page up again";

    // The page's card: its path cut at its head, its two buttons, the page 400 high.
    ASSERT_TRUE(waitShown("pagePreview"));
    EXPECT_EQ(textOf("previewPath"), "site/index.html");
    EXPECT_EQ(item("previewPath")->property("elide").toInt(), int(Qt::ElideLeft));
    EXPECT_EQ(item("pipButton")->property("systemName").toString(), "pip.enter");
    EXPECT_EQ(item("pipButton")->property("help").toString(),
              "Garder sous les yeux : fenetre flottante deplacable, redimensionnable, reductible "
              "— elle suit les modifications en direct");
    EXPECT_EQ(item("openInBrowser")->property("help").toString(),
              "Ouvrir en grand dans le navigateur");
    EXPECT_EQ(item("inlineWebPreview")->height(), 400);
    shoot("page-card");
    QSignalSpy floated(&controller, &ChatController::pipRequested);
    QSignalSpy opened(&controller, &ChatController::openPathRequested);
    click("pipButton");
    click("openInBrowser");
    EXPECT_EQ(floated.size(), 1);
    EXPECT_EQ(opened.size(), 1);
    if (!opened.isEmpty()) EXPECT_EQ(opened[0][0].toString(), "site/index.html");
    // A change of the workspace makes the card, and its page, afresh.
    QObject* page = item("inlineWebPreview")->property("item").value<QObject*>();
    QPointer<QQuickItem> card = item("pagePreview");
    engine->bumpWorkspaceRevision();
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* holder = item("inlineWebPreview");
        return !card && holder && holder->property("item").value<QObject*>() != page;
    }));

    // The run unfolds by click, then by the keyboard it folds again.
    click("runHeader");
    EXPECT_TRUE(shown("runCalls"));
    item("runHeader")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_FALSE(shown("runCalls"));

    // An address off this machine is never loaded into the page.
    controller.setPreviewLookup([](QString) -> QCoro::Task<std::optional<QUrl>> {
        co_return QUrl("https://exemple.org/site/index.html");
    });
    ASSERT_TRUE(TestWait::until([&] { return controller.previewUrl().isEmpty(); }));
}

// Up to about 12 s on a loaded machine: two real turns of five model replies, each with its
// restore points.
TEST_F(ChatAreaViewTest, APlanFirstTurnShowsItsBannerAClickRunsItAndTheChecklistAdvances) {
    const Conversation conversation = show({});
    engine->setPlanFirst(true);
    engine->setAutoApprove(true);
    const QStringList steps{"Lire le code", "Ecrire la page", "Verifier"};
    const auto planCall = [&](int step) {
        QJsonObject arguments{{"etape", step}};
        if (step == 1) arguments.insert("steps", QJsonArray::fromStringList(steps));
        return ModelStandin::stream(
            {ModelStandin::toolCallsLine({{"plan", arguments}}), ModelStandin::doneLine()});
    };
    // The plan-first turn proposes the plan and stops there.
    models.queueChat(planCall(1));
    // The approved turn follows it step by step, then concludes.
    models.queueChat(planCall(2));
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine(
             {{"write", QJsonObject{{"path", "site/index.html"}, {"content", "<h1>Site</h1>"}}}}),
         ModelStandin::doneLine()}));
    models.queueChat(planCall(3));
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("La page est ecrite et verifiee."),
                              ModelStandin::doneLine("stop", 12, 400)}));
    // What the tab read at each change of the plan, as drawn.
    QStringList tabTexts;
    const QObject reading;
    QObject::connect(&controller, &ChatController::planChanged, &reading, [&] {
        const QString text = textOf("planText");
        if (tabTexts.isEmpty() || tabTexts.last() != text) tabTexts.append(text);
    });

    engine->send("Fais une page d'accueil", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(TestWait::until([&] { return engine->pendingPlanApproval(); }));
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }));
    settle();
    EXPECT_TRUE(shown("planBanner"));
    EXPECT_EQ(textOf("planText"), "Plan 1/3 — Lire le code");
    EXPECT_FALSE(shown("planPanel"));
    click("planTab");
    ASSERT_TRUE(shown("planPanel"));
    EXPECT_FALSE(item("planStep0")->property("font").value<QFont>().strikeOut());
    EXPECT_FALSE(shown("doneLine")) << "a plan waiting for approval is no finished turn";
    ASSERT_TRUE(waitShown("action-plan"));
    EXPECT_TRUE(texts(item("action-plan")).contains("Executer le plan"));
    EXPECT_FALSE(QFile::exists(pm.workspaceURL(project.id) + "/site/index.html"))
        << "nothing ran before the click";
    shoot("plan-banner");
    expectNamedControls();

    const qsizetype before = server.requests("/api/chat").size();
    click("action-plan");
    EXPECT_FALSE(engine->pendingPlanApproval());
    ASSERT_TRUE(TestWait::until([&] { return server.requests("/api/chat").size() > before; }));
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)));
    settle();

    EXPECT_TRUE(QFile::exists(pm.workspaceURL(project.id) + "/site/index.html"));
    EXPECT_EQ(tabTexts, QStringList({"Plan 1/3 — Lire le code", "Plan 2/3 — Ecrire la page",
                                     "Plan 3/3 — Verifier", "Plan termine (3/3)"}))
        << tabTexts.join(" | ").toStdString();
    ASSERT_TRUE(shown("planPanel")) << "the panel stays unfolded from one step to the next";
    for (const QString& row : {"planStep0", "planStep1", "planStep2"})
        EXPECT_TRUE(item(row)->property("font").value<QFont>().strikeOut()) << row.toStdString();
    EXPECT_FALSE(shown("action-plan"));
    EXPECT_TRUE(shown("doneLine"));
}

TEST_F(ChatAreaViewTest, AQuestionShowsItsCardAndReturnSendsTheTickedOptionsInOrder) {
    const Conversation conversation = show({message("user", "Construis un site")});
    engine->bind(project, conversation.id);
    ToolCall asked;
    asked.tool = "question";
    asked.content = "Quelles pages ajouter ?";
    asked.options = QStringList{"Accueil", "Contact", "Blog"};
    asked.recommande = "Contact";
    asked.multiple = true;
    std::optional<ToolResult> result;
    // Named, so that the coroutine's captures outlive its first suspension.
    const auto ask = [&]() -> QCoro::Task<> {
        result = co_await engine->askUserQuestion(asked, nullptr);
    };
    ask();
    ASSERT_TRUE(waitShown("questionCard"));
    EXPECT_EQ(textOf("questionText"), "Quelles pages ajouter ?");
    EXPECT_TRUE(texts(item("questionCard")).contains("recommande"));
    EXPECT_TRUE(item("validateButton")->isEnabled()) << "the recommended option starts ticked";
    shoot("question-card");
    expectNamedControls();

    // No field had the focus: the card takes it, and Tab goes on to its options.
    EXPECT_EQ(window.window()->activeFocusItem(), item("questionCard"));
    QTest::keyClick(window.window(), Qt::Key_Tab);
    EXPECT_EQ(window.window()->activeFocusItem(), item("option0"));

    // Tick the third, then the first; Return sends them in option order.
    click("option2");
    item("option0")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(window.window()->activeFocusItem(), item("option0"));
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_EQ(item("questionCard")->property("selected").toList().size(), 3);
    ASSERT_TRUE(keyClock.pastGuard());
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->output.startsWith("Choix de l'utilisateur : Accueil ; Contact ; Blog."))
        << result->output.toStdString();
    settle();
    EXPECT_FALSE(shown("questionCard"));
}

// A question of 3,000 options shows a bounded head of them and says how many more; an option
// recommended beyond the head is not ticked, so that nothing unseen is sent.
TEST_F(ChatAreaViewTest, AQuestionOfThousandsOfOptionsTicksNothingItDoesNotShow) {
    const Conversation conversation = show({message("user", "Construis un site")});
    engine->bind(project, conversation.id);
    ToolCall asked;
    asked.tool = "question";
    asked.content = "Laquelle ?";
    QStringList options;
    for (int i = 0; i < 3000; ++i)
        options.append(QStringLiteral("option %1").arg(i));
    asked.options = options;
    asked.recommande = "option 2500";
    std::optional<ToolResult> result;
    const auto ask = [&]() -> QCoro::Task<> {
        result = co_await engine->askUserQuestion(asked, nullptr);
    };
    ask();
    ASSERT_TRUE(waitShown("questionCard"));
    EXPECT_TRUE(item("questionCard")->property("selected").toList().isEmpty());
    EXPECT_FALSE(item("validateButton")->isEnabled());
    EXPECT_TRUE(waitShown("option99"));
    EXPECT_EQ(item("option100"), nullptr);
    shoot("question-of-thousands");
    EXPECT_TRUE(textOf("optionsMore").startsWith("Liste coupée ici : la vue en montre 100 sur"))
        << textOf("optionsMore").toStdString();
    // Only the head crosses into the view: the card never holds the thousands it does not show.
    EXPECT_EQ(item("questionCard")->property("options").toList().size(), 100);
    // The last option shown, far down the card: ticked by the keyboard.
    ASSERT_TRUE(keyClock.pastGuard());
    item("option99")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_TRUE(item("validateButton")->isEnabled());
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->output.startsWith("Choix de l'utilisateur : option 99."))
        << result->output.toStdString();
}

// A question that arrives while the user types: the keys stay in the field, Return there is the
// field's; the options follow the card in Tab order; once no field has the focus, Return
// answers.
TEST_F(ChatAreaViewTest, AQuestionLeavesTheFieldBeingTypedInAndReturnAnswersOutsideIt) {
    QQuickItem* field = window.load("import QtQuick.Controls.Basic\n"
                                    "TextField { objectName: \"composerField\"; y: 680; "
                                    "width: 1366; height: 80 }");
    ASSERT_TRUE(field);
    const Conversation conversation = show({message("user", "Construis un site")});
    engine->bind(project, conversation.id);
    click("composerField");
    ASSERT_TRUE(field->hasActiveFocus());
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(window.window(), key);

    ToolCall asked;
    asked.tool = "question";
    asked.content = "Quelle couleur ?";
    asked.options = QStringList{"Bleu", "Vert", "Rouge"};
    asked.recommande = "Vert";
    std::optional<ToolResult> result;
    const auto ask = [&]() -> QCoro::Task<> {
        result = co_await engine->askUserQuestion(asked, nullptr);
    };
    ask();
    ASSERT_TRUE(waitShown("questionCard"));
    settle();
    for (const char key : {'d', 'e', 'f'})
        QTest::keyClick(window.window(), key);
    QTest::keyClick(window.window(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(field->hasActiveFocus()) << "the card took the keyboard";
    EXPECT_EQ(field->property("text").toString(), "abcdef");
    EXPECT_FALSE(result.has_value()) << "a Return typed in the field answered";

    // Back from the field: "Valider", then the options, in order.
    QTest::keyClick(window.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window.window()->activeFocusItem(), item("validateButton"));
    QTest::keyClick(window.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window.window()->activeFocusItem(), item("option2"));
    QTest::keyClick(window.window(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(window.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window.window()->activeFocusItem(), item("option0"));
    QTest::keyClick(window.window(), Qt::Key_Tab);
    EXPECT_EQ(window.window()->activeFocusItem(), item("option1"));

    // The focus on the transcript, in no field: Return answers with the ticked option.
    view->forceActiveFocus();
    ASSERT_TRUE(keyClock.pastGuard());
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->output.startsWith("Choix de l'utilisateur : Vert."))
        << result->output.toStdString();
}

// After a question answered by Return, the turn's long answer streams; Escape, with the focus
// still in the transcript, stops it.
TEST_F(ChatAreaViewTest, EscapeAfterAnsweringAQuestionStopsTheTurn) {
    const Conversation conversation = show({});
    models.queueChat(
        ModelStandin::stream({ModelStandin::toolCallsLine(
                                  {{"question", QJsonObject{{"content", "Quelle couleur ?"},
                                                            {"options", QJsonArray{"Bleu", "Vert"}},
                                                            {"recommande", "Bleu"}}}}),
                              ModelStandin::doneLine()}));
    QList<QByteArray> lines;
    for (int i = 0; i < 200; ++i)
        lines.append(ModelStandin::tokenLine(QString("Ligne %1. ").arg(i)));
    lines.append(ModelStandin::doneLine("stop", 400, 50));
    // 200 pieces 50 ms apart: the answer would run for 10 s.
    models.queueChat(ModelStandin::stream(lines, 50));
    engine->send("Fais une page", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(waitShown("questionCard"));
    ASSERT_TRUE(keyClock.pastGuard());
    QTest::keyClick(window.window(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] {
        return !shown("questionCard") && engine->messages().last().content.contains("Ligne 3.");
    }));
    QTest::keyClick(window.window(), Qt::Key_Escape);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(5)))
        << "Escape left the turn running";
    EXPECT_FALSE(engine->messages().last().content.contains("Ligne 199."));
}

// Each message shows in its own look from its text: a request in its bubble, a compaction as
// the divider, another system message as a note, and a blank answer as no text at all.
TEST_F(ChatAreaViewTest, EachMessageShowsInTheLookItsTextAsksFor) {
    show({message("user", "Range le dossier"),
          message("system", "✦ Conversation compactee : 12 messages resumes"),
          message("system", "Modele change pour un autre"), message("assistant", "  \n\n "),
          message("assistant", "C'est range.")});
    const QStringList shown = shownTexts();
    for (const char* text :
         {"Range le dossier", "Contexte compacte — l'agent repart avec l'essentiel",
          "Modele change pour un autre", "C'est range."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(shown.join("|").contains("12 messages resumes"))
        << "the compaction shows as the divider, not as its text";
    const QList<QQuickItem*> answerTexts = itemsOfType("MarkdownView");
    EXPECT_EQ(std::count_if(answerTexts.begin(), answerTexts.end(),
                            [](const QQuickItem* text) { return text->isVisible(); }),
              1)
        << "a blank answer shows no text";
    shoot("message-looks");
}

// An answer's copy button is reached by Tab, not only under the pointer; an attached picture is
// cut to its rounded corners.
TEST_F(ChatAreaViewTest, TabReachesTheCopyButtonAndPicturesKeepTheirRoundedCorners) {
    QImage red(200, 120, QImage::Format_RGB32);
    red.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    red.save(&png, "PNG");
    ChatMessage asked = message("user", "Que montre cette image ?");
    asked.images = QStringList{QString::fromLatin1(png.data().toBase64())};
    show({asked, message("assistant", "Un rectangle rouge.")});
    QTest::mouseMove(window.window(), QPoint(5, 5));
    settle();
    QQuickItem* copy = item("copyButton");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->opacity(), 0) << "away from the pointer";
    view->forceActiveFocus();
    for (int i = 0; i < 30 && window.window()->activeFocusItem() != copy; ++i)
        QTest::keyClick(window.window(), Qt::Key_Tab);
    ASSERT_EQ(window.window()->activeFocusItem(), copy) << "Tab never reaches the copy button";
    EXPECT_EQ(copy->opacity(), 1);
    QTest::keyClick(window.window(), Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Un rectangle rouge.");
    shoot("copy-by-tab");

    // The picture's corner pixel is the transcript's, its middle the picture's.
    QQuickItem* picture = itemsOfType("Base64Image").value(0);
    ASSERT_TRUE(picture);
    const auto reddish = [](const QColor& colour) {
        return colour.red() > 120 && colour.green() < 40 && colour.blue() < 40;
    };
    const QImage drawn = window.grab();
    const QPointF corner = picture->mapToScene(QPointF(1, 1));
    EXPECT_FALSE(reddish(drawn.pixel(corner.toPoint()))) << "a square corner";
    EXPECT_TRUE(reddish(drawn.pixel(QmlTestWindow::centreOf(picture))));
}

TEST_F(ChatAreaViewTest, AnUntickedMultipleChoiceCannotBeSent) {
    const Conversation conversation = show({message("user", "Construis un site")});
    engine->bind(project, conversation.id);
    ToolCall asked;
    asked.tool = "question";
    asked.content = "Couleur ?";
    asked.options = QStringList{"Rouge", "Vert"};
    asked.recommande = "Vert";
    asked.multiple = true;
    std::optional<ToolResult> result;
    // Named, so that the coroutine's captures outlive its first suspension.
    const auto ask = [&]() -> QCoro::Task<> {
        result = co_await engine->askUserQuestion(asked, nullptr);
    };
    ask();
    ASSERT_TRUE(waitShown("questionCard"));
    click("option1");
    EXPECT_FALSE(item("validateButton")->isEnabled());
    QTest::keyClick(window.window(), Qt::Key_Return);
    click("validateButton");
    settle();
    EXPECT_FALSE(result.has_value());
    engine->answerQuestion({"Rouge"});
    ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }));
}

TEST_F(ChatAreaViewTest, AFinishedRunWithAnErrorShowsItsCountsAndItsCallsOpenTheInspector) {
    ToolInvocation failed = call("execute", true, "npm test");
    failed.output = "Erreur : 2 tests echouent";
    ToolInvocation edited = call("edit", false, "src/app.js");
    edited.diff = "+const a = 1;\n-var a = 1;\n a();";
    ToolInvocation failedAgain = call("write", true, "src/b.js");
    show({message("user", "Corrige les tests"), answerWith({failed}), answerWith({edited}),
          answerWith({failedAgain}), message("assistant", "J'ai corrige une partie.")});

    const QStringList header = texts(item("runHeader"));
    ASSERT_FALSE(header.isEmpty());
    EXPECT_EQ(header.first(), "[erreur]");
    EXPECT_TRUE(header.contains("3 actions"));
    EXPECT_TRUE(header.contains("1 erreur"));
    EXPECT_TRUE(header.contains("1 essai raté rattrapé"));
    click("runHeader");
    ASSERT_TRUE(shown("runCalls"));
    shoot("finished-run-with-error");
    expectNamedControls();

    QSignalSpy inspected(&controller, &ChatController::inspectRequested);
    QQuickItem* calls = item("runCalls");
    QQuickItem* firstRow = QmlTestWindow::findItem(calls, "toolRow");
    ASSERT_TRUE(firstRow);
    EXPECT_EQ(QmlTestWindow::findItem(firstRow, "toolTag")->property("text"), "[essai]");
    // The unfolded calls are placed one under the other as the next frame is prepared: until
    // then they all stand at the top, the last one over the first.
    ASSERT_TRUE(window.waitForFrames());
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(firstRow));
    ASSERT_EQ(inspected.size(), 1);
    EXPECT_EQ(inspected[0][0].value<ToolInvocation>().label, "npm test");
}

// One answer of many calls, run with every call allowed: its calls show folded under one header
// that counts them, the window stays within 300 MB more, and Escape stops the turn between two
// calls whatever their number. The same answer stored with 1,000 calls reopens folded within
// 200 MB more and unfolds on a click. Up to about 35 s on a loaded machine: real turns of a
// hundred calls and of fifty or more cut by Escape, each call read and recorded.
TEST_F(ChatAreaViewTest, AnAnswerOfManyCallsShowsThemFoldedAndStopsOnEscape) {
    const auto reads = [](int count) {
        QList<std::pair<QString, std::optional<QJsonObject>>> calls;
        for (int i = 0; i < count; ++i)
            calls.append({"read", QJsonObject{{"path", QString("notes-%1.txt").arg(i)}}});
        return ModelStandin::stream({ModelStandin::toolCallsLine(calls), ModelStandin::doneLine()});
    };
    const auto megabytes = [] { return double(ProcessMemory::residentBytes()) / 1048576.0; };
    const auto headerOf = [&] { return texts(item("runHeader")).join(" | "); };
    engine->setAutoApprove(true);
    const double before = megabytes();

    struct Case {
        int calls;
        bool escape;
    };
    for (const Case c : {Case{100, false}, Case{1000, true}}) {
        const Conversation conversation = show({});
        models.queueChat(reads(c.calls));
        models.queueChat(
            ModelStandin::stream({ModelStandin::tokenLine("Fini."), ModelStandin::doneLine()}));
        engine->send("Lis les notes", project, conversation.id, ChatMode::agent);
        const auto cards = [&]() -> int {
            const QList<ChatMessage> messages = engine->messages();
            return messages.isEmpty()
                       ? 0
                       : int(messages.last().tools.value_or(QList<ToolInvocation>()).size());
        };
        if (c.escape) {
            ASSERT_TRUE(TestWait::until([&] { return cards() >= 50; }, std::chrono::seconds(60)));
            // Escape in the transcript, as after a click in it.
            view->forceActiveFocus(Qt::MouseFocusReason);
            QTest::keyClick(window.window(), Qt::Key_Escape);
            ASSERT_TRUE(
                TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(20)))
                << "Escape left the turn running";
            EXPECT_LT(cards(), c.calls) << "the turn ran every call after Escape";
        } else {
            ASSERT_TRUE(
                TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)));
            settle();
            ASSERT_TRUE(waitShown("runHeader"));
            EXPECT_TRUE(headerOf().contains(QString("%1 actions").arg(c.calls)))
                << headerOf().toStdString();
            EXPECT_FALSE(shown("runCalls")) << "the calls are not folded";
            shoot("many-calls-folded");
        }
        const double growth = megabytes() - before;
        if (ProcessMemory::measured)
            EXPECT_LE(growth, 300) << c.calls << " calls took " << growth << " MB";
        std::printf("%d calls in one answer: %+.0f MB\n", c.calls, growth);
    }

    // Stored with 1,000 calls in one answer, the conversation reopens folded.
    QList<ToolInvocation> tools;
    for (int i = 0; i < 1000; ++i)
        tools.append(call("read", i % 7 == 0, QString("notes-%1.txt").arg(i)));
    ChatMessage answer = answerWith(tools);
    answer.content = "Voici les notes lues.";
    const double reopening = megabytes();
    show({message("user", "Lis les notes"), answer});
    ASSERT_TRUE(waitShown("runHeader"));
    EXPECT_TRUE(headerOf().contains("1000 actions")) << headerOf().toStdString();
    EXPECT_FALSE(shown("runCalls"));
    const double growth = megabytes() - reopening;
    if (ProcessMemory::measured) EXPECT_LE(growth, 200) << "reopening took " << growth << " MB";
    std::printf("1000 stored calls reopened: %+.0f MB\n", growth);
    click("runHeader");
    ASSERT_TRUE(waitShown("runCalls"));
    ASSERT_TRUE(window.waitForFrames());
    shoot("many-calls-unfolded");
}

// A run of 1,000 calls unfolded is laid out as the transcript is: only the cards near sight
// exist. Unfolded live after 50 calls, the window keeps drawing while the run goes on (each
// call makes its own card) and the turn ends; stored, it unfolds at once within 200 MB more and
// folding lets the cards go. Up to a minute and more on a loaded machine: a real turn of 1,000
// calls, each read and recorded.
TEST_F(ChatAreaViewTest, AnUnfoldedRunOfAThousandCallsMakesOnlyTheCardsInSight) {
    const auto megabytes = [] { return double(ProcessMemory::residentBytes()) / 1048576.0; };
    // The cards under the unfolded calls, and the card of the call in progress, folded.
    const auto cardsMade = [&] {
        int made = 0;
        for (QQuickItem* card : itemsOfType("ToolBlockView"))
            made += card->objectName() != "runCurrentCall";
        return made;
    };
    QList<std::pair<QString, std::optional<QJsonObject>>> reads;
    for (int i = 0; i < 1000; ++i)
        reads.append({"read", QJsonObject{{"path", QString("notes-%1.txt").arg(i)}}});
    engine->setAutoApprove(true);
    const Conversation conversation = show({});
    models.queueChat(
        ModelStandin::stream({ModelStandin::toolCallsLine(reads), ModelStandin::doneLine()}));
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Fini."), ModelStandin::doneLine()}));
    engine->send("Lis les notes", project, conversation.id, ChatMode::agent);
    const auto callsDone = [&] {
        int done = 0;
        for (const ChatMessage& m : engine->messages())
            done += int(m.tools.value_or(QList<ToolInvocation>()).size());
        return done;
    };
    ASSERT_TRUE(TestWait::until([&] { return callsDone() >= 50; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitShown("runHeader"));

    // The window is asked for a frame every few milliseconds: the longest gap between two is
    // the longest the window was held.
    QElapsedTimer sinceFrame;
    qint64 longestGap = 0;
    int frames = 0;
    const QMetaObject::Connection drawn =
        QObject::connect(window.window(), &QQuickWindow::frameSwapped, window.window(), [&] {
            if (sinceFrame.isValid()) longestGap = std::max(longestGap, sinceFrame.elapsed());
            sinceFrame.start();
            ++frames;
        });
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, window.window(), [&] { window.window()->update(); });
    ask.start(5);
    click("runHeader");
    const int unfoldedAt = callsDone();
    // The header pressed stays where the reader found it while the run grows under it.
    std::optional<qreal> headerAt;
    qreal headerFarthest = 0;
    QTimer watchHeader;
    QObject::connect(&watchHeader, &QTimer::timeout, window.window(), [&] {
        QQuickItem* header = item("runHeader");
        if (!header) return;
        const qreal y = header->mapToItem(view, QPointF(0, 0)).y();
        if (!headerAt) headerAt = y;
        headerFarthest = std::max(headerFarthest, std::abs(y - *headerAt));
    });
    watchHeader.start(20);
    // Held while the run goes on; the turn's closing steps are not the run's.
    ASSERT_TRUE(TestWait::until([&] { return callsDone() >= 1000; }, std::chrono::seconds(120)))
        << "the run stopped at " << callsDone() << " calls";
    ask.stop();
    watchHeader.stop();
    QObject::disconnect(drawn);
    EXPECT_LT(headerFarthest, 2) << "the header of the live run moved " << headerFarthest
                                 << " px away from the reader";
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)))
        << "the turn did not end";
    EXPECT_TRUE(shown("runCalls"));
    EXPECT_GT(frames, 10);
    // A freeze is seconds long: the bound leaves room for a machine loaded by a whole test run,
    // where 600 ms was seen.
    EXPECT_LT(longestGap, 1500) << "the window was held " << longestGap << " ms";
    EXPECT_LE(cardsMade(), 150) << "cards made out of sight";
    std::printf("unfolded live after %d calls: longest gap between frames %lld ms, %d frames, "
                "%d cards made\n",
                unfoldedAt, static_cast<long long>(longestGap), frames, cardsMade());

    // Stored: unfolded by a click within a frame's work, and folded back.
    QList<ToolInvocation> tools;
    for (int i = 0; i < 1000; ++i)
        tools.append(call("read", i % 7 == 0, QString("notes-%1.txt").arg(i)));
    show({message("user", "Lis les notes"), answerWith(tools)});
    ASSERT_TRUE(waitShown("runHeader"));
    ASSERT_TRUE(window.waitForFrames());
    const double folded = megabytes();
    QElapsedTimer unfolding;
    unfolding.start();
    click("runHeader");
    ASSERT_TRUE(window.waitForFrames());
    const qint64 unfoldMs = unfolding.elapsed();
    ASSERT_TRUE(shown("runCalls"));
    const int cardsUnfolded = cardsMade();
    const double unfoldedGrowth = megabytes() - folded;
    EXPECT_GT(cardsUnfolded, 5);
    EXPECT_LE(cardsUnfolded, 150) << "cards made out of sight";
    EXPECT_LT(unfoldMs, 2000) << "unfolding held the window";
    if (ProcessMemory::measured) EXPECT_LE(unfoldedGrowth, 200) << unfoldedGrowth << " MB";
    shoot("stored-run-unfolded");

    // The end of the run: its last cards are made as they come into sight, the first let go.
    QMetaObject::invokeMethod(view, "scrollToEnd");
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    const auto cardOf = [&](const QString& label) {
        return texts(item("runCalls")).contains(label);
    };
    EXPECT_TRUE(TestWait::until([&] { return cardOf("notes-999.txt"); }));
    EXPECT_FALSE(cardOf("notes-0.txt")) << "the first card is kept far out of sight";
    EXPECT_LE(cardsMade(), 150);
    shoot("stored-run-unfolded-end");

    // Back to the top by the keys, then folded by a click on the header.
    view->forceActiveFocus(Qt::MouseFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(window.waitForFrames());
    EXPECT_TRUE(cardOf("notes-0.txt"));
    click("runHeader");
    ASSERT_TRUE(window.waitForFrames());
    EXPECT_FALSE(shown("runCalls"));
    EXPECT_EQ(cardsMade(), 0) << "folding kept cards";
    const double foldedGrowth = megabytes() - folded;
    if (ProcessMemory::measured) EXPECT_LE(foldedGrowth, 20) << foldedGrowth << " MB kept";
    std::printf("stored 1000 calls: unfolded in %lld ms, %d cards, %+.0f MB; folded back %+.0f "
                "MB\n",
                static_cast<long long>(unfoldMs), cardsUnfolded, unfoldedGrowth, foldedGrowth);
}

TEST_F(ChatAreaViewTest, TheInspectorShowsTheCallAndRunsAPageCheckAgain) {
    QQuickItem* panel =
        window.load("import Korvu.Chat\nToolInspectorView { x: 1366; width: 0; height: 0 }");
    ASSERT_TRUE(panel);
    // The inspector takes the window alone.
    view->setVisible(false);
    panel->setX(0);
    panel->setSize(QSizeF(1366, 768));
    ToolInspector& inspector = *controller.inspector();
    panel->setProperty("model", QVariant::fromValue(&inspector));
    PendingRerun rerun;
    inspector.setRerun(rerun.function(), [](const ToolInvocation& c) { return c.tool == "check"; });
    ToolInvocation checked = call("check", false, "site/index.html");
    checked.output = "Page chargee sans erreur.";
    ToolInvocation again = checked;
    again.isError = true;
    again.output = "1 erreur de console : x is not defined";
    rerun.answer = again;
    inspector.setInvocation(checked);
    settle();

    EXPECT_EQ(textOf("inspectorLabel"), "site/index.html");
    ASSERT_TRUE(shown("rerunButton"));
    click("rerunButton");
    rerun.finish();
    ASSERT_TRUE(TestWait::until([&] { return !inspector.running(); }));
    settle();
    EXPECT_TRUE(shownTexts().contains("erreur"));
    EXPECT_TRUE(shownTexts().contains("1 erreur de console : x is not defined"));
    shoot("tool-inspector");

    QSignalSpy closed(&inspector, &ToolInspector::closeRequested);
    click("closeInspector");
    EXPECT_EQ(closed.size(), 1);
    inspector.setInvocation(call("read", false, "a.js"));
    settle();
    EXPECT_FALSE(shown("rerunButton"));
}

TEST_F(ChatAreaViewTest, TheRailMarksRequestsAndJumpsToThem) {
    QList<ChatMessage> messages;
    for (int i = 0; i < 6; ++i) {
        messages.append(message("user", QString("Demande numero %1 ").arg(i) + QString(200, 'x')));
        messages.append(message("assistant", QString("Reponse %1\n\n").arg(i).repeated(8)));
    }
    const Conversation conversation = show(messages);
    ASSERT_TRUE(waitShown("threadRail"));
    EXPECT_TRUE(shown("tick5"));
    shoot("thread-rail");

    click("tick1");
    EXPECT_EQ(view->property("flashId").toString(), messages[2].id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(view->property("focusIdx").toInt(), 1);
    ASSERT_TRUE(TestWait::until([&] { return view->property("currentPrompt").toInt() == 1; }));
    ASSERT_TRUE(TestWait::until([&] { return view->property("flashId").toString().isEmpty(); }));

    // The pointer over a tick shows its request beside it, on one line.
    QTest::mouseMove(window.window(), QmlTestWindow::centreOf(item("tick3")));
    ASSERT_TRUE(waitShown("tickBubble"));
    EXPECT_TRUE(texts(item("tickBubble")).contains(ThreadRail::bubbleText(messages[6].content)))
        << texts(item("tickBubble")).join('|').toStdString();
    shoot("thread-rail-bubble");
    QTest::mouseMove(window.window(), QPoint(5, 5));
    ASSERT_TRUE(TestWait::until([&] { return !shown("tickBubble"); }));

    // A request sent makes its own tick; the others stay the ones already made.
    QList<QPointer<QQuickItem>> made;
    for (int i = 0; i < 6; ++i)
        made.append(item(QString("tick%1").arg(i)));
    engine->appendMessage(message("user", "Demande numero 6"));
    ASSERT_TRUE(waitShown("tick6"));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(made[i]) << "tick " << i << " was made again";
        EXPECT_EQ(made[i].data(), item(QString("tick%1").arg(i))) << i;
    }

    // Fewer than three requests: no rail.
    show({message("user", "un"), message("user", "deux")});
    EXPECT_FALSE(shown("threadRail"));
}

// A long conversation in a transcript of the window's size, whose last request starts below
// the reading line: the request read is the one above it, whose row lies above the view and
// is not made. So it is when the conversation opens at its end, and when the reader goes to
// its top and is brought back to its end: the first request's row, made at the top, does not
// stay behind to claim the reading line.
TEST_F(ChatAreaViewTest, AtTheEndOfALongConversationTheRequestReadIsCurrent) {
    QList<ChatMessage> messages;
    for (int i = 0; i < 150; ++i) {
        messages.append(message("user", QString("Demande numero %1").arg(i)));
        messages.append(
            message("assistant", QString("Reponse %1\n\n").arg(i).repeated(1 + 3 * (i % 4))));
    }
    // The window starts on the conversation: the view is made over it, as the program's is.
    delete view;
    show(messages);
    view = window.load("import Korvu.Chat\nChatView { width: 780; height: 634 }");
    ASSERT_TRUE(view);
    view->setProperty("controller", QVariant::fromValue(&controller));
    ASSERT_TRUE(TestWait::until([&] { return atEnd() && shown("threadRail"); }));
    // The last request whose row starts at or above the reading line, 140 below the top; a
    // row not made lies above the rows made.
    const auto read = [&] {
        for (int i = 149; i >= 0; --i) {
            QQuickItem* row = item("item-" + messages[2 * i].id.toString(QUuid::WithoutBraces));
            if (!row || row->mapToItem(list(), QPointF(0, 0)).y() <= 140) return i;
        }
        return 0;
    };
    const auto current = [&] { return view->property("currentPrompt").toInt(); };
    EXPECT_TRUE(TestWait::until([&] { return read() > 140 && current() == read(); }))
        << "opened: current " << current() << ", read " << read();
    shoot("rail-opened-at-the-end");

    list()->setProperty("contentY", list()->property("originY"));
    const QString first = "item-" + messages[0].id.toString(QUuid::WithoutBraces);
    ASSERT_TRUE(TestWait::until([&] { return item(first) != nullptr && current() == 0; }));
    QMetaObject::invokeMethod(view, "scrollToEnd");
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    EXPECT_TRUE(TestWait::until([&] { return read() > 140 && current() == read(); }))
        << "back at the end: current " << current() << ", read " << read();
}

// The view's items swapped between two conversations 120 times, scrolled to one end and the
// other: each swap makes and drops every request row in and around sight, and the rail's places
// go with them. The view lives through it and the rail still names the request read. The list
// lays its rows out at once after each swap and scroll; every tenth swap is drawn. About 15 s
// on a loaded machine: each swap lays out some fifty rows, as opening a conversation does.
TEST_F(ChatAreaViewTest, ManySwapsBetweenTwoConversationsLeaveTheRailRight) {
    const auto turns = [](const QString& name) {
        QList<ChatMessage> messages;
        for (int i = 0; i < 40; ++i) {
            messages.append(message("user", QString("%1 demande %2").arg(name).arg(i)));
            messages.append(message("assistant", QString("Reponse %1").arg(i)));
        }
        return messages;
    };
    const QList<ChatMessage> firstTurns = turns("Premiere");
    const QList<ChatMessage> secondTurns = turns("Seconde");
    const Conversation second = show(secondTurns);
    const Conversation first = show(firstTurns);
    const auto layOut = [&] { QMetaObject::invokeMethod(list(), "forceLayout"); };
    for (int swap = 0; swap < 120; ++swap) {
        engine->loadConversation(swap % 2 == 0 ? second : first, project);
        layOut();
        if (swap % 3 == 0)
            list()->setProperty("contentY", list()->property("originY"));
        else
            QMetaObject::invokeMethod(view, "scrollToEnd");
        layOut();
        QCoreApplication::processEvents();
        if (swap % 10 == 9) ASSERT_TRUE(window.waitForFrames());
    }

    // The last swap showed the first conversation: at its top the first request is read, at
    // its end the last request whose row starts above the reading line.
    const QList<ChatMessage>& shownTurns = firstTurns;
    const auto current = [&] { return view->property("currentPrompt").toInt(); };
    const auto read = [&] {
        for (int i = 39; i >= 0; --i) {
            QQuickItem* row = item("item-" + shownTurns[2 * i].id.toString(QUuid::WithoutBraces));
            if (!row || row->mapToItem(list(), QPointF(0, 0)).y() <= 140) return i;
        }
        return 0;
    };
    list()->setProperty("contentY", list()->property("originY"));
    EXPECT_TRUE(TestWait::until([&] { return current() == 0; })) << "current " << current();
    QMetaObject::invokeMethod(view, "scrollToEnd");
    ASSERT_TRUE(TestWait::until([&] { return atEnd(); }));
    EXPECT_TRUE(TestWait::until([&] { return read() > 30 && current() == read(); }))
        << "current " << current() << ", read " << read();
    QQuickItem* tick = item(QString("tick%1").arg(current()));
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->property("content").toString(), shownTurns[2 * current()].content);
    EXPECT_TRUE(tick->property("isCurrent").toBool());
    shoot("rail-after-swaps");
}

// 150 requests: the rail is taller than the area. It opens on the last request read, keeps the
// current tick in view, scrolls to every tick, and a far jump lands on its request. About 10 s:
// the rail is turned by the wheel a notch at a time, each notch waited for.
TEST_F(ChatAreaViewTest, ALongConversationsRailFollowsTheReaderAndJumpsFar) {
    QList<ChatMessage> messages;
    for (int i = 0; i < 150; ++i) {
        messages.append(message("user", QString("Demande numero %1").arg(i)));
        messages.append(
            message("assistant", QString("Reponse %1\n\n").arg(i).repeated(1 + 3 * (i % 4))));
    }
    show(messages);
    ASSERT_TRUE(TestWait::until([&] { return atEnd() && shown("threadRail"); }));
    QQuickItem* strip = item("railStrip");
    ASSERT_TRUE(strip);
    const auto inView = [&](int index) {
        QQuickItem* tick = item(QString("tick%1").arg(index));
        if (!tick || !tick->isVisible()) return false;
        const QRectF box = tick->mapRectToItem(strip, tick->boundingRect());
        return box.top() >= -0.5 && box.bottom() <= strip->height() + 0.5;
    };
    const auto current = [&] { return view->property("currentPrompt").toInt(); };
    // Opened at its end: one of the last requests is being read, and its tick shows.
    ASSERT_TRUE(TestWait::until([&] { return current() >= 140 && inView(current()); }))
        << "current " << current();
    EXPECT_FALSE(inView(0)) << "150 ticks do not fit";
    shoot("rail-long-end");

    // The wheel over the rail reaches the first tick.
    const auto wheelUntil = [&](int index, int delta) {
        for (int turn = 0; turn < 60 && !inView(index); ++turn) {
            const QPoint at = QmlTestWindow::centreOf(strip);
            QWheelEvent wheel(at, window.window()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(ulong(200 * (turn + 1)));
            const qreal before = strip->property("contentY").toReal();
            QCoreApplication::sendEvent(window.window(), &wheel);
            // Each turn of the wheel moves the rail to its end before the next.
            (void)QTest::qWaitFor(
                [&] {
                    return strip->property("contentY").toReal() != before &&
                           !strip->property("moving").toBool();
                },
                2000);
        }
        return TestWait::until([&] { return inView(index); }, std::chrono::seconds(5));
    };
    ASSERT_TRUE(wheelUntil(0, 120));

    // A far jump: the request stands at the top of the transcript, lit, and is current.
    // Its answer is long: no later request shares the top.
    const int target = 43;
    ASSERT_TRUE(wheelUntil(target, -120));
    click(QString("tick%1").arg(target));
    const QString id = messages[2 * target].id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(view->property("flashId").toString(), id);
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* row = item("item-" + id);
        if (!row) return false;
        const qreal top = row->mapToItem(list(), QPointF(0, 0)).y();
        return std::abs(top) < 1 && current() == target;
    })) << "current "
        << current();
    // A growth of the transcript seen before the jump, while the end was followed, does not
    // bring the end back once the reader has jumped away.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->property("followingEnd").toBool());
    EXPECT_EQ(current(), target);
    shoot("rail-long-jump");
    EXPECT_TRUE(inView(target));

    // One stop of the Tab chain, on the tick last reached; the arrows, Home and End move among
    // the ticks, each brought into view.
    // Ticks far from sight are not made: they are no stop either.
    int stops = 0;
    for (int i = 0; i < 150; ++i) {
        QQuickItem* made = item(QString("tick%1").arg(i));
        stops += made && made->activeFocusOnTab() ? 1 : 0;
    }
    EXPECT_EQ(stops, 1) << "every tick is a Tab stop";
    QQuickItem* stop = item(QString("tick%1").arg(target));
    stop->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Up);
    EXPECT_TRUE(item(QString("tick%1").arg(target - 1))->hasActiveFocus());
    QTest::keyClick(window.window(), Qt::Key_Home);
    EXPECT_TRUE(item("tick0")->hasActiveFocus());
    EXPECT_TRUE(TestWait::until([&] { return inView(0); }));
    QTest::keyClick(window.window(), Qt::Key_End);
    EXPECT_TRUE(item("tick149")->hasActiveFocus());
    EXPECT_TRUE(TestWait::until([&] { return inView(149) && !inView(0); }));
    EXPECT_TRUE(item("tick149")->activeFocusOnTab());
    // The first tick, far from sight now, may be let go already: then it is no stop either.
    QQuickItem* first = item("tick0");
    EXPECT_TRUE(!first || !first->activeFocusOnTab());

    // On the accessibility bus the ticks just outside the strip, still inside the window, are
    // off the screen, not showing; those in the strip show, at either end of the rail.
    QAccessible::setActive(true);
    const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
    const QRect inWindow(window.window()->mapToGlobal(QPoint(0, 0)), window.window()->size());
    const auto expectEdges = [&](const char* where) {
        SCOPED_TRACE(where);
        // The ticks near sight are made at the frame after the rail scrolled.
        ASSERT_TRUE(window.waitForFrames());
        int first = 0;
        while (first < 150 && !inView(first))
            ++first;
        int last = first;
        while (last + 1 < 150 && inView(last + 1))
            ++last;
        ASSERT_LT(first, 150);
        for (const int outside : {first - 1, last + 1}) {
            if (outside < 0 || outside >= 150) continue;
            QAccessibleInterface* node =
                QAccessible::queryAccessibleInterface(item(QString("tick%1").arg(outside)));
            ASSERT_TRUE(node) << "tick " << outside;
            ASSERT_TRUE(inWindow.intersects(node->rect())) << "tick " << outside;
            EXPECT_TRUE(node->state().offscreen && !node->state().invisible)
                << "tick " << outside << " outside the strip reads as showing";
        }
        for (const int inside : {first, last}) {
            QAccessibleInterface* node =
                QAccessible::queryAccessibleInterface(item(QString("tick%1").arg(inside)));
            ASSERT_TRUE(node);
            EXPECT_FALSE(node->state().offscreen || node->state().invisible)
                << "tick " << inside << " in the strip reads as not showing";
        }
    };
    expectEdges("the rail at its end");
    QTest::keyClick(window.window(), Qt::Key_Home);
    ASSERT_TRUE(TestWait::until([&] { return inView(0) && !inView(149); }));
    expectEdges("the rail at its start");
}

// A conversation of 2,000 turns (about 2 MB) opens without holding the window: the rail makes
// the ticks near sight only and finds the request read without walking them all. It still
// marks the request read at the end, and reaches and jumps to the first request.
TEST_F(ChatAreaViewTest, TwoThousandTurnsOpenWithoutHoldingTheWindow) {
    QList<ChatMessage> messages;
    for (int i = 0; i < 2000; ++i) {
        messages.append(
            message("user", QString("Demande numero %1 : ").arg(i) + QString(200, 'x')));
        messages.append(message("assistant", QString("Reponse %1 ").arg(i) + QString(800, 'y')));
    }
    Conversation conversation = pm.createConversation(project.id);
    conversation.messages = messages;
    ASSERT_FALSE(pm.saveConversation(conversation));

    // The window is asked for a frame every few milliseconds: the longest gap between two is
    // the longest the window was held.
    QElapsedTimer sinceFrame;
    qint64 longestGap = 0;
    const QMetaObject::Connection drawn =
        QObject::connect(window.window(), &QQuickWindow::frameSwapped, window.window(), [&] {
            if (sinceFrame.isValid()) longestGap = std::max(longestGap, sinceFrame.elapsed());
            sinceFrame.start();
        });
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, window.window(), [&] { window.window()->update(); });
    ask.start(5);
    ASSERT_TRUE(window.waitForFrames());
    QElapsedTimer opening;
    opening.start();
    engine->loadConversation(conversation, project);
    const auto current = [&] { return view->property("currentPrompt").toInt(); };
    ASSERT_TRUE(TestWait::until([&] {
        return atEnd() && shown("threadRail") && current() >= 1990;
    })) << "current "
        << current();
    const qint64 shownAfter = opening.elapsed();
    ASSERT_TRUE(window.waitForFrames());
    ask.stop();
    QObject::disconnect(drawn);
    int ticksMade = 0;
    for (QQuickItem* cell : item("railStrip")->findChildren<QQuickItem*>())
        ticksMade += cell->objectName().startsWith("tick");
    std::printf("2,000 turns opened: shown after %lld ms, longest gap between frames %lld ms, "
                "%d ticks made\n",
                static_cast<long long>(shownAfter), static_cast<long long>(longestGap), ticksMade);
    // A tick per request at once held the window about 2 s; some 0.4 s are left, most of it the
    // engine's and the transcript's own. The bound leaves room for a machine loaded by a whole
    // test run, where 1.1 s was seen.
    EXPECT_LT(longestGap, 1800) << "the window was held " << longestGap << " ms";
    EXPECT_LT(ticksMade, 400) << "ticks made out of sight";

    // The request read has its tick, marked; Home on it reaches the first tick, whose click
    // jumps to the first request.
    QQuickItem* tick = item(QString("tick%1").arg(current()));
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->property("isCurrent").toBool());
    EXPECT_EQ(tick->property("content").toString(), messages[2 * current()].content);
    tick->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.window(), Qt::Key_Home);
    ASSERT_TRUE(item("tick0"));
    EXPECT_TRUE(item("tick0")->hasActiveFocus());
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* first = item("tick0");
        return first && first->mapToItem(item("railStrip"), QPointF(0, 0)).y() >= -0.5;
    }));
    click("tick0");
    EXPECT_EQ(view->property("flashId").toString(), messages[0].id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(TestWait::until([&] { return current() == 0; })) << "current " << current();
    shoot("rail-two-thousand");
}

// ----- The live page, drawn by the web engine -----

// The chat view in a window drawn as the application draws it, over the real engine, the
// stand-in model server and the project's real preview server. Web content is drawn only by a
// hardware scene graph: CTest runs this group under Xvfb with the X11 platform and Mesa's
// software GL; anywhere else it is skipped.
class ChatAreaPageTest : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "needs a display server";
        if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software)
            GTEST_SKIP() << "an earlier case of this process chose the software renderer";
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel("outils:8b", {"completion", "tools"}, 32768);
        for (const Project& existing : QList<Project>(pm.projects()))
            EXPECT_FALSE(pm.deleteProject(existing));
        project = *pm.createProject("Site", "", "outils:8b");
        AgentTurn::install();
        engine = ChatViewModel::create();
        controller.setEngine(engine.get());
        controller.setHasProject(true);
        controller.setProjectName(project.name);
        controller.setPreviewLookup([this](QString path) -> QCoro::Task<std::optional<QUrl>> {
            co_return co_await pm.previewURL(project.id, path);
        });
        qml.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&qml);
        component.setData("import QtQuick\nimport Korvu.Controls\nimport Korvu.Chat\n"
                          "Window { width: 1366; height: 768; visible: true; color: Theme.bg\n"
                          "ChatView { anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/tests/Page.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        item("chatView")->setProperty("controller", QVariant::fromValue(&controller));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        if (engine && engine->isStreaming()) {
            QSignalSpy finished(engine.get(), &ChatViewModel::turnFinished);
            engine->stop();
            EXPECT_TRUE(TestWait::until([&] { return !finished.isEmpty(); }));
        }
        controller.setEngine(nullptr);
        window.reset();
        ChatViewModel::setAgentTurn({});
    }

    QQuickItem* item(const QString& name) const {
        return QmlTestWindow::findItem(window->contentItem(), name);
    }
    // The page of the card under `under` (the whole view when none), when one is made.
    QQuickItem* pageView(QQuickItem* under = nullptr) const {
        QQuickItem* holder =
            QmlTestWindow::findItem(under ? under : window->contentItem(), "inlineWebPreview");
        return holder ? holder->property("item").value<QQuickItem*>() : nullptr;
    }
    // The colour drawn at the centre of an item, as the window shows it now.
    QColor colourAt(const QQuickItem* under) const {
        return QColor(window->grabWindow().pixel(QmlTestWindow::centreOf(under)));
    }
    static StandinResponse write(const QString& path, const QString& content) {
        return ModelStandin::stream(
            {ModelStandin::toolCallsLine(
                 {{"write", QJsonObject{{"path", path}, {"content", content}}}}),
             ModelStandin::doneLine()});
    }
    static QString page(const QString& title, const QString& background) {
        return "<!doctype html><html><head><title>" + title +
               "</title></head><body style='margin:0;height:100vh;background:" + background +
               "'><h1>" + title + "</h1></body></html>";
    }
    void shoot(const QString& name) {
        const QString folder = qEnvironmentVariable("KORVU_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        window->grabWindow().save(folder + "/" + name + ".png");
    }

    StandinServer server;
    ModelStandin models{server};
    ProjectManager& pm = ProjectManager::shared();
    Project project;
    std::shared_ptr<ChatViewModel> engine;
    ChatController controller;
    QQmlEngine qml;
    std::unique_ptr<QQuickWindow> window;
};

// About 25 s: a turn of five steps with its restore points, the preview server's start and two
// pages painted under software GL.
TEST_F(ChatAreaPageTest, AWrittenPageIsDrawnUnderItsRunAndDrawnAgainAfterTheNextWrite) {
    // Titled already: no title request takes one of the replies queued for the turn.
    Conversation conversation = pm.createConversation(project.id);
    conversation.titre = "Page";
    EXPECT_FALSE(pm.saveConversation(conversation));
    engine->loadConversation(conversation, project);
    // The turn writes a style sheet and the page, asks a question (the turn waits there), then
    // writes the page again.
    models.queueChat(write("site/style.css", "h1 { font-family: sans-serif; }"));
    models.queueChat(write("site/index.html", page("Un", "#f5e6c8")));
    models.queueChat(
        ModelStandin::stream({ModelStandin::toolCallsLine(
                                  {{"question", QJsonObject{{"content", "Quelle couleur ensuite ?"},
                                                            {"options", QJsonArray{"Bleu", "Vert"}},
                                                            {"recommande", "Bleu"}}}}),
                              ModelStandin::doneLine()}));
    models.queueChat(write("site/index.html", page("Deux", "#c8e6f5")));
    models.queueChat(ModelStandin::stream(
        {ModelStandin::tokenLine("La page est bleue."), ModelStandin::doneLine("stop", 8, 300)}));
    engine->send("Fais une page", project, conversation.id, ChatMode::agent);

    // Waiting on the question: the run's card, and the page under it, drawn.
    ASSERT_TRUE(TestWait::until([&] { return engine->hasPendingQuestion(); }));
    QQuickItem* header = nullptr;
    ASSERT_TRUE(
        TestWait::until([&] { return (header = item("runHeader")) && header->isVisible(); }));
    QQuickItem* web = nullptr;
    ASSERT_TRUE(TestWait::until([&] { return (web = pageView()) != nullptr; }));
    QQuickItem* webItem = web;
    EXPECT_TRUE(
        QStringList({"127.0.0.1", "localhost"}).contains(web->property("url").toUrl().host()))
        << "the project's own preview server on this machine";
    EXPECT_EQ(sitePath(web->property("url").toUrl()), "/site/index.html");
    // Loading and painting a page takes seconds on a loaded machine under software GL.
    ASSERT_TRUE(TestWait::until([&] { return colourAt(webItem) == QColor("#f5e6c8"); },
                                std::chrono::seconds(60)))
        << "the page is not drawn: " << colourAt(webItem).name().toStdString();
    EXPECT_TRUE(TestWait::until([&] { return web->property("title").toString() == "Un"; }));
    shoot("page-preview");

    // The answer lets the turn write the page again: the same preview shows the new page.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)));
    // Each change of the workspace made the card, and its page, afresh.
    ASSERT_TRUE(
        TestWait::until([&] { return (web = pageView()) && colourAt(web) == QColor("#c8e6f5"); },
                        std::chrono::seconds(60)))
        << "the page was not drawn again";
    EXPECT_TRUE(TestWait::until([&] { return web->property("title").toString() == "Deux"; }));
    shoot("page-preview-reloaded");
}

// A later turn rewrites both files an earlier turn wrote: the page moves under the new run's
// card, the earlier card's page goes away while its load may still be under way, and the window
// lives on to draw the new page. About 20 s for the same reasons as above.
TEST_F(ChatAreaPageTest, ALaterTurnRewritingThePageMovesItUnderItsOwnRun) {
    Conversation conversation = pm.createConversation(project.id);
    conversation.titre = "Page";
    EXPECT_FALSE(pm.saveConversation(conversation));
    engine->loadConversation(conversation, project);
    // The first turn writes the files in two replies, the later ones in one.
    int turns = 0;
    const auto turn = [&](const QString& title, const QString& background) {
        if (turns++ == 0) {
            models.queueChat(write("site/style.css", "h1 { color: #222; }"));
            models.queueChat(write("site/index.html", page(title, background)));
        } else {
            models.queueChat(ModelStandin::stream(
                {ModelStandin::toolCallsLine(
                     {{"write",
                       QJsonObject{{"path", "site/style.css"}, {"content", "h1 { color: #333; }"}}},
                      {"write", QJsonObject{{"path", "site/index.html"},
                                            {"content", page(title, background)}}}}),
                 ModelStandin::doneLine()}));
        }
        models.queueChat(ModelStandin::stream(
            {ModelStandin::tokenLine("Fait."), ModelStandin::doneLine("stop", 8, 300)}));
    };
    const auto drawn = [&](const QColor& colour) {
        return TestWait::until(
            [&] {
                QQuickItem* web = pageView();
                return web && web->isVisible() && colourAt(web) == colour;
            },
            std::chrono::seconds(60));
    };

    turn("Un", "#f5e6c8");
    engine->send("Fais une page", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(drawn(QColor("#f5e6c8")));
    const QString firstRun = controller.items()
                                 ->data(controller.items()->index(1), ChatItemsModel::ItemIdRole)
                                 .toString();

    // Two writes of the page under later requests, in one go: the card under the first of them
    // starts loading its page and goes away at once. The events run without
    // the deferred deletions, so that the engine's answers to that load reach a page whose card
    // is gone: the window must live through them.
    ASSERT_TRUE(pm.writeFile(project.id, "site/index.html", page("Deux", "#c8e6f5")));
    const ToolInvocation rewrite = call("write", false, "site/index.html");
    engine->appendMessage(message("user", "Encore"));
    engine->appendMessage(toolOnly(rewrite));
    engine->bumpWorkspaceRevision();
    QObject* loading = nullptr;
    ASSERT_TRUE(TestWait::until([&] {
        QQuickItem* card =
            item("item-" + engine->messages().last().id.toString(QUuid::WithoutBraces));
        QQuickItem* web = card ? pageView(card) : nullptr;
        return web && web->property("loading").toBool() && (loading = web);
    }));
    engine->appendMessage(message("user", "Et encore"));
    engine->appendMessage(toolOnly(rewrite));
    engine->bumpWorkspaceRevision();
    for (QDeadlineTimer spell(3000); !spell.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(drawn(QColor("#c8e6f5")));

    // A later turn writes both files again, in one reply.
    turn("Trois", "#d8f5c8");
    engine->send("Change la couleur", project, conversation.id, ChatMode::agent);
    ASSERT_TRUE(TestWait::until([&] { return !engine->isStreaming(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(drawn(QColor("#d8f5c8")));
    EXPECT_EQ(controller.previewPath(), "site/index.html");

    // The wheel over the page scrolls the transcript.
    QQuickItem* transcript = item("transcriptList");
    const qreal before = transcript->property("contentY").toReal();
    const QPoint over = QmlTestWindow::centreOf(pageView());
    QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    EXPECT_TRUE(
        TestWait::until([&] { return transcript->property("contentY").toReal() < before - 10; },
                        std::chrono::seconds(5)))
        << "the transcript stayed at " << before;

    QQuickItem* first = item("item-" + firstRun);
    if (first)
        EXPECT_EQ(QmlTestWindow::findItem(first, "inlineWebPreview"), nullptr)
            << "one page, under the latest run";
    shoot("page-preview-later-turn");
}

} // namespace
