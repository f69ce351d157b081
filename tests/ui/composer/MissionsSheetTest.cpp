// The missions sheet: its controller and list over the real mission queue and project store,
// and the sheet in a shown window, queuing a mission that the real runner carries out against
// the stand-in model server behind a scripted agent turn, or the agent's own for a model that
// fails.

#include "../QmlTestWindow.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionQueue.h"
#include "missions/views/MissionsSheetController.h"
#include "store/ProjectManager.h"
#include "support/FileSizeLimit.h"
#include "support/ParisTime.h"
#include "support/ScriptedAgentTurn.h"
#include "support/Waiting.h"
#include "ui/controls/Theme.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The plugins are static, so nothing loads them unless the program names them: without these two
// lines the `import Korvu.Missions` in the QML below would find no module. The macro refers to
// symbols at global scope, so it has to stay outside the anonymous namespace.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_MissionsPlugin)

namespace {

using namespace std::chrono_literals;

// A test builds its parts in a fixed order: projects first, then makeQueue(), then showSheet() if
// it needs a window. The helpers follow `sheet`, `queue` and `window` without checking them, so
// role() needs makeQueue() to have run, and item(), click(), typeText() and screenshot() need
// showSheet().
class MissionsSheetTest : public testing::Test {
protected:
    // Projects live in a manager shared by the whole process, so those an earlier test left behind
    // are deleted first; otherwise the tests on "no project" and on "the first project" would
    // depend on which tests ran before them.
    void SetUp() override {
        // The loop walks a copy of the list, because each deletion changes the list the manager
        // holds. deleteProject() gives back something false when it succeeds, hence EXPECT_FALSE.
        for (const Project& existing : QList<Project>(pm().projects()))
            EXPECT_FALSE(pm().deleteProject(existing));
        // The server has to listen before its address is put in the environment on the next line.
        // A failure here stops the test body as well, since gtest skips it after a fatal failure
        // in SetUp().
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel(QStringLiteral("gemma4:12b"), {"completion", "tools"}, 32768);
        // The turn is set on the class, not on one object, so it holds for every chat in the
        // process until TearDown() empties it or a test installs another.
        ChatViewModel::setAgentTurn(TestAgent::scriptedTurn());
    }

    // The order follows who points to whom: the window's QML holds the controller through
    // `testSheet`, and the controller holds a reference to the queue. Destroying the queue or the
    // controller first would leave the QML or the controller with a dangling pointer during the
    // teardown.
    void TearDown() override {
        window.reset();
        sheet.reset();
        queue.reset();
        ChatViewModel::setAgentTurn({});
    }

    static ProjectManager& pm() { return ProjectManager::shared(); }

    // The queue on its own file, running its missions only when `running`.
    void makeQueue(bool running = false) {
        // The file is in this test's own temporary folder, so the queue starts empty unless the
        // test wrote the file beforehand. With `running` false a queued mission stays where it is,
        // which lets the tests set its status by hand.
        queue = std::make_unique<MissionQueue>(folder.filePath("missions.json"), running);
        queue->setRunner(&runner);
        sheet = std::make_unique<MissionsSheetController>(*queue, pm());
    }

    // No test reads a failure here: the result is dereferenced at once, so a project that can't be
    // created has to be treated as a broken set-up and not as a case under test.
    Project addProject(const QString& name) {
        return *pm().createProject(name, QString(), QStringLiteral("gemma4:12b"));
    }

    // The texts of one row of the list.
    QVariant role(int row, MissionListModel::Role which) const {
        // The value comes straight from the model, with no window or delegate between, so the
        // tests of the list's texts need no shown sheet.
        MissionListModel* list = sheet->missions();
        return list->data(list->index(row), which);
    }

    // Loads the sheet through a small QML wrapper that binds its controller to a context property,
    // then makes the window active. The controller has to exist by then, since its bare pointer is
    // what the QML receives.
    QQuickItem* showSheet() {
        window = std::make_unique<QmlTestWindow>(560, 620);
        // Set before load(), because the binding `controller: testSheet` is evaluated while the
        // component is created; a name set later would be undefined at that point.
        window->engine().rootContext()->setContextProperty("testSheet", sheet.get());
        QQuickItem* root = window->load(R"(
import QtQuick
import Korvu.Missions
MissionsSheet {
    controller: testSheet
})");
        // Only the active window gives its items active focus, so key presses and the focus checks
        // would go astray if the test went on before the activation arrived.
        window->window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window->window()));
        return root;
    }
    // The search starts from the window's root at each call, so a row made or replaced since the
    // last call is found; a pointer kept from an earlier call may be out of date.
    QQuickItem* item(const QString& name) const {
        return QmlTestWindow::findItem(window->window()->contentItem(), name);
    }
    // Sends one key click per character, so the text goes through the field's own key handling and
    // mask. It only suits Latin-1 text: toLatin1() turns any other character into 0. Text with
    // other characters is sent as input method events instead.
    void typeText(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window->window(), c.toLatin1());
    }
    // The click goes to a point of the window, the centre of the target, and is received by
    // whatever item lies there, as a user's would be. The ASSERT only leaves this helper: the test
    // itself goes on after a missing target.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(window->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(target));
    }
    // The row of the newest mission.
    QQuickItem* firstRow() const {
        // A new mission goes to the front of the queue, so first() is the newest. The result is
        // null both for an empty queue and for a row the list has not created yet, which is why
        // some tests poll this until it appears.
        return queue->missions().isEmpty()
                   ? nullptr
                   : item(QStringLiteral("mission:") +
                          queue->missions().first().id.toString(QUuid::WithoutBraces));
    }
    // An empty string stands for a missing row, a missing item, a hidden item or an empty text.
    // Comparing with a real text therefore also proves that the item is visible, while a check for
    // emptiness can't tell these cases apart.
    QString rowText(QQuickItem* row, const QString& name) const {
        QQuickItem* found = row ? QmlTestWindow::findItem(row, name) : nullptr;
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
    // Does nothing unless the environment names a folder, so ordinary runs write no pictures. When
    // it does, a picture that can't be saved fails the test.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        // Lets pending property changes and layout requests through first, so the picture shows
        // the state the test has just checked.
        QCoreApplication::processEvents();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
    }

    // Members are destroyed in the reverse of this order, so it has to keep each one after what it
    // uses: `models` after `server`, `queue` after `runner` whose address it is given, then
    // `sheet`, then `window`.
    QTemporaryDir folder;
    StandinServer server;
    ModelStandin models{server};
    EngineMissionRunner runner;
    std::unique_ptr<MissionQueue> queue;
    std::unique_ptr<MissionsSheetController> sheet;
    std::unique_ptr<QmlTestWindow> window;
};

// The form

TEST_F(MissionsSheetTest, WithoutAProjectNothingCanBeQueued) {
    // add() is called although addEnabled() is false, which shows that the controller itself
    // refuses; the rule doesn't rest on the button being disabled in the QML.
    makeQueue();
    EXPECT_EQ(sheet->projectText(), QStringLiteral("Projet…"));
    EXPECT_FALSE(sheet->projectActive());
    EXPECT_TRUE(sheet->projects().isEmpty());
    sheet->setNewPrompt(QStringLiteral("Fais quelque chose"));
    EXPECT_FALSE(sheet->addEnabled());
    sheet->add();
    EXPECT_TRUE(queue->missions().isEmpty());
}

TEST_F(MissionsSheetTest, TheFormStartsOnTheFirstProjectAndKeepsAChosenOne) {
    const Project first = addProject(QStringLiteral("Alpha"));
    const Project second = addProject(QStringLiteral("Beta"));
    makeQueue();
    // The first project is read from the manager rather than taken to be "Alpha", since the order
    // of its list is the manager's affair. The test then chooses whichever of the two is not
    // first.
    const QString firstId = pm().projects().first().id;
    EXPECT_EQ(sheet->newProjectId(), firstId);
    EXPECT_TRUE(sheet->projectActive());
    sheet->chooseProject(second.id == firstId ? first.id : second.id);
    const QString chosen = *sheet->newProjectId();
    EXPECT_NE(chosen, firstId);
    EXPECT_EQ(sheet->projectText(), pm().project(chosen)->name);
    // reset() is what a new presentation of the sheet goes through: it drops the choice made
    // before, so the form doesn't reopen on an old project.
    sheet->reset();
    EXPECT_EQ(sheet->newProjectId(), firstId) << "each presentation picks the first again";
}

TEST_F(MissionsSheetTest, BlankPromptsAreRefusedAndOthersQueuedAsTyped) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    // Spaces, tabs and line feeds, alone or mixed, all count as blank. add() is called after each
    // one too, so a prompt that slipped through would show in the queue and not only in the flag.
    for (const QString& blank : {QStringLiteral("  \t "), QStringLiteral("\n"),
                                 QStringLiteral("\n\n\n"), QStringLiteral(" \n\t")}) {
        sheet->setNewPrompt(blank);
        EXPECT_FALSE(sheet->addEnabled()) << blank.toStdString();
        sheet->add();
    }
    EXPECT_TRUE(queue->missions().isEmpty());

    // The spaces around the text count for nothing in the blank check but are kept in what is
    // queued: the stored prompt still has its two spaces on each side.
    sheet->setNewPrompt(QStringLiteral("  Range le dossier  "));
    ASSERT_TRUE(sheet->addEnabled());
    sheet->add();
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions().first().prompt, QStringLiteral("  Range le dossier  "));
    EXPECT_EQ(queue->missions().first().projectId, project.id);
    EXPECT_EQ(queue->missions().first().status, Mission::Status::enAttente);
    // A successful add empties the prompt. In the refusal tests the prompt stays, so the user
    // doesn't have to type it again.
    EXPECT_TRUE(sheet->newPrompt().isEmpty());
}

// Shown on the sheet: a mission the file did not take is not listed and the sheet says why,
// the typed prompt kept; a missions file that did not read says where its copy is.
TEST_F(MissionsSheetTest, TheSheetSaysWhatTheMissionsFileDidNotTake) {
    addProject(QStringLiteral("Alpha"));
    // The unreadable file has to be on disk before makeQueue(), since this is the path the queue
    // is given when it is made.
    QFile damaged(folder.filePath("missions.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{pas une liste");
    // Closing flushes the bytes; a queue reading the file before that could find it empty instead
    // of damaged.
    damaged.close();
    makeQueue();
    showSheet();
    // The end of the copy's name varies, so it is found by pattern. Exactly one copy is expected,
    // and its name goes into the notice checked next.
    const QStringList aside = QDir(folder.path()).entryList({"missions.json.illisible-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(sheet->fileNotice(),
              "Le fichier des missions etait illisible : sa copie est gardee dans " +
                  folder.filePath(aside.first()) + ". La liste est repartie vide.");
    EXPECT_EQ(rowText(window->window()->contentItem(), "missionsFileNotice"), sheet->fileNotice());

    sheet->setNewPrompt(QStringLiteral("Range le dossier"));
    {
        // As on a full disk.
        const FileSizeLimit full(0);
        // The limit holds only inside the braces, so it is gone before the screenshot below writes
        // its own file. add() returns false here because the mission could not be saved, and the
        // queue must then not list it either: a mission only in memory would vanish at the next
        // start.
        EXPECT_FALSE(sheet->add());
    }
    EXPECT_TRUE(queue->missions().isEmpty());
    EXPECT_EQ(sheet->newPrompt(), QStringLiteral("Range le dossier"));
    EXPECT_TRUE(sheet->notice().startsWith("La mission n'a pas ete ajoutee : "))
        << sheet->notice().toStdString();
    // The controller's text and the one visible on the sheet are compared, so a notice that was
    // set but never shown fails here.
    EXPECT_EQ(rowText(window->window()->contentItem(), "missionsNotice"), sheet->notice());
    screenshot("missions-file-refused");
}

// Typed in the sheet's field, the prompt is queued as typed: no-break spaces stay; a line or
// paragraph separator is a break of the field, a line feed.
TEST_F(MissionsSheetTest, TheTypedPromptIsQueuedAsTyped) {
    addProject(QStringLiteral("Alpha"));
    makeQueue();
    showSheet();
    QQuickItem* field = item(QStringLiteral("missionPrompt"));
    ASSERT_TRUE(field);
    // The events below are sent to the field directly, but it is given the focus first, as when
    // someone types in it.
    field->forceActiveFocus();
    const QString typed = QString::fromUtf16(
        u"Relis \u00AB\u00A0index\u00A0\u00BB\u00A0: 1\u202F200 mots\u2028fin\u2029ok");
    // Each character is committed as an input method would do it, because the key clicks of
    // typeText() can't carry U+202F or the separators. Every character here fits in one QChar, so
    // going one by one splits none. sendEvent() delivers at once, so the event can live on the
    // stack.
    for (const QChar c : typed) {
        QInputMethodEvent event;
        event.setCommitString(QString(c));
        QCoreApplication::sendEvent(field, &event);
    }
    // The expected text differs from the typed one only in its two separators: "mots", U+2028,
    // "fin", U+2029, "ok" becomes three lines, while the no-break spaces U+00A0 and U+202F have to
    // come through unchanged.
    QString queued = typed;
    queued.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
    EXPECT_EQ(sheet->newPrompt(), queued);
    sheet->add();
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions().first().prompt, queued);
}

TEST_F(MissionsSheetTest, TheScheduleGoesOnlyWhileProgrammerIsOnAndTheFormKeepsItsSettings) {
    addProject(QStringLiteral("Alpha"));
    makeQueue();
    // The form's moment and this `now` are not read at the same instant, so the distance is
    // checked as 3600 seconds give or take 5.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NEAR(now.secsTo(sheet->scheduleDate()), 3600, 5) << "one hour from now";
    sheet->setScheduleEnabled(true);
    sheet->setRecurrenceRaw(QStringLiteral("quotidienne"));
    EXPECT_EQ(sheet->recurrenceText(), QStringLiteral("Chaque jour"));
    sheet->setNewPrompt(QStringLiteral("Sauvegarde"));
    sheet->add();
    ASSERT_EQ(queue->missions().size(), 1);
    const Mission daily = queue->missions().first();
    // A mission with a moment starts as `programmee`, not `enAttente`, so it isn't taken for one
    // that is ready to run.
    EXPECT_EQ(daily.status, Mission::Status::programmee);
    ASSERT_TRUE(daily.scheduledFor);
    // Compared as whole seconds since the epoch, so neither milliseconds nor the way each side
    // expresses its time zone can make equal moments differ.
    EXPECT_EQ(daily.scheduledFor->toSecsSinceEpoch(), sheet->scheduleDate().toSecsSinceEpoch());
    EXPECT_EQ(daily.recurrence, Recurrence::quotidienne);
    // Adding clears the prompt only: the switch and the recurrence stay, so several missions can
    // be given the same schedule in a row.
    EXPECT_TRUE(sheet->scheduleEnabled());
    EXPECT_EQ(sheet->recurrence(), Recurrence::quotidienne);

    // The recurrence is still "quotidienne" in the form at this point. With the switch off,
    // neither it nor the moment may reach the mission, otherwise a job meant for now would come
    // back each day.
    sheet->setScheduleEnabled(false);
    sheet->setNewPrompt(QStringLiteral("Tout de suite"));
    sheet->add();
    ASSERT_EQ(queue->missions().size(), 2);
    EXPECT_FALSE(queue->missions().first().scheduledFor);
    EXPECT_FALSE(queue->missions().first().recurrence);
    sheet->setScheduleEnabled(true);
    EXPECT_EQ(sheet->recurrence(), Recurrence::quotidienne) << "the earlier choice shows again";
}

TEST_F(MissionsSheetTest, NoMomentBeforeNowCanBePicked) {
    makeQueue();
    QDateTime now = QDateTime::currentDateTime();
    // A fixed clock makes the comparison below exact. The lambda holds `now` by reference, so the
    // controller may only ask for the time while this test's local still exists.
    sheet->setClock([&] { return now; });
    // Two days ago is brought up to the present moment rather than refused, so the form always
    // holds a moment that can be used.
    sheet->setScheduleDate(now.addDays(-2));
    EXPECT_EQ(sheet->scheduleDate(), now);
    // The typed form stops at the minute, so the seconds of `now` are lost on the way; the check
    // that follows compares only the date.
    EXPECT_TRUE(sheet->setScheduleText(now.addDays(3).toString("dd/MM/yyyy HH:mm")));
    EXPECT_EQ(sheet->scheduleDate().date(), now.addDays(3).date());
    // Text that doesn't read returns false and leaves the previous moment in place: the date is
    // still the one three days ahead.
    EXPECT_FALSE(sheet->setScheduleText(QStringLiteral("32/13/2026 99:99")));
    EXPECT_EQ(sheet->scheduleDate().date(), now.addDays(3).date());
}

// A moment typed in the date field and "Ajouter" clicked at once, the field never left: the
// mission waits for that moment; one that does not read queues nothing and stays in the field.
TEST_F(MissionsSheetTest, AddingTakesTheMomentTheDateFieldShows) {
    addProject(QStringLiteral("Alpha"));
    makeQueue();
    // reset() starts the form as a presentation does, before the window shows it.
    sheet->reset();
    showSheet();
    click(item("scheduleSwitch"));
    ASSERT_TRUE(sheet->scheduleEnabled());
    click(item("missionPrompt"));
    typeText(QStringLiteral("Sauvegarde du soir"));
    // Only digits are typed, as the field puts in the separators: 12 digits "ddMMyyyyHHmm" show as
    // "dd/MM/yyyy HH:mm". Everything is selected first so that the digits replace the moment
    // already there instead of landing inside it.
    const auto typeDate = [&](const QString& digits) {
        QQuickItem* field = item("scheduleDate");
        click(field);
        QMetaObject::invokeMethod(field, "selectAll");
        typeText(digits);
    };

    // Three days ahead is after the present at any hour the test runs, so the rule that brings
    // past moments up to now can't change it.
    const QDateTime wanted(QDate::currentDate().addDays(3), QTime(7, 30));
    typeDate(wanted.toString("ddMMyyyyHHmm"));
    EXPECT_EQ(item("scheduleDate")->property("text").toString(),
              wanted.toString("dd/MM/yyyy HH:mm"));
    // The date field still has the focus here. Unless adding takes in the field's pending text
    // first, the mission would get the form's earlier moment, about an hour from now.
    click(item("addMission"));
    ASSERT_EQ(queue->missions().size(), 1);
    ASSERT_TRUE(queue->missions().first().scheduledFor);
    EXPECT_EQ(*queue->missions().first().scheduledFor, wanted);
    EXPECT_EQ(item("scheduleDate")->property("text").toString(),
              wanted.toString("dd/MM/yyyy HH:mm"))
        << "the field keeps the moment the mission took";

    click(item("missionPrompt"));
    typeText(QStringLiteral("Encore"));
    // The digits stand for day 32, month 13, year 2026, at 99:99. The field accepts them as
    // characters; it is reading them as a moment that fails.
    typeDate(QStringLiteral("321320269999"));
    // Read before the click, so the later comparison shows that the refusal left the user's text
    // alone and did not put back the last good moment.
    const QString typed = item("scheduleDate")->property("text").toString();
    click(item("addMission"));
    EXPECT_EQ(queue->missions().size(), 1) << "a moment that does not read queued a mission";
    EXPECT_EQ(item("scheduleDate")->property("text").toString(), typed);
    EXPECT_EQ(sheet->newPrompt(), QStringLiteral("Encore"));
    screenshot("missions-unreadable-date");
}

// A moment that does not exist is refused under the field, whether "Ajouter" is pressed with
// the field focused or the field was left first; "Ajouter" then queues nothing, at no other
// moment, until a moment that exists is typed.
TEST_F(MissionsSheetTest, AMomentThatDoesNotExistIsRefusedUnderTheField) {
    ParisTime zone; // 28 March 2027 goes from 02:00 straight to 03:00 there
    addProject(QStringLiteral("Alpha"));
    makeQueue();
    sheet->reset();
    showSheet();
    click(item("scheduleSwitch"));
    ASSERT_TRUE(sheet->scheduleEnabled());
    click(item("missionPrompt"));
    typeText(QStringLiteral("Rapport"));
    const auto typeDate = [&](const QString& digits) {
        QQuickItem* field = item("scheduleDate");
        click(field);
        QMetaObject::invokeMethod(field, "selectAll");
        typeText(digits);
    };
    // Returns an empty string when the line is hidden as well as when it has no text, so one check
    // covers both "no error" and "error not shown".
    const auto errorLine = [&] {
        QQuickItem* line = item("scheduleError");
        return line && line->isVisible() ? line->property("text").toString() : QString();
    };
    struct Case {
        const char* name;
        const char* digits;
        const char* shown;
    };
    // Each case fails for its own reason: 02:30 lies in the hour the clocks jump over that day, 31
    // February is not in the calendar, and 25 is not an hour. All three can still be typed, so
    // `shown` is the digits with their separators.
    const Case cases[] = {
        {"SkippedByTheChange", "280320270230", "28/03/2027 02:30"},
        {"NoSuchDay", "310220271000", "31/02/2027 10:00"},
        {"NoSuchHour", "241220262500", "24/12/2026 25:00"},
    };
    for (const Case& c : cases) {
        // The two ways reach the check differently: with false the click on "Ajouter" comes while
        // the field is being edited, with true the Tab has already ended the editing. A refusal
        // tied only to leaving the field, or only to the button, would miss one of them.
        for (const bool leftFirst : {false, true}) {
            typeDate(QString::fromLatin1(c.digits));
            if (leftFirst) QTest::keyClick(window->window(), Qt::Key_Tab);
            // Checks the set-up itself: if Tab did not move the focus, both rounds would test the
            // same path.
            EXPECT_EQ(item("scheduleDate")->hasActiveFocus(), !leftFirst) << c.name;
            click(item("addMission"));
            EXPECT_TRUE(queue->missions().isEmpty()) << c.name << " left first: " << leftFirst;
            EXPECT_FALSE(errorLine().isEmpty()) << c.name << " left first: " << leftFirst;
            EXPECT_EQ(item("scheduleDate")->property("text").toString(),
                      QString::fromLatin1(c.shown))
                << c.name;
            // The prompt has to survive each refusal for the next round to mean anything, since a
            // blank prompt would be refused whatever the date.
            EXPECT_EQ(sheet->newPrompt(), QStringLiteral("Rapport")) << c.name;
        }
    }
    // The last round was hour 25, so the line carries the general message. The skipped hour typed
    // next has a message of its own, because its day, month and hour each look right.
    EXPECT_EQ(errorLine(), QStringLiteral("Ce moment n'existe pas : verifie le jour, le mois et "
                                          "l'heure (jj/mm/aaaa hh:mm)."));
    typeDate(QStringLiteral("280320270230"));
    QTest::keyClick(window->window(), Qt::Key_Tab);
    EXPECT_EQ(
        errorLine(),
        QStringLiteral("Ce moment n'existe pas : le changement d'heure saute cette heure-la."));
    screenshot("missions-moment-refused");

    // Mended, the line goes and the mission waits for the moment typed.
    const QDateTime wanted(QDate(2027, 3, 28), QTime(3, 0), Qt::LocalTime);
    // 03:00 is the first moment that exists after the jump from 02:00, so this also checks that
    // the refusal doesn't reach past the missing hour.
    typeDate(wanted.toString("ddMMyyyyHHmm"));
    click(item("addMission"));
    EXPECT_TRUE(errorLine().isEmpty());
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(*queue->missions().first().scheduledFor, wanted);
}

// The list

TEST_F(MissionsSheetTest, EachStatusShowsItsLabelAndTheActionsItAllows) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    // Retry is offered for the blocked and the interrupted missions alone, and the running mark
    // for `enCours` alone.
    const struct {
        Mission::Status status;
        const char* label;
        bool retry;
        bool running;
    } table[] = {
        {Mission::Status::programmee, "Programmée", false, false},
        {Mission::Status::enAttente, "En attente", false, false},
        {Mission::Status::enCours, "En cours", false, true},
        {Mission::Status::terminee, "Terminée", false, false},
        {Mission::Status::bloquee, "Bloquée", true, false},
        {Mission::Status::interrompue, "Interrompue", true, false},
    };
    // Missions pile up from one round to the next, but each new one goes on top, so row 0 and
    // first() are those of the current round.
    for (const auto& c : table) {
        SCOPED_TRACE(c.label);
        // enqueue() gives back something false when it succeeds. Each mission gets a moment and a
        // recurrence, so what a row then shows or hides depends on its status and not on missing
        // data.
        EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Travail"),
                                    QDateTime::currentDateTime().addDays(1),
                                    Recurrence::hebdomadaire));
        const QUuid id = queue->missions().first().id;
        // The status is written directly, since the queue isn't running: `enCours` and the end
        // states are reached without a runner or a model.
        queue->update(id, [&](Mission& mission) { mission.status = c.status; });
        EXPECT_EQ(role(0, MissionListModel::statusLabelRole).toString(),
                  QString::fromUtf8(c.label));
        EXPECT_EQ(role(0, MissionListModel::canRetryRole).toBool(), c.retry);
        EXPECT_EQ(role(0, MissionListModel::runningRole).toBool(), c.running);
        EXPECT_EQ(role(0, MissionListModel::recurrenceTextRole).toString(),
                  QStringLiteral("Chaque semaine"))
            << "the recurrence shows in every status";
        EXPECT_EQ(role(0, MissionListModel::scheduledTextRole).toString().isEmpty(),
                  c.status != Mission::Status::programmee)
            << "the moment shows only while scheduled";
        EXPECT_FALSE(role(0, MissionListModel::hasConversationRole).toBool());
    }
}

// A moment of another year than this one says its year: a mission set for next year does not
// read like next week's.
TEST_F(MissionsSheetTest, AScheduledMomentOfAnotherYearSaysItsYear) {
    // The day is passed in rather than read from the clock, so the result doesn't change with the
    // year the test runs in.
    const QDate today(2026, 12, 18);
    struct Case {
        const char* name;
        QDateTime moment;
        bool year;
    };
    const Case cases[] = {
        {"ThisYear", QDateTime(QDate(2026, 12, 25), QTime(9, 5)), false},
        {"NextYear", QDateTime(QDate(2027, 3, 28), QTime(3, 30)), true},
        {"LastYear", QDateTime(QDate(2025, 12, 25), QTime(9, 5)), true},
    };
    for (const Case& c : cases) {
        const QString shown = MissionListModel::scheduledText(c.moment, today);
        // With today in 2026, the 25 December 2026 moment has to leave its year out, while 28
        // March 2027 and 25 December 2025 have to show theirs. Being in the past or the future
        // makes no difference, only the year does.
        EXPECT_EQ(shown.contains(QString::number(c.moment.date().year())), c.year)
            << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.moment.time().toString("HH:mm"))) << c.name;
    }
}

// A row's buttons take their clicks: "Relancer" relaunches the mission and leaves the row
// folded, as a click on the header unfolds it.
TEST_F(MissionsSheetTest, ARowsButtonRelaunchesWithoutUnfoldingTheRow) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Travail")));
    const QUuid id = queue->missions().first().id;
    // Blocked, because that status is one of those that offer "Relancer".
    queue->update(id, [](Mission& mission) { mission.status = Mission::Status::bloquee; });
    sheet->reset();
    showSheet();
    QQuickItem* row = firstRow();
    ASSERT_TRUE(row);
    // A click is aimed at an item's centre in the window, so the row has to be laid out first;
    // before that the button's place and size may not be final.
    ASSERT_TRUE(window->waitForFrames());
    // The row's buttons lie inside its header, which has a click of its own. If the button let the
    // press through, one click would do both things.
    click(QmlTestWindow::findItem(row, QStringLiteral("retryMission")));
    EXPECT_EQ(queue->mission(id)->status, Mission::Status::enAttente);
    EXPECT_FALSE(row->property("expanded").toBool()) << "the click also unfolded the row";
    click(QmlTestWindow::findItem(row, QStringLiteral("missionHeader")));
    EXPECT_TRUE(row->property("expanded").toBool());
}

// "Ouvrir la conversation" of a mission whose project was deleted keeps the sheet and says why,
// instead of closing it on a window left with no project.
TEST_F(MissionsSheetTest, OpeningTheConversationOfADeletedProjectKeepsTheSheetAndSaysSo) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Travail")));
    const QUuid id = queue->missions().first().id;
    // The mission needs a conversation for its open button to be there at all; with it set, the
    // deleted project is the only reason left to refuse.
    queue->update(id, [](Mission& mission) {
        mission.status = Mission::Status::terminee;
        mission.conversationId = QStringLiteral("chat_1");
    });
    EXPECT_FALSE(pm().deleteProject(*pm().project(project.id)));
    sheet->reset();
    showSheet();
    // The spies are made before the click so they catch anything it emits. Both must stay at 0:
    // dismissing the sheet without opening the conversation would hide the notice along with it.
    QSignalSpy opened(sheet.get(), &MissionsSheetController::openConversation);
    QSignalSpy dismissed(sheet.get(), &MissionsSheetController::dismissRequested);
    ASSERT_TRUE(window->waitForFrames());
    click(QmlTestWindow::findItem(firstRow(), QStringLiteral("openMission")));
    EXPECT_EQ(opened.size(), 0);
    EXPECT_EQ(dismissed.size(), 0);
    QQuickItem* notice = item(QStringLiteral("missionsNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("Le projet de cette mission a ete supprime : sa conversation ne peut "
                             "plus s'ouvrir."));
    screenshot("missions-deleted-project");
    // The notice belongs to one presentation, so reset() has to clear it. The item is the same one
    // as before, and only its visibility is expected to change.
    sheet->reset();
    EXPECT_FALSE(notice->isVisible()) << "the sheet shown again starts without it";
}

TEST_F(MissionsSheetTest, TheDetailsCountStepsDurationAndFilesAndNameADeletedProject) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Un pas")));
    const QUuid id = queue->missions().first().id;
    EXPECT_EQ(role(0, MissionListModel::projectNameRole).toString(), QStringLiteral("Alpha"));
    // A mission that hasn't run gives empty texts rather than zeros, so its row doesn't claim "0
    // s" or "0 fichier(s)".
    EXPECT_TRUE(role(0, MissionListModel::stepTextRole).toString().isEmpty());
    EXPECT_TRUE(role(0, MissionListModel::durationTextRole).toString().isEmpty());
    EXPECT_TRUE(role(0, MissionListModel::filesTextRole).toString().isEmpty());
    // The details are derived from these fields: the end is set 42 seconds after the start, which
    // reads "42 s", and the two paths read "2 fichier(s)".
    queue->update(id, [](Mission& mission) {
        mission.status = Mission::Status::terminee;
        mission.stepCount = 1;
        mission.startedAt = QDateTime::currentDateTimeUtc();
        mission.finishedAt = mission.startedAt->addSecs(42);
        mission.filesChanged = {"a.txt", "b/c.txt"};
        mission.conversationId = QStringLiteral("chat_1");
    });
    EXPECT_EQ(role(0, MissionListModel::stepTextRole).toString(), QStringLiteral("1 étapes"));
    EXPECT_EQ(role(0, MissionListModel::durationTextRole).toString(), QStringLiteral("42 s"));
    EXPECT_EQ(role(0, MissionListModel::filesTextRole).toString(), QStringLiteral("2 fichier(s)"));
    EXPECT_TRUE(role(0, MissionListModel::hasConversationRole).toBool());
    EXPECT_TRUE(sheet->hasFinished());

    EXPECT_FALSE(pm().deleteProject(*pm().project(project.id)));
    // The name is looked up when asked for, not stored with the mission. Once the project is gone,
    // the row falls back to the project's id instead of going blank.
    EXPECT_EQ(role(0, MissionListModel::projectNameRole).toString(), project.id);
}

TEST_F(MissionsSheetTest, TheListInsertsAndRemovesRowsWithoutResetting) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    MissionListModel* list = sheet->missions();
    // A model reset makes a view drop and rebuild all of its rows, which would lose what they
    // hold, such as being unfolded or having the focus. The counts at the end prove that each
    // change touched one row only.
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(list, &QAbstractItemModel::rowsRemoved);
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("un")));
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("deux")));
    EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("trois")));
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(role(0, MissionListModel::promptRole).toString(), QStringLiteral("trois"));
    // The order is "trois", "deux", "un" at this point, so index 1 is "deux". Its removal leaves
    // "un" at row 1, which also shows that the rows below move up.
    EXPECT_FALSE(queue->remove(queue->missions().at(1).id));
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(role(1, MissionListModel::promptRole).toString(), QStringLiteral("un"));
    EXPECT_EQ(inserts.size(), 3);
    EXPECT_EQ(removals.size(), 1);
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(MissionsSheetTest, ClearingRemovesOnlyTheFinishedAndOpeningNeedsAConversation) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    // Since new missions go on top, the finished one, queued first, ends up last, and the
    // interrupted one is first. Only the finished one gets a conversation.
    for (const Mission::Status status :
         {Mission::Status::terminee, Mission::Status::bloquee, Mission::Status::interrompue}) {
        EXPECT_FALSE(queue->enqueue(project.id, Mission::label(status)));
        queue->update(queue->missions().first().id, [&](Mission& mission) {
            mission.status = status;
            if (status == Mission::Status::terminee) mission.conversationId = "chat_7";
        });
    }
    QSignalSpy opened(sheet.get(), &MissionsSheetController::openConversation);
    QSignalSpy dismissed(sheet.get(), &MissionsSheetController::dismissRequested);
    sheet->open(queue->missions().first().id.toString(QUuid::WithoutBraces)); // no conversation
    EXPECT_EQ(opened.size(), 0);
    // This one has a conversation, so a single call both asks for it, with the project's id then
    // the conversation's, and asks for the sheet to close.
    sheet->open(queue->missions().last().id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().at(0).toString(), project.id);
    EXPECT_EQ(opened.first().at(1).toString(), QStringLiteral("chat_7"));
    EXPECT_EQ(dismissed.size(), 1);

    // "Finished" means `terminee` and nothing else: the blocked and interrupted missions stay,
    // since they can still be relaunched.
    sheet->removeFinished();
    EXPECT_FALSE(sheet->hasFinished());
    ASSERT_EQ(queue->missions().size(), 2);
    EXPECT_EQ(sheet->missions()->rowCount(), 2);
}

// The sheet in a window

TEST_F(MissionsSheetTest, AMissionAddedNowRunsAndItsRowFollowsItToTheEnd) {
    const Project project = addProject(QStringLiteral("Alpha"));
    // A first restore point, so that the run's changes are counted from it.
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("lisezmoi.txt"), QStringLiteral("x")));
    // checkpoint() is a coroutine, and waitFor() runs the event loop until it is done. Without the
    // wait the mission could start before the restore point exists, and lisezmoi.txt could be
    // counted among its changes.
    QCoro::waitFor(pm().checkpoint(project.id, QStringLiteral("depart")));
    makeQueue(true);
    showSheet();
    ASSERT_TRUE(item("noMission")->isVisible());
    screenshot("missions-empty");

    // The first answer writes a file, slowly enough to see the run; the second ends it.
    models.queueChat(
        ModelStandin::stream({ModelStandin::toolCallsLine(
                                  {{QStringLiteral("write"),
                                    QJsonObject{{"path", "bonjour.txt"}, {"content", "Bonjour"}}}}),
                              ModelStandin::doneLine(QStringLiteral("stop"), 3, 7)},
                             1500));
    // Both answers are queued before the mission is added, because the running queue may start it
    // at once. They are served in order: the tool call first, then the text that closes the turn.
    models.queueChat(ModelStandin::stream({ModelStandin::tokenLine(QStringLiteral("C'est fait.")),
                                           ModelStandin::doneLine(QStringLiteral("stop"), 3, 7)}));
    QQuickItem* prompt = item("missionPrompt");
    prompt->forceActiveFocus();
    typeText(QStringLiteral("Ecris bonjour.txt"));
    click(item("addMission"));
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_TRUE(sheet->newPrompt().isEmpty());

    // The row is looked up again at each poll, as it may not exist yet. The first answer's 1500 ms
    // delay keeps "En cours" on show long enough for a poll to see it.
    ASSERT_TRUE(TestWait::until(
        [&] { return rowText(firstRow(), "missionStatus") == QStringLiteral("En cours"); }));
    QQuickItem* row = firstRow();
    EXPECT_TRUE(QmlTestWindow::findItem(row, "missionDots")->isVisible());
    // A mission under way offers no removal, so it can't be taken out of the queue beneath its
    // runner from this row.
    EXPECT_FALSE(QmlTestWindow::findItem(row, "removeMission")->isVisible());
    EXPECT_TRUE(item("queueDots")->isVisible());
    screenshot("missions-running");

    ASSERT_TRUE(TestWait::until(
        [&] { return rowText(firstRow(), "missionStatus") == QStringLiteral("Terminée"); }, 2min));
    row = firstRow();
    EXPECT_EQ(rowText(row, "missionSteps"), QStringLiteral("1 étapes"));
    EXPECT_FALSE(rowText(row, "missionDuration").isEmpty());
    // The one file is bonjour.txt; lisezmoi.txt was already in the restore point and doesn't
    // count.
    EXPECT_EQ(rowText(row, "missionFiles"), QStringLiteral("1 fichier(s)"));
    EXPECT_TRUE(QmlTestWindow::findItem(row, "openMission")->isVisible());
    EXPECT_FALSE(QmlTestWindow::findItem(row, "retryMission")->isVisible());
    // Waited for, since the sheet's own busy mark need not go out at the same instant as the row
    // changes its label.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("queueDots")->isVisible(); }));
    EXPECT_TRUE(item("removeFinished")->isVisible());

    click(QmlTestWindow::findItem(row, "missionHeader"));
    EXPECT_TRUE(row->property("expanded").toBool());
    EXPECT_TRUE(QmlTestWindow::findItem(row, "missionResult")->isVisible());
    EXPECT_EQ(QmlTestWindow::findItem(row, "missionSummary")->property("text").toString(),
              QStringLiteral("C'est fait."));
    // The unfolding's 0.15 s animation has run its course.
    const qreal header = QmlTestWindow::findItem(row, "missionHeader")->height();
    // The height grows during the animation, so it is polled. More than 40 above the header can
    // only come from the result area having opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->height() > header + 40; }));
    screenshot("missions-finished-unfolded");

    // The agent's own turn, whose model cuts each of its answers (the first try and the
    // retries) midway: the mission is blocked with the cause, never finished.
    AgentTurn::install();
    // The answer sends two pieces of text and no closing line, so the client has received
    // something when the connection ends.
    const auto cut = [] {
        return StandinResponse::cutLines({ModelStandin::tokenLine(QStringLiteral("Voici ")),
                                          ModelStandin::tokenLine(QStringLiteral("le debut"))});
    };
    // Three answers are needed, one for the first try and one for each of two retries; with fewer,
    // the last try would meet something other than a cut.
    for (int attempt = 0; attempt < 3; ++attempt)
        models.queueChat(cut());
    prompt->forceActiveFocus();
    typeText(QStringLiteral("Ecris la page"));
    click(item("addMission"));
    ASSERT_EQ(queue->missions().size(), 2);
    // The id is kept so that the wait and the final check follow this mission itself, whatever its
    // place in the list.
    const QUuid failing = queue->missions().first().id;
    // The retries wait between tries.
    ASSERT_TRUE(
        TestWait::until([&] { return queue->mission(failing)->finishedAt.has_value(); }, 2min));
    row = firstRow();
    // The queue can record the end before the row shows it. The test for emptiness is needed
    // because rowText() is empty for a row that isn't there, and empty also differs from "En
    // cours".
    ASSERT_TRUE(TestWait::until([&] {
        return !rowText(row, "missionStatus").isEmpty() &&
               rowText(row, "missionStatus") != QStringLiteral("En cours");
    }));
    EXPECT_EQ(rowText(row, "missionStatus"), QStringLiteral("Bloquée"));
    click(QmlTestWindow::findItem(row, "missionHeader"));
    ASSERT_TRUE(row->property("expanded").toBool());
    EXPECT_TRUE(rowText(row, "missionSummary")
                    .startsWith(QStringLiteral("La connexion au serveur a ete coupee.")))
        << rowText(row, "missionSummary").toStdString();
    EXPECT_TRUE(QmlTestWindow::findItem(row, "retryMission")->isVisible());
    // The unfolding has run its course: the row holds its header, the rule and the cause (a
    // laid out result is over its 20 points of padding).
    QQuickItem* result = QmlTestWindow::findItem(row, "missionResult");
    const qreal blockedHeader = QmlTestWindow::findItem(row, "missionHeader")->height();
    // The needed height is the sum of the parts: the header, 1 for the rule, and the full implicit
    // height of the result. The check for more than 30 keeps the wait from ending while the result
    // still has only its padding.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return result->implicitHeight() > 30 &&
               row->height() >= blockedHeader + 1 + result->implicitHeight();
    }));
    screenshot("missions-blocked-unfolded");

    // Clearing the finished ones takes the done mission away and leaves the blocked one.
    click(item("removeFinished"));
    // Two missions were listed, one finished and one blocked, so exactly the blocked one has to
    // remain.
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions().first().id, failing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->missions()->rowCount() == 1; }));
    EXPECT_EQ(rowText(firstRow(), "missionStatus"), QStringLiteral("Bloquée"));
}

TEST_F(MissionsSheetTest, ADailyMissionShowsItsNextTime) {
    addProject(QStringLiteral("Alpha"));
    makeQueue(false);
    showSheet();
    click(item("scheduleSwitch"));
    ASSERT_TRUE(sheet->scheduleEnabled());
    ASSERT_TRUE(item("scheduleDate")->isVisible());
    sheet->setRecurrenceRaw(QStringLiteral("quotidienne"));
    item("missionPrompt")->forceActiveFocus();
    typeText(QStringLiteral("Sauvegarde du soir"));
    // The mission is added by keys alone: Tab from the prompt lands on the add button and Space
    // presses it. A change in the tab order would therefore fail the size check that follows.
    QTest::keyClick(window->window(), Qt::Key_Tab);
    QTest::keyClick(window->window(), Qt::Key_Space);
    ASSERT_EQ(queue->missions().size(), 1);
    QQuickItem* row = nullptr;
    // The predicate also stores the row it finds, so the checks below use the very one that ended
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = firstRow()) != nullptr; }));
    EXPECT_EQ(rowText(row, "missionStatus"), QStringLiteral("Programmée"));
    // The expected text comes from the model's own formatter, so this checks that the row shows
    // the mission's moment, whatever the current year makes of its wording.
    EXPECT_EQ(rowText(row, "missionScheduled"),
              MissionListModel::scheduledText(*queue->missions().first().scheduledFor));
    EXPECT_EQ(rowText(row, "missionRecurrence"), QStringLiteral("Chaque jour"));
    EXPECT_FALSE(QmlTestWindow::findItem(row, "openMission")->isVisible());
    EXPECT_TRUE(QmlTestWindow::findItem(row, "removeMission")->isVisible());
    screenshot("missions-daily");
    click(QmlTestWindow::findItem(row, "removeMission"));
    EXPECT_TRUE(queue->missions().isEmpty());
}

// The sheet's menus are drawn in the window's colours: an entry highlighted by the keys reads
// in the text colour on the hover colour, like the others on the raised surface.
TEST_F(MissionsSheetTest, ItsMenusReadInTheThemesColours) {
    addProject(QStringLiteral("Alpha"));
    makeQueue();
    // The recurrence shows with a schedule.
    sheet->setScheduleEnabled(true);
    ASSERT_TRUE(showSheet());
    ASSERT_TRUE(window->waitForFrames());
    for (const char* opener : {"projectMenuButton", "recurrenceButton"}) {
        SCOPED_TRACE(opener);
        click(item(QString::fromLatin1(opener)));
        // `opener` is a plain C string, so it is compared through std::string: comparing two
        // pointers would compare addresses, not letters.
        const QString menuName = opener == std::string("projectMenuButton")
                                     ? QStringLiteral("projectMenu")
                                     : QStringLiteral("recurrenceMenu");
        // A menu is a popup and not an item of the window's tree, so it is found among the
        // window's QObject children instead of by item().
        QObject* menu = window->window()->findChild<QObject*>(menuName);
        ASSERT_TRUE(menu);
        // `opened` turns true only when the menu has finished appearing, and a key pressed before
        // that could be lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
        QTest::keyClick(window->window(), Qt::Key_Down);
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The index is -1 until an entry is current, so the wait goes on until Down has
                // taken effect and there is an entry to ask for.
                const int current = menu->property("currentIndex").toInt();
                if (current < 0) return false;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry),
                                          Q_ARG(int, current));
                return entry && entry->property("highlighted").toBool();
            },
            5000));
        // A missing object gives an invalid colour, which equals none of the theme's, so a missing
        // part fails the comparison instead of crashing the test.
        const auto colourOf = [](QObject* object) {
            return object ? object->property("color").value<QColor>() : QColor();
        };
        EXPECT_EQ(colourOf(menu->property("background").value<QObject*>()), Theme::surface());
        EXPECT_EQ(colourOf(entry->property("background").value<QObject*>()), Theme::surfaceHover());
        EXPECT_EQ(colourOf(entry->property("contentItem").value<QObject*>()), Theme::text());
        // The menu has to be gone before the next round, or the click on the second button could
        // go to closing this one.
        QTest::keyClick(window->window(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
    }
}

// The list of missions is walked by the arrows whatever control of a row holds the focus: from a
// row's own button, Down goes on to the next row, not back to the row that holds the button;
// Down reaches the last row and Up the first, each in the list's strip with its ring; Right and
// Left go among a row's own buttons.
TEST_F(MissionsSheetTest, TheArrowsGoFromRowToRowFromARowsOwnButtons) {
    const Project project = addProject(QStringLiteral("Alpha"));
    makeQueue();
    // Finished with a conversation, each row shows both its open and its remove button, the two
    // that the keys have to reach.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(queue->enqueue(project.id, QStringLiteral("Mission numero %1").arg(n)));
        queue->update(queue->missions().first().id, [&](Mission& mission) {
            mission.status = Mission::Status::terminee;
            mission.conversationId = QStringLiteral("chat_%1").arg(n);
        });
    }
    sheet->reset();
    showSheet();
    ASSERT_TRUE(window->waitForFrames());
    QQuickWindow* shown = window->window();
    QQuickItem* list = item(QStringLiteral("missionList"));
    ASSERT_TRUE(list);
    QList<QQuickItem*> headers;
    // The headers are gathered in the queue's order, newest first, so index 0 is "Mission numero
    // 3" and index 2 is "Mission numero 1".
    for (const Mission& mission : queue->missions()) {
        QQuickItem* row =
            item(QStringLiteral("mission:") + mission.id.toString(QUuid::WithoutBraces));
        ASSERT_TRUE(row);
        headers.append(QmlTestWindow::findItem(row, QStringLiteral("missionHeader")));
    }
    // Reaching a row means three things: the focus is exactly on its header, the header's middle
    // lies within the list's height, so the list has scrolled to it, and its ring shows. The early
    // return avoids judging the place and ring of some other item.
    const auto rowReached = [&](int index, const std::string& how) {
        QQuickItem* focus = shown->activeFocusItem();
        EXPECT_EQ(focus, headers[index]) << how << ": the focus is not on row " << index;
        if (focus != headers[index]) return;
        const QPointF middle = focus->mapToItem(list, QPointF(0, focus->height() / 2));
        EXPECT_TRUE(middle.y() >= 0 && middle.y() <= list->height()) << how << ": out of sight";
        QQuickItem* ring = QmlTestWindow::findItem(focus, QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible()) << how << ": no ring";
    };
    // From each row's own button, Down goes to the next row and Up to the one before.
    for (int i = 0; i < headers.size(); ++i) {
        QQuickItem* open = QmlTestWindow::findItem(headers[i], QStringLiteral("openMission"));
        ASSERT_TRUE(open && open->isVisible());
        // The reason says the focus came by the keyboard, as controls may draw their ring only
        // then.
        open->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shown, Qt::Key_Down);
        if (i + 1 < headers.size())
            rowReached(i + 1, "Down from the button of row " + std::to_string(i));
        else
            EXPECT_TRUE(headers[i]->isAncestorOf(shown->activeFocusItem()))
                << "Down from the last row's button leaves the row";
        // Down has just moved the focus away, so it is put back on the button before Up is tried
        // from the same starting point.
        open->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shown, Qt::Key_Up);
        if (i > 0) rowReached(i - 1, "Up from the button of row " + std::to_string(i));
    }
    // Down to the last, Up to the first.
    headers.first()->forceActiveFocus(Qt::TabFocusReason);
    // Two presses would do for three rows. Six also show that the list stops at its end: if it
    // wrapped round, six steps from row 0 would come back to row 0 instead of staying on row 2.
    // The six presses of Up check the other end in the same way.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(shown, Qt::Key_Down);
    rowReached(int(headers.size()) - 1, "Down six times");
    screenshot("missions-last-row-by-keys");
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(shown, Qt::Key_Up);
    rowReached(0, "Up six times");
    // A row's own buttons, by Right and Left.
    QTest::keyClick(shown, Qt::Key_Right);
    EXPECT_EQ(shown->activeFocusItem(),
              QmlTestWindow::findItem(headers.first(), QStringLiteral("openMission")));
    QTest::keyClick(shown, Qt::Key_Right);
    EXPECT_EQ(shown->activeFocusItem(),
              QmlTestWindow::findItem(headers.first(), QStringLiteral("removeMission")));
    // Two presses undo the two of Right: from the remove button to the open button, then to the
    // row's header itself.
    QTest::keyClick(shown, Qt::Key_Left);
    QTest::keyClick(shown, Qt::Key_Left);
    rowReached(0, "Left back to the row");
}

} // namespace
