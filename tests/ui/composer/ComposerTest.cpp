// The composer: its controller against the real conversation engine, project store and mission
// queue, with the stand-in model server behind a scripted agent turn; its views in a shown
// window, driven by keys and mouse.

#include "../QmlTestWindow.h"
#include "backends/web/engine/WebEngineSetup.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "missions/MissionQueue.h"
#include "store/ProjectManager.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedAgentTurn.h"
#include "support/Waiting.h"
#include "ui/controls/TypedText.h"
#include "ui/main/composer/ComposerController.h"
#include "ui/main/composer/ImageAttachment.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_ComposerPlugin)

// Web views need the engine set up before the application object exists.
static const bool webEngineReady = (WebEngineSetup::initialize(), true);

namespace {

// Member order matters here: members are destroyed in reverse, so the window goes before the
// controller it shows, the controller before the queue and engine it was given, and the temporary
// folder last. TearDown resets the first two explicitly, once the engine has stopped streaming.
class ComposerTest : public testing::Test {
protected:
    // The steps depend on one another: the server has an address only once it listens, the engine
    // is created after the variable and the scripted turn are set, and the controller receives its
    // project last, when its engine and conversation source are already in place.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // The variable belongs to the whole process, so each test overwrites it with the address
        // of its own server.
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        models.addModel(QStringLiteral("gemma4:12b"), {"completion", "tools"}, 32768);
        // The result is dereferenced unchecked, so a project that cannot be created ends the test
        // run here. The member is a copy: a later change of model has to be read through
        // pm().project(project.id).
        project =
            *pm().createProject(QStringLiteral("Demo"), QString(), QStringLiteral("gemma4:12b"));
        // The turn is set on the class, not on one engine, so it is in place before create() and
        // TearDown puts an empty one back for whatever runs next in the process.
        ChatViewModel::setAgentTurn(TestAgent::scriptedTurn());
        engine = ChatViewModel::create();
        queue = std::make_unique<MissionQueue>(folder.filePath("missions.json"), false);
        controller = std::make_unique<ComposerController>(pm(), *queue);
        controller->setEngine(engine.get());
        // As the window does: the selected conversation, or a new one bound to the engine.
        controller->setConversationSource([this]() -> std::optional<QString> {
            // An empty answer means that no conversation can be had.
            // ASendThatCannotGoChangesNothing switches the flag to reach this path without
            // disturbing the rest of the fixture.
            if (!conversationAvailable) return std::nullopt;
            // The conversation is made on the first request and remembered, so a second send in
            // the same test continues it. Without the stored id each send would start another
            // conversation and bind the engine to it.
            if (!conversationId) {
                conversationId = pm().createConversation(project.id).id;
                engine->bind(project, *conversationId);
            }
            return conversationId;
        });
        controller->setProjectId(project.id);
    }

    // A turn may still be running when a test ends or fails halfway. Stopping it and waiting for
    // the end of streaming keeps its callbacks from arriving while the objects below are taken
    // down. The window goes first because its bindings read the controller through a context
    // property.
    void TearDown() override {
        engine->stop();
        TestWait::until([&] { return !engine->isStreaming(); });
        window.reset();
        controller.reset();
        ChatViewModel::setAgentTurn({});
    }

    // The store is one object for the whole process, so tests are kept apart by the project that
    // each SetUp creates, not by a store of their own.
    static ProjectManager& pm() { return ProjectManager::shared(); }

    // A file outside the workspace, as the user would pick it.
    QUrl outsideFile(const QString& name, const QByteArray& content) {
        // Picked files get a subfolder of their own. The chooser tests open that folder and expect
        // exactly the files they made, and missions.json stands one level above it.
        const QString path = folder.filePath(QStringLiteral("picked/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are certain to be on disk only when the QFile is closed, which its destructor
        // does as the function returns, before the caller can use the URL.
        file.write(content);
        return QUrl::fromLocalFile(path);
    }
    // The format is passed to save() explicitly, so the content is a PNG by default whatever the
    // name says. Two calls with the same name write the same path and return equal URLs, which the
    // ordering test uses to attach one picture twice.
    QUrl outsidePicture(const QString& name, QSize size, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x4e, 0xcd, 0xc4));
        const QString path = folder.filePath(QStringLiteral("picked/") + name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path, format));
        return QUrl::fromLocalFile(path);
    }
    // A workspace file's text; "(absent)" when it cannot be read.
    QString inWorkspace(const QString& path) {
        // The marker gives a failed comparison something readable to print, and lets a missing
        // file be told from an empty one, which reads as an empty string.
        const auto read = pm().readFile(project.id, path);
        return read ? *read : QStringLiteral("(absent)");
    }
    // Attaching is a coroutine. waitFor runs the event loop until it has finished, so a caller can
    // read the attachment list on the next line.
    void attach(const QList<QUrl>& files) { QCoro::waitFor(controller->attachAll(files)); }

    // The user's request as the engine recorded it.
    std::optional<ChatMessage> lastRequest() const {
        // The search runs from the newest message back, because the assistant's answer may already
        // stand after the request. The message is returned by value, so it stays valid when the
        // engine's list changes. Without any user message the result is empty, hence the
        // ASSERT_TRUE(lastRequest()) before most dereferences.
        const QList<ChatMessage>& messages = engine->messages();
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->role == u"user") return *it;
        return std::nullopt;
    }
    bool waitIdle() {
        // A turn ends from the event loop, so its end has to be waited for. Tests that send twice
        // need this between the sends, since a send during an agent turn is ignored.
        return TestWait::until([&] { return !engine->isStreaming(); });
    }

    // The composer in a shown window, following the controller; the window's own shortcut on
    // Return stands for another view (a question card) that would take that key.
    QQuickItem* showComposer(int width = 900, int height = 400) {
        window = std::make_unique<QmlTestWindow>(width, height);
        // The property has to exist before load(), because the QML below reads testController as
        // soon as its bindings are first evaluated.
        window->engine().rootContext()->setContextProperty("testController", controller.get());
        // The composer only reports a mode choice; its owner writes it back, as onModeChosen does
        // here. The returned root carries returnStolen, which becomes true if the window's
        // shortcut gets a Return that the field should have taken.
        QQuickItem* root = window->load(R"(
import QtQuick
import Korvu.Composer
Item {
    anchors.fill: parent
    property bool returnStolen: false
    Shortcut {
        sequence: "Return"
        onActivated: parent.returnStolen = true
    }
    Composer {
        id: composer
        objectName: "composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        controller: testController
        projectId: testController.projectId
        onModeChosen: mode => composer.mode = mode
    }
})");
        // Items get active focus only in the active window, so the key events of the tests would
        // reach no field before this wait has succeeded.
        window->window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window->window()));
        return root;
    }
    // This searches the window's content tree by object name. A lookup may come back null while an
    // item does not exist yet, so callers that depend on timing check the pointer first.
    QQuickItem* item(const QString& name) const {
        return QmlTestWindow::findItem(window->window()->contentItem(), name);
    }
    // An item of an open popup, found among the overlay's items.
    QQuickItem* popupItem(const QString& name) const {
        // The search starts one level above the content item when it has a parent, and at the
        // content item itself when it is already the top.
        return QmlTestWindow::findItem(window->window()->contentItem()->parentItem()
                                           ? window->window()->contentItem()->parentItem()
                                           : window->window()->contentItem(),
                                       name);
    }
    // The ASSERT leaves only this helper: the calling test records the failure and carries on. The
    // position is computed at the moment of the click, so the target must already be laid out,
    // which is why popup entries are waited for until their width is above zero.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(window->window(), Qt::LeftButton, {}, QmlTestWindow::centreOf(target));
    }
    // A line break is sent as Shift+Return, since a plain Return would send the message. The
    // helper suits plain ASCII text: toLatin1() gives 0 for a character such as U+202F, so the
    // typography test goes through input method events instead.
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c == u'\n')
                QTest::keyClick(window->window(), Qt::Key_Return, Qt::ShiftModifier);
            else
                QTest::keyClick(window->window(), c.toLatin1());
        }
    }
    // Without the environment variable this returns at once and handles no events, so a test must
    // not count on it to let the window catch up.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("KORVU_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        // Pending events are handled first, so that changes already posted are part of the
        // picture.
        QCoreApplication::processEvents();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
    }

    QTemporaryDir folder;
    // Declared before models, which is built on a reference to it and must be destroyed first.
    StandinServer server;
    ModelStandin models{server};
    Project project;
    std::shared_ptr<ChatViewModel> engine;
    std::unique_ptr<MissionQueue> queue;
    std::unique_ptr<ComposerController> controller;
    // Empty until the first send asks the conversation source. Tests compare it with the engine's
    // own id to see that both speak of the same conversation.
    std::optional<QString> conversationId;
    bool conversationAvailable = true;
    std::unique_ptr<QmlTestWindow> window;
};

// Sending

TEST_F(ComposerTest, SendsTheTrimmedTextKeepingInnerLineBreaksAndClearsTheField) {
    // Only the ends are trimmed: the two leading spaces and the final space, line feed and space
    // go, while the line feed after \"Bonjour\" stays, being part of the message.
    controller->setInputText(QStringLiteral("  Bonjour\nle monde \n "));
    ASSERT_TRUE(controller->sendEnabled());
    controller->send();
    // There is no wait between send() and this check: the request has to be recorded in the engine
    // by the time send() returns.
    ASSERT_TRUE(lastRequest());
    EXPECT_EQ(lastRequest()->content, QStringLiteral("Bonjour\nle monde"));
    // A message without pictures has no image list at all, rather than an empty one.
    EXPECT_FALSE(lastRequest()->images);
    EXPECT_EQ(engine->conversationId(), conversationId);
    EXPECT_TRUE(controller->inputText().isEmpty());
    EXPECT_TRUE(waitIdle());
}

TEST_F(ComposerTest, AttachedFilesAreCopiedUnderAFreeNameAndListedAfterTheText) {
    // The workspace already holds an a.txt, so the picked one must take another name: the copy
    // becomes a_2.txt, while b.txt is free and keeps its name.
    ASSERT_TRUE(pm().writeFile(project.id, QStringLiteral("a.txt"), QStringLiteral("original")));
    attach({outsideFile("a.txt", "nouveau"), outsideFile("b.txt", "bbb")});
    controller->setInputText(QStringLiteral("Mot"));
    controller->send();
    ASSERT_TRUE(lastRequest());
    // The message gives the names the copies received, not those the user picked, since these are
    // the paths under which the files can be found in the workspace. A blank line parts the text
    // from the list, which has one line per file.
    EXPECT_EQ(lastRequest()->content,
              QStringLiteral("Mot\n\nFichier joint : a_2.txt\nFichier joint : b.txt"));
    EXPECT_EQ(inWorkspace("a.txt"), QStringLiteral("original"))
        << "the workspace's own file is never overwritten";
    EXPECT_EQ(inWorkspace("a_2.txt"), QStringLiteral("nouveau"));
    EXPECT_TRUE(controller->attachments()->isEmpty());
    EXPECT_TRUE(waitIdle());
}

TEST_F(ComposerTest, AFileAloneAsksToReadItAndAPictureAloneToAnalyseIt) {
    attach({outsideFile("notes.md", "# Notes")});
    controller->send();
    ASSERT_TRUE(lastRequest());
    // With an empty field a default request stands in for the text, and the file list follows it
    // in the same layout as after typed text.
    EXPECT_EQ(lastRequest()->content, QStringLiteral("Lis ce fichier et dis-moi ce qu'il "
                                                     "contient.\n\nFichier joint : notes.md"));
    // The wait is needed for the second half: in agent mode a send made while this turn runs would
    // be ignored.
    ASSERT_TRUE(waitIdle());

    attach({outsidePicture("ecran.png", QSize(40, 30))});
    controller->send();
    ASSERT_TRUE(lastRequest());
    // The exact match also shows that the first send emptied the attachments, or notes.md would be
    // listed again. A picture adds no file line; it travels in the message's images.
    EXPECT_EQ(lastRequest()->content, QStringLiteral("Analyse cette image."));
    ASSERT_TRUE(lastRequest()->images);
    ASSERT_EQ(lastRequest()->images->size(), 1);
    // The picture is sent as base64 PNG data. Decoding it and comparing the size shows that a
    // small picture, 40 x 30 here, goes out at its own size.
    const QImage sent =
        QImage::fromData(QByteArray::fromBase64(lastRequest()->images->first().toLatin1()), "PNG");
    EXPECT_EQ(sent.size(), QSize(40, 30));
    EXPECT_TRUE(waitIdle());
}

TEST_F(ComposerTest, ASendThatCannotGoChangesNothing) {
    // Blank text, nothing attached.
    controller->setInputText(QStringLiteral(" \n\t "));
    // The button's state and the method are checked separately: a caller that reaches send() by
    // another way must be refused too.
    EXPECT_FALSE(controller->sendEnabled());
    controller->send();
    EXPECT_FALSE(lastRequest());

    // No conversation to be had: text and attachments stay.
    conversationAvailable = false;
    controller->setInputText(QStringLiteral("Bonjour"));
    attach({outsideFile("a.txt", "a")});
    controller->send();
    EXPECT_FALSE(lastRequest());
    EXPECT_EQ(controller->inputText(), QStringLiteral("Bonjour"));
    EXPECT_EQ(controller->attachments()->rowCount(), 1);
    // The files are copied into the workspace only for a message that can really go, so a refused
    // send leaves no copy behind.
    EXPECT_FALSE(pm().readFile(project.id, QStringLiteral("a.txt")));

    // No project: disabled and inert.
    conversationAvailable = true;
    controller->setProjectId(QString());
    EXPECT_FALSE(controller->hasProject());
    EXPECT_FALSE(controller->sendEnabled());
    EXPECT_FALSE(controller->missionEnabled());
    controller->send();
    controller->sendAsMission();
    EXPECT_FALSE(lastRequest());
    EXPECT_TRUE(queue->missions().isEmpty());
}

TEST_F(ComposerTest, DuringAnAgentTurnTheButtonStopsAndASendIsIgnored) {
    // A silent reply keeps the turn streaming until something stops it, which gives the checks a
    // stable state to look at. It is queued before the send that will consume it.
    models.queueChat(StandinResponse::silence());
    controller->setInputText(QStringLiteral("Travaille"));
    controller->send();
    ASSERT_TRUE(TestWait::until([&] { return engine->isStreaming(); }));
    EXPECT_TRUE(controller->peutCouper());
    // The first send has emptied the field, so it is the running turn, not any text, that keeps
    // the button enabled.
    EXPECT_TRUE(controller->sendEnabled()) << "the stop button is enabled";
    EXPECT_EQ(controller->stripKind(), QStringLiteral("working"));

    controller->setInputText(QStringLiteral("Autre chose"));
    controller->send();
    // The last request is still the first one, and the new text stays in the field, ready to be
    // sent once the turn is over.
    EXPECT_EQ(lastRequest()->content, QStringLiteral("Travaille"));
    EXPECT_EQ(controller->inputText(), QStringLiteral("Autre chose"));

    // The primary action depends on the state: during an agent turn it stops the turn, although
    // the field holds text that could be sent. Streaming is over when the call returns, without a
    // wait.
    controller->primaryAction();
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_FALSE(controller->peutCouper());
    EXPECT_TRUE(waitIdle());
}

TEST_F(ComposerTest, DuringAChatAnswerASendInterruptsItAndEscapeStopsIt) {
    // The mode decides what a second send does: an agent turn is left running, while a chat answer
    // gives way to the new question.
    controller->setMode(QStringLiteral("chat"));
    models.queueChat(StandinResponse::silence());
    controller->setInputText(QStringLiteral("Premiere"));
    controller->send();
    ASSERT_TRUE(TestWait::until([&] { return engine->isStreaming(); }));
    EXPECT_FALSE(controller->peutCouper()) << "a chat answer shows the send arrow";
    // The field was emptied by the send and there is no stop button in chat, so nothing is left
    // for the button to do.
    EXPECT_FALSE(controller->sendEnabled());

    // Each request takes one queued reply. The second needs a silent one of its own, or it could
    // finish before the checks that expect it to be streaming.
    models.queueChat(StandinResponse::silence());
    controller->setInputText(QStringLiteral("Seconde"));
    controller->send();
    EXPECT_EQ(lastRequest()->content, QStringLiteral("Seconde"));
    EXPECT_TRUE(engine->isStreaming());

    controller->escape();
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_TRUE(waitIdle());
}

TEST_F(ComposerTest, AMissionTakesTheTrimmedTextAndLeavesTheAttachments) {
    attach({outsidePicture("plan.png", QSize(20, 20))});
    controller->setInputText(QStringLiteral("  Range le dossier \n"));
    ASSERT_TRUE(controller->missionEnabled());
    controller->sendAsMission();
    ASSERT_EQ(queue->missions().size(), 1);
    EXPECT_EQ(queue->missions().first().prompt, QStringLiteral("Range le dossier"));
    EXPECT_EQ(queue->missions().first().projectId, project.id);
    // A mission added from the composer carries neither a time nor a repetition.
    EXPECT_FALSE(queue->missions().first().scheduledFor);
    EXPECT_FALSE(queue->missions().first().recurrence);
    EXPECT_TRUE(controller->inputText().isEmpty());
    // A mission takes text alone, so the picture stays attached for a later message instead of
    // being dropped without a word.
    EXPECT_EQ(controller->attachments()->rowCount(), 1);
    EXPECT_FALSE(lastRequest()) << "nothing went to the engine";
}

TEST_F(ComposerTest, AMissionTheFileDoesNotTakeKeepsItsTextAndTheStripSaysWhy) {
    controller->setInputText(QStringLiteral("Range le dossier"));
    {
        // As on a full disk.
        const FileSizeLimit full(0);
        controller->sendAsMission();
    }
    // The queue in memory must agree with its file: a mission that could not be written is not
    // listed either, and its text stays in the field to be sent again.
    EXPECT_TRUE(queue->missions().isEmpty());
    EXPECT_EQ(controller->inputText(), QStringLiteral("Range le dossier"));
    EXPECT_EQ(controller->stripKind(), QStringLiteral("unsaved"));
    EXPECT_TRUE(controller->stripText().startsWith("La mission n'a pas ete ajoutee : "))
        << controller->stripText().toStdString();
    // Once the text changes the line has said its piece; sent again, the mission is queued.
    controller->setInputText(QStringLiteral("Range le dossier !"));
    EXPECT_NE(controller->stripKind(), QStringLiteral("unsaved"));
    controller->sendAsMission();
    EXPECT_EQ(queue->missions().size(), 1);
    EXPECT_TRUE(controller->inputText().isEmpty());
}

// Pasting

// A megabyte of 13,000 lines (as much as a field takes) pasted over a selected word by either
// paste key: the text goes in whole, as it stands, the cursor after it, and one undo takes it
// back. It is laid out once: the field's drawing is chosen before the text goes in (it held the
// window for 0.8 to 2.2 s, the text laid out shaped, then again unshaped once its length was
// known), and the window keeps turning (a bound that only a freeze misses: the paste takes
// about a second on a loaded machine). A larger paste is refused (see TextIntakeTest).
TEST_F(ComposerTest, AMegabytePastedGoesInWholeAsOneEditWhileTheWindowKeepsTurning) {
    showComposer();
    QString pasted;
    // The loop stops at the first line that reaches a million characters. Each line carries the
    // length so far, so the lines differ and a missing or repeated one would break the comparison.
    while (pasted.size() < 1'000'000)
        pasted += QStringLiteral("Une ligne du journal colle\u00a0: %1, avec de quoi la faire "
                                 "assez longue.\n")
                      .arg(pasted.size());
    const struct {
        const char* key;
        Qt::Key code;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
                {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}};
    QQuickItem* field = item(QStringLiteral("composerField"));
    ASSERT_TRUE(field);
    for (const auto& each : keys) {
        // Each round starts from the same text, so both keys are measured on the same edit. In
        // \"Avant MOT apres\" the word MOT lies from 6 to 9, the range selected below.
        controller->setInputText(QStringLiteral("Avant MOT apres"));
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 6), Q_ARG(int, 9));
        QGuiApplication::clipboard()->setText(pasted);
        // The longest the window's thread went without turning.
        QElapsedTimer since;
        // The timer fires every 5 ms while the event loop turns, and each firing notes the time
        // since the one before. A thread that is held shows as one long gap.
        qint64 longest = 0;
        QTimer turning;
        turning.callOnTimeout([&] {
            longest = std::max(longest, since.elapsed());
            since.start();
        });
        // Whether the field's font changed with the long text in, which lays it out again.
        QQmlComponent watcher(&window->engine());
        // The watcher is a small QML object connected to the field. It counts a font change only
        // above 50,000 characters, so the change made beforehand, with the short text still in the
        // field, is allowed.
        watcher.setData("import QtQuick\nConnections {\n    property bool laidOutAgain: false\n"
                        "    function onFontChanged() {\n        if (target.length > 50000) "
                        "laidOutAgain = true\n    }\n}",
                        QUrl(QStringLiteral("qrc:/watcher.qml")));
        const std::unique_ptr<QObject> watch(watcher.createWithInitialProperties(
            {{QStringLiteral("target"), QVariant::fromValue(field)}}));
        ASSERT_TRUE(watch) << watcher.errorString().toStdString();
        turning.start(5);
        since.start();
        QTest::keyClick(window->window(), each.code, each.modifiers);
        // No timer can fire while the key event is being handled, so the time of the paste itself
        // is read here, directly after it.
        longest = std::max(longest, since.elapsed());
        // Taking the picture makes the window draw the long text, so the layout work of a frame is
        // also done before the font watcher is read.
        window->grab();
        turning.stop();
        EXPECT_EQ(controller->inputText(), QStringLiteral("Avant ") + pasted + " apres")
            << each.key;
        // The text goes in at position 6, in place of the selected word, so the cursor ends at 6
        // plus the pasted length, just before \" apres\".
        EXPECT_EQ(field->property("cursorPosition").toInt(), 6 + pasted.size()) << each.key;
        screenshot(QStringLiteral("pasted-") + QString::fromLatin1(each.key));
        EXPECT_FALSE(watch->property("laidOutAgain").toBool())
            << each.key << ": the text went in shaped, to be laid out again unshaped";
        EXPECT_LT(longest, 10000) << each.key << ": the window held " << longest << " ms";
        // One Ctrl+Z must bring MOT back as well: removing the selection and inserting the text
        // count as a single edit.
        QTest::keyClick(window->window(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(controller->inputText(), QStringLiteral("Avant MOT apres")) << each.key;
    }
}

TEST_F(ComposerTest, AMissionOfBlanksOrLineBreaksIsRefused) {
    for (const QString& blank :
         {QStringLiteral("   \t "), QStringLiteral("\n\n"), QStringLiteral(" \n \t\n")}) {
        controller->setInputText(blank);
        EXPECT_FALSE(controller->missionEnabled()) << blank.toStdString();
        // Called although the button is disabled, to show that the method refuses blank text by
        // itself.
        controller->sendAsMission();
    }
    EXPECT_TRUE(queue->missions().isEmpty());
}

// Attachments

struct AttachCase {
    // Used as the suffix of the generated test name, where GoogleTest accepts only letters, digits
    // and underscores, and each name must be unique in the suite.
    std::string name;
    QString fileName;
    QByteArray content; // empty: a real picture
    // Whether the file is treated as a picture, which takes decodable content and not just an
    // extension.
    bool image;
    QString symbol;
};

// GoogleTest finds this overload by argument type and prints the case's name in a failure message,
// instead of a dump of the structure's bytes.
void PrintTo(const AttachCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds a parameter to the fixture, so each case runs with its own SetUp and starts from an empty
// attachment list.
class ComposerAttachKind : public ComposerTest, public testing::WithParamInterface<AttachCase> {};

TEST_P(ComposerAttachKind, ClassesTheFileByItsExtensionAndContent) {
    const AttachCase& c = GetParam();
    const QUrl url = c.content.isEmpty() ? outsidePicture(c.fileName, QSize(10, 10), "PNG")
                                         : outsideFile(c.fileName, c.content);
    attach({url});
    AttachmentList* list = controller->attachments();
    ASSERT_EQ(list->rowCount(), 1);
    const QModelIndex row = list->index(0);
    EXPECT_EQ(list->data(row, AttachmentList::isImageRole).toBool(), c.image);
    EXPECT_EQ(list->data(row, AttachmentList::symbolRole).toString(), c.symbol);
    EXPECT_EQ(list->data(row, AttachmentList::nameRole).toString(), c.fileName);
    // Only pictures have a thumbnail to check. It is given as a data URL, so the view can show it
    // without reading a file.
    if (c.image)
        EXPECT_TRUE(list->data(row, AttachmentList::thumbnailRole)
                        .toString()
                        .startsWith(QStringLiteral("data:image/png;base64,")));
}

// The symbol and the picture flag are decided apart. For example faux.png holds plain text: its
// extension still gives it \"photo\", but the content does not decode, so it counts as a file.
// VUE.PNG shows that the case of the extension does not matter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ComposerAttachKind,
    testing::Values(AttachCase{"picture", "vue.png", {}, true, "photo"},
                    AttachCase{"pictureInCapitals", "VUE.PNG", {}, true, "photo"},
                    AttachCase{"pngThatIsNoPicture", "faux.png", "pas une image", false, "photo"},
                    AttachCase{"markdown", "notes.md", "# a", false, "doc"},
                    AttachCase{"movie", "film.mov", "x", false, "film"},
                    AttachCase{"sound", "voix.m4a", "x", false, "waveform"},
                    AttachCase{"pdf", "doc.pdf", "x", false, "doc.richtext"},
                    AttachCase{"noExtension", "LISEZMOI", "x", false, "doc"}),
    [](const testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

TEST_F(ComposerTest, AttachmentsKeepTheirOrderAndEachIsRemovedAlone) {
    // The text file is attached third, between pictures, to show the grouping: it is listed last,
    // after all four pictures.
    attach({outsidePicture("un.png", QSize(8, 8)), outsidePicture("deux.png", QSize(8, 8)),
            outsideFile("c.txt", "c"), outsidePicture("trois.png", QSize(8, 8)),
            outsidePicture("un.png", QSize(8, 8))});
    AttachmentList* list = controller->attachments();
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown.append(list->data(list->index(row), AttachmentList::nameRole).toString());
        return shown;
    };
    EXPECT_EQ(names(), QStringList({"un.png", "deux.png", "trois.png", "un.png", "c.txt"}))
        << "pictures first, each list in the order attached, a second drop shows twice";
    // Removal goes by row, not by name or path: the first un.png leaves while the second, from the
    // same path, stays.
    controller->removeAttachment(0);
    EXPECT_EQ(names(), QStringList({"deux.png", "trois.png", "un.png", "c.txt"}));
    // Row 3 is now c.txt, the first row after three pictures, so this crosses from the pictures
    // into the files.
    controller->removeAttachment(3);
    EXPECT_EQ(names(), QStringList({"deux.png", "trois.png", "un.png"}));
    // A row past the end is ignored, so a late click on an entry that is already gone does no harm
    // to the others.
    controller->removeAttachment(7);
    EXPECT_EQ(list->rowCount(), 3);
}

TEST(ImageAttachmentTest, ALargePictureIsScaledDownAndAHugeFileIsNotDecoded) {
    QTemporaryDir folder;
    const QString large = folder.filePath("large.png");
    QImage image(3000, 1500, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(large));
    const std::optional<ImageAttachment::Prepared> prepared = ImageAttachment::prepare(large);
    ASSERT_TRUE(prepared);
    // The longer side is brought to 2048 and the other follows in proportion: 3000 x 1500 is
    // scaled by 2048/3000, which gives 2048 x 1024.
    EXPECT_EQ(prepared->width, 2048);
    EXPECT_EQ(prepared->height, 1024);
    const QImage sent = QImage::fromData(QByteArray::fromBase64(prepared->pngBase64.toLatin1()));
    // The stated width and height must describe the encoded data, so the data is decoded and
    // measured as well.
    EXPECT_EQ(sent.size(), QSize(2048, 1024));

    // Past the size cap the file is not even read: it goes as a file.
    const QString huge = folder.filePath("huge.png");
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing content, a quick way to get a file one byte over
    // the cap.
    ASSERT_TRUE(file.resize(ImageAttachment::maxFileBytes + 1));
    file.close();
    EXPECT_FALSE(ImageAttachment::prepare(huge));
    EXPECT_FALSE(ImageAttachment::prepare(folder.filePath("absent.png")));
}

// Modes, models, autonomy, strip

TEST_F(ComposerTest, EachModeHasItsLabelSymbolAndPlaceholder) {
    // The rows follow the order of ComposerController::modes(), since the loop below compares
    // entry i of both. A new mode needs a row here at the same position.
    const struct {
        const char* mode;
        const char* label;
        const char* symbol;
        const char* placeholder;
    } table[] = {
        {"agent", "Agent", "brain.head.profile",
         "Demande a l'agent de coder, creer des fichiers, lancer une commande..."},
        {"chat", "Dialogue", "bubble.left.and.bubble.right", "Ecris a Korvu..."},
        {"screenshot", "Capture", "camera.viewfinder", "Que veux-tu savoir sur l'ecran ?"},
        {"shell", "Terminal", "terminal", "Commande shell a executer dans le workspace..."},
    };
    const QVariantList modes = ComposerController::modes();
    ASSERT_EQ(modes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(table[i].mode);
        EXPECT_EQ(modes[i].toMap().value("mode").toString(), table[i].mode);
        controller->chooseMode(QString::fromUtf8(table[i].mode));
        EXPECT_EQ(controller->mode(), table[i].mode);
        EXPECT_EQ(controller->modeLabel(), table[i].label);
        EXPECT_EQ(controller->modeSymbol(), table[i].symbol);
        EXPECT_EQ(controller->placeholder(), QString::fromUtf8(table[i].placeholder));
    }
}

// Gathers one column of a menu's rows so that a whole list can be compared at once. Values are
// read as strings, so a flag shows as \"true\" or \"false\", and a row without the key gives an
// empty string instead of being skipped.
QStringList rowsOf(const QVariantList& rows, const char* key) {
    QStringList values;
    for (const QVariant& row : rows)
        values.append(row.toMap().value(key).toString());
    return values;
}

TEST_F(ComposerTest, TheModelMenuOffersTheCloudTiersThenTheLocalModels) {
    // The given order does not decide the cloud list: the flash tier comes first although it
    // stands third here. qwen3-coder:cloud ends up in neither list, and glm-5.3, which lacks the
    // cloud suffix, is offered in both.
    controller->setAvailableModels(
        {"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud", "qwen3-coder:cloud", "glm-5.3"});
    EXPECT_EQ(rowsOf(controller->cloudModels(), "name"),
              QStringList({"glm-5.3-flash:cloud", "glm-5.3", "glm-5.3:cloud"}));
    EXPECT_EQ(rowsOf(controller->cloudModels(), "title"),
              QStringList({"Korvu Brisa", "glm-5.3", "Korvu Cime"}));
    EXPECT_EQ(rowsOf(controller->cloudModels(), "icon"),
              QStringList({"bolt.fill", "sparkles", "sparkles"}));
    EXPECT_EQ(rowsOf(controller->localModels(), "name"), QStringList({"gemma4:12b", "glm-5.3"}));
    EXPECT_EQ(rowsOf(controller->localModels(), "icon"), QStringList({"cpu", "cpu"}));
    // The selected row is the one whose name is the project's model, gemma4:12b, set when the
    // project was created.
    EXPECT_EQ(rowsOf(controller->localModels(), "selected"), QStringList({"true", "false"}));
    EXPECT_EQ(controller->modelIcon(), QStringLiteral("cpu"));
    EXPECT_EQ(controller->modelTitle(), QStringLiteral("gemma4:12b"));

    // An empty list empties both menus: no cloud tier is offered unless the list of models
    // supports it.
    controller->setAvailableModels({});
    EXPECT_TRUE(controller->cloudModels().isEmpty());
    EXPECT_TRUE(controller->localModels().isEmpty());
}

TEST_F(ComposerTest, AModelChoiceWritesTheProjectFileAndTheDefaultModel) {
    controller->setAvailableModels({"gemma4:12b", "glm-5.3-flash:cloud"});
    controller->chooseModel(QStringLiteral("glm-5.3-flash:cloud"));
    // Asked of the store, because the fixture's own copy of the project still holds the model it
    // was created with.
    EXPECT_EQ(pm().project(project.id)->model, QStringLiteral("glm-5.3-flash:cloud"));
    // The file is read from disk to show that the choice was written and does not live only in the
    // store's memory.
    QFile file(QDir(ProjectManager::rootDir()).filePath(project.id + "/project.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value("model").toString(),
              QStringLiteral("glm-5.3-flash:cloud"));
    EXPECT_EQ(QSettings().value("defaultModel").toString(), QStringLiteral("glm-5.3-flash:cloud"));
    EXPECT_EQ(controller->modelIcon(), QStringLiteral("cloud"));
    EXPECT_EQ(controller->modelTitle(), QStringLiteral("Korvu Brisa"));
    EXPECT_EQ(rowsOf(controller->cloudModels(), "selected"), QStringList({"true"}));

    // Without a project only the default changes, and the button shows it.
    controller->setProjectId(QString());
    controller->chooseModel(QStringLiteral("gemma4:12b"));
    EXPECT_EQ(QSettings().value("defaultModel").toString(), QStringLiteral("gemma4:12b"));
    // The choice made without a project must not reach the project that was open before.
    EXPECT_EQ(pm().project(project.id)->model, QStringLiteral("glm-5.3-flash:cloud"));
    EXPECT_EQ(controller->currentModel(), QStringLiteral("gemma4:12b"));
}

TEST_F(ComposerTest, EachAutonomyLevelSetsItsThreeFlags) {
    // The ask-first level comes last on purpose: it follows the autonomous one, so its row shows
    // auto-approval being switched off again and not merely left at its starting value.
    const struct {
        const char* level;
        bool readOnly;
        bool autoApprove;
        const char* icon;
        const char* title;
        bool active;
        bool warning;
    } table[] = {
        {"lectureSeule", true, false, "eye", "Lecture seule", true, false},
        {"autonome", false, true, "bolt.fill", "Autonome", true, true},
        {"demande", false, false, "hand.raised", "Demande d'abord", false, false},
    };
    EXPECT_EQ(controller->autonomyLevel(), QStringLiteral("demande")) << "the level at launch";
    for (const auto& c : table) {
        SCOPED_TRACE(c.level);
        // Turned on before each choice, so that the check below has something to see switched off.
        engine->setPlanFirst(true);
        controller->chooseAutonomy(QString::fromUtf8(c.level));
        EXPECT_EQ(engine->readOnly(), c.readOnly);
        EXPECT_EQ(engine->autoApprove(), c.autoApprove);
        EXPECT_FALSE(engine->planFirst()) << "every level turns plan-first off";
        EXPECT_EQ(controller->autonomyLevel(), c.level);
        EXPECT_EQ(controller->autonomyIcon(), c.icon);
        EXPECT_EQ(controller->autonomyTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(controller->autonomyActive(), c.active);
        EXPECT_EQ(controller->autonomyWarning(), c.warning);
    }
}

// A conversation of `count` alternating messages, opened in the engine.
void openConversation(ChatViewModel& engine, const Project& project, const QString& id, int count) {
    // The messages are built in memory and handed straight to the engine, so a conversation of any
    // length is ready without a model request. Even positions are the user's, starting with
    // message 0.
    Conversation conversation;
    conversation.id = id;
    conversation.project = project.id;
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        message.content = QStringLiteral("message %1").arg(i);
        conversation.messages.append(message);
    }
    engine.loadConversation(conversation, project);
}

TEST_F(ComposerTest, TheLongConversationOfferShowsPast60MessagesUntilDismissed) {
    // The limit itself is tested on both sides: 60 messages show no strip, which is an empty kind,
    // and 61 show the offer.
    openConversation(*engine, project, QStringLiteral("chat_1"), 60);
    EXPECT_EQ(controller->stripKind(), QString());
    openConversation(*engine, project, QStringLiteral("chat_1"), 61);
    EXPECT_EQ(controller->stripKind(), QStringLiteral("longConversation"));
    EXPECT_EQ(controller->stripText(),
              QStringLiteral("Longue conversation — compacte le contexte : l'agent reste vif, "
                             "rien n'est perdu."));
    controller->dismissLongHint();
    EXPECT_EQ(controller->stripKind(), QString());
    openConversation(*engine, project, QStringLiteral("chat_2"), 70);
    EXPECT_EQ(controller->stripKind(), QStringLiteral("longConversation"))
        << "another conversation keeps its offer";
    // The dismissal is remembered by conversation id: chat_1 stays quiet even after chat_2 was
    // opened in between and chat_1 was loaded afresh.
    openConversation(*engine, project, QStringLiteral("chat_1"), 61);
    EXPECT_EQ(controller->stripKind(), QString());
}

// Views

TEST_F(ComposerTest, TheFieldGrowsToTenLinesAndReturnSendsShiftReturnAddsALine) {
    QQuickItem* root = showComposer();
    QQuickItem* field = item("composerField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }))
        << "the field takes the focus on appearing";
    // Three levels up from the field is the item whose height follows the text and stops growing.
    // The field itself goes on growing with its lines, so its own height would not show the limit.
    // A change in the nesting of the view has to be followed here.
    QQuickItem* box = field->parentItem()->parentItem()->parentItem();
    const qreal oneLine = box->height();
    EXPECT_GE(oneLine, 22);
    screenshot("composer-agent-empty");

    type("un\ndeux\ntrois");
    EXPECT_EQ(controller->inputText(), QStringLiteral("un\ndeux\ntrois"));
    const qreal threeLines = box->height();
    screenshot("composer-three-lines");
    EXPECT_GT(threeLines, oneLine * 2);
    // This brings the text to twelve lines, two more than the box may show.
    type("\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    const qreal tenLines = box->height();
    // One line is a third of the three-line height, and the tolerance is one such line. A box that
    // went on growing would be about two lines too high and fail.
    EXPECT_NEAR(tenLines, threeLines / 3 * 10, threeLines / 3);
    screenshot("composer-twelve-lines");

    QTest::keyClick(window->window(), Qt::Key_Return);
    ASSERT_TRUE(lastRequest());
    EXPECT_TRUE(lastRequest()->content.startsWith(QStringLiteral("un\ndeux\ntrois\n4")));
    EXPECT_TRUE(controller->inputText().isEmpty());
    EXPECT_FALSE(root->property("returnStolen").toBool())
        << "Return belongs to the focused field, not to a shortcut of the window";
    EXPECT_NEAR(box->height(), oneLine, 1) << "the empty field is one line again";
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(waitIdle());
}

// What is typed reaches the model as typed: the no-break spaces of French typography (U+00A0
// before a colon, U+202F in a number) stay; a line or paragraph separator (U+2028, U+2029) is a
// break of the field, as Shift+Return makes, and goes as a line feed.
TEST_F(ComposerTest, TheTextSentToTheModelIsTheTextTyped) {
    models.queueChat(
        ModelStandin::stream({ModelStandin::tokenLine("Entendu."), ModelStandin::doneLine()}));
    controller->setMode(QStringLiteral("chat"));
    showComposer();
    QQuickItem* field = item("composerField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    const QString typed = QString::fromUtf16(
        u"Tarif\u00A0: 12\u202F500\u00A0\u20AC\u2028par an\u2029\u00AB\u00A0Oui\u00A0\u00BB");
    // Typed through the input method, as a compose key or a keyboard layout gives it.
    for (const QChar c : typed) {
        QInputMethodEvent event;
        event.setCommitString(QString(c));
        QCoreApplication::sendEvent(field, &event);
    }
    // The expected text changes only the two separators. The no-break spaces are left alone, so a
    // conversion to plain spaces anywhere on the way makes the comparisons fail.
    QString sent = typed;
    sent.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
    // Guards the test's own data: if the literal lost its special spaces, the comparisons below
    // would still pass and prove nothing.
    ASSERT_TRUE(sent.contains(QChar(0x00A0)) && sent.contains(QChar(0x202F)));
    EXPECT_EQ(controller->inputText(), sent);
    screenshot("composer-typed-spaces");
    QTest::keyClick(window->window(), Qt::Key_Return);
    ASSERT_TRUE(lastRequest());
    EXPECT_EQ(lastRequest()->content, sent);
    ASSERT_TRUE(waitIdle());
    // Besides the engine's record, the body of the request that reached the server is read, so a
    // change made while building the request would be seen. The user's text is its last message.
    const QList<StandinRequest> asked = server.requests("/api/chat");
    ASSERT_FALSE(asked.isEmpty());
    const QJsonArray messages = asked.last().json().value("messages").toArray();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().toObject().value("content").toString(), sent);

    // Shown again as it was typed when the controller gives it back (a draft).
    controller->setInputText(sent);
    EXPECT_EQ(TypedText::of(field), sent);
}

// A key in a long text changes the text alone: the buttons, menus and strip are re-read only
// when what they show can change (here the send button, once the field is no longer blank).
TEST_F(ComposerTest, AKeyInALongTextReReadsOnlyWhatItChanges) {
    showComposer();
    QQuickItem* field = item("composerField");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    // Counts the signal from here on. One emission stands for one re-reading of everything bound
    // to the controller's state.
    QSignalSpy state(controller.get(), &ComposerController::stateChanged);
    type(" ");
    EXPECT_EQ(state.size(), 0) << "a blank enables nothing";
    type("a");
    EXPECT_EQ(state.size(), 1) << "the first letter enables sending";
    // The text goes from \" a\" to two characters plus 200,000. It was already sendable, so
    // neither this nor the two keys after it may emit: the count stays at 1 and the length ends at
    // 2 + 200,000 + 2.
    controller->setInputText(controller->inputText() + QString(200000, u'x'));
    type("bc");
    EXPECT_EQ(state.size(), 1);
    EXPECT_EQ(controller->inputText().size(), 200004);
}

// A paragraph of 200,000 characters shows in the field as any text does, though the field
// draws only the lines in sight: the lines at its end once scrolled there, what is typed at
// the cursor, the selection over all of it.
TEST_F(ComposerTest, ALongParagraphShowsItsLinesInSightWhatIsTypedAndItsSelection) {
    QString paragraph;
    while (paragraph.size() < 200000)
        paragraph += QStringLiteral("Le composeur garde tout le texte colle sans ralentir. ");
    showComposer();
    QQuickItem* field = item("composerField");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    controller->setInputText(paragraph);
    // Moving the cursor to the end makes the view scroll there; the condition below waits until it
    // has.
    field->setProperty("cursorPosition", field->property("length"));
    QQuickItem* inSight = item("fieldText");
    // Scrolled to the end: the drawn part lies over the field's last ten lines, in the window.
    QRect region;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The region must lie wholly inside the window, since it is used to pick pixels from a
        // picture of the window. Scene positions serve directly as pixel positions, which needs a
        // device pixel ratio of 1.
        region = inSight->mapRectToScene(QRectF(0, 0, inSight->width(), inSight->height()))
                     .toAlignedRect();
        return inSight->y() > 0 && qAbs(inSight->y() + inSight->height() - field->height()) < 1 &&
               region.height() > 100 &&
               QRect(QPoint(0, 0), window->window()->size()).contains(region);
    })) << region.y()
        << " " << region.height() << " " << inSight->y();
    // Counts the pixels that differ inside the region. Both pictures must be of the same window
    // size, as the same coordinates are read in each.
    const auto differing = [](const QImage& a, const QImage& b, const QRect& within) {
        int count = 0;
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) ++count;
        return count;
    };
    const auto grab = [&] {
        QCoreApplication::processEvents();
        // One fixed format without transparency makes pixels and whole pictures comparable between
        // grabs.
        return window->grab().convertToFormat(QImage::Format_RGB32);
    };
    // The text ends at the cursor, on the last line in sight: ink just before the cursor,
    // none after it. Lines drawn from elsewhere in the paragraph would fill the line.
    const auto endsAtTheCursor = [&](const QImage& image) {
        const QRect at =
            field->mapRectToScene(field->property("cursorRectangle").toRectF()).toAlignedRect();
        if (!region.contains(at)) return false;
        // The lower right corner of the region gives the background colour. It is free of ink when
        // the last line ends at the cursor, the state being looked for.
        const QRgb ground = image.pixel(region.right() - 1, region.bottom() - 1);
        const auto ink = [&](const QRect& within) {
            int count = 0;
            for (int y = within.top(); y <= within.bottom(); ++y)
                for (int x = within.left(); x <= within.right(); ++x)
                    if (image.pixel(x, y) != ground) ++count;
            return count;
        };
        // The strip before the cursor is 56 pixels wide and stops 4 short of it, and the one after
        // starts 3 past it, so the cursor's own line counts in neither. More than 30 inked pixels
        // must lie before, and none after, up to the region's edge.
        return ink(QRect(at.left() - 60, at.top(), 56, at.height()).intersected(region)) > 30 &&
               ink(QRect(at.right() + 3, at.top(), region.right() - at.right() - 3, at.height())) ==
                   0;
    };
    QImage atTheEnd;
    // The assignment inside the condition keeps the last grab, so the picture that passed is the
    // one compared with later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return endsAtTheCursor(atTheEnd = grab()); }))
        << "the paragraph's end is not drawn in sight";
    screenshot("composer-long-paragraph-end");

    type("WWWWWWWWWW");
    ASSERT_EQ(controller->inputText().size(), paragraph.size() + 10);
    QImage typed;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        typed = grab();
        // Both halves are needed: a picture that merely changed could be a blinking cursor, and
        // one that merely ends at the cursor could be the old one.
        return typed != atTheEnd && endsAtTheCursor(typed);
    })) << "what is typed does not show at the cursor";
    screenshot("composer-long-paragraph-typed");

    QTest::keyClick(window->window(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(field->property("selectedText").toString().size(), paragraph.size() + 10);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // A selection paints the background behind the lines, so it changes a large share of the
        // region. A third of its pixels is far more than a cursor or a few letters could account
        // for.
        return differing(typed, grab(), region) > region.width() * region.height() / 3;
    })) << "the selection does not show";
    screenshot("composer-long-paragraph-selected");
}

TEST_F(ComposerTest, EscapeStopsTheRunningTurnAndTheButtonShowsStop) {
    showComposer();
    models.queueChat(StandinResponse::silence());
    type("Longue tache");
    QTest::keyClick(window->window(), Qt::Key_Return);
    ASSERT_TRUE(TestWait::until([&] { return engine->isStreaming(); }));
    QQuickItem* send = item("sendButton");
    EXPECT_EQ(QmlTestWindow::findItem(send, "sendSymbol")->property("name").toString(),
              QStringLiteral("stop.fill"));
    screenshot("composer-agent-working");
    QTest::keyClick(window->window(), Qt::Key_Escape);
    // Checked without a wait: the key has to stop the turn while it is being handled, and the
    // symbol has to follow at once.
    EXPECT_FALSE(engine->isStreaming());
    EXPECT_EQ(QmlTestWindow::findItem(send, "sendSymbol")->property("name").toString(),
              QStringLiteral("arrow.up"));
    EXPECT_TRUE(waitIdle());
}

// The mode pill's help shows under the pointer, and goes while its menu is open: above the
// pill, it would cover the menu's last entry.
TEST_F(ComposerTest, TheModeHelpStaysOffItsOpenMenu) {
    showComposer();
    QQuickItem* pill = item("modeButton");
    // Looked up again on each call, since the tooltip may not exist before it is first shown. It
    // is recognised by its class name, as the type belongs to no public header.
    const auto tip = [&]() -> QObject* {
        for (QObject* child : pill->findChildren<QObject*>())
            if (child->inherits("QQuickToolTip")) return child;
        return nullptr;
    };
    QTest::mouseMove(window->window(), QmlTestWindow::centreOf(pill));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip() && tip()->property("opened").toBool(); }));
    click(pill);
    QQuickItem* last = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The shell mode is the menu's last entry, the one nearest the pill and so the one a
        // tooltip would hide. A width above zero tells that the menu has been laid out.
        last = popupItem(QStringLiteral("mode:shell"));
        return last && last->isVisible() && last->width() > 0;
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip()->property("visible").toBool(); }))
        << "the help covers the menu";
    screenshot("composer-mode-menu-open");
    QTest::keyClick(window->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !last->isVisible(); }));
}

// The attachment chooser shows every file of a folder from the start: code, tables and data
// as well as pictures and documents.
TEST_F(ComposerTest, TheAttachmentChooserShowsEveryFile) {
    // Kept in alphabetical order, because the names collected from the chooser are sorted before
    // the comparison.
    const QStringList names{"analyse.py", "carte.png", "donnees.json", "mesures.csv"};
    for (const QString& name : names)
        outsideFile(name, "x");
    showComposer();
    item("attachChooser")
        ->setProperty("currentFolder", QUrl::fromLocalFile(folder.filePath("picked")));
    click(item("attachButton"));
    QStringList listed;
    const auto shownFiles = [&] {
        // Ten rows are looked at for four expected files, so an entry too many is noticed as well
        // as one missing. Rows that do not exist or are not shown are passed over.
        listed.clear();
        for (int row = 0; row < 10; ++row) {
            QQuickItem* delegate = popupItem(QStringLiteral("fileDialogDelegate%1").arg(row));
            if (delegate && delegate->isVisible() && delegate->height() > 0)
                listed.append(delegate->property("file").toUrl().fileName());
        }
        listed.sort();
        return listed;
    };
    // The folder is read in the background, hence the longer limit. The last list collected is
    // kept for the failure message.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownFiles() == names; }, 10000))
        << listed.join(' ').toStdString();
    screenshot("composer-attach-chooser");
    QTest::keyClick(window->window(), Qt::Key_Escape);
}

// Several files are chosen at once in the attachment chooser, by the mouse or the keys, and
// are all attached, in the chooser's order; the chooser speaks French.
TEST_F(ComposerTest, SeveralFilesAreChosenAtOnceInTheAttachmentChooser) {
    // The order matters twice: it is the order of the chooser's rows, 0 to 3, and the one expected
    // of the attachments. The content \"x\" makes carte.png a plain file, so it is not moved ahead
    // of the others as a real picture would be.
    const QStringList names{"analyse.py", "carte.png", "donnees.json", "mesures.csv"};
    for (const QString& name : names)
        outsideFile(name, "x");
    enum Gesture {
        Click,
        CtrlClick,
        ShiftClick,
        Key,
        ShiftKey
    };
    // One gesture on the chooser. Clicks use the row and leave the key empty; key steps use the
    // key and carry -1 as row, which is not read.
    struct Step {
        Gesture gesture;
        int row;
        Qt::Key key;
    };
    // Each expected list follows from its steps. In the second, Shift+click takes rows 0 to 3 and
    // Ctrl+click drops row 1, carte.png. In the third, End goes to row 3, Up to row 2, and two
    // Shift+Up extend the run to row 0, leaving out mesures.csv.
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool acceptByReturn;
        QStringList attached;
    } table[] = {
        {"click, then Ctrl+click",
         {{Click, 0, {}}, {CtrlClick, 3, {}}},
         false,
         {"analyse.py", "mesures.csv"}},
        {"a run by Shift+click, one taken out by Ctrl+click",
         {{Click, 0, {}}, {ShiftClick, 3, {}}, {CtrlClick, 1, {}}},
         false,
         {"analyse.py", "donnees.json", "mesures.csv"}},
        {"a run by Shift and the arrows, taken by Return",
         {{Key, -1, Qt::Key_End},
          {Key, -1, Qt::Key_Up},
          {ShiftKey, -1, Qt::Key_Up},
          {ShiftKey, -1, Qt::Key_Up}},
         true,
         {"analyse.py", "carte.png", "donnees.json"}},
        {"Ctrl+A",
         {{Click, 2, {}}, {Key, -1, Qt::Key_A}},
         false,
         {"analyse.py", "carte.png", "donnees.json", "mesures.csv"}},
    };
    showComposer();
    QObject* chooser = item("attachChooser");
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(folder.filePath("picked")));
    AttachmentList* list = controller->attachments();
    const auto attachedNames = [&] {
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown.append(list->data(list->index(row), AttachmentList::nameRole).toString());
        return shown;
    };
    // Every file chosen by Ctrl+A, then "Annuler": reopened, the chooser shows a file as
    // chosen only when "Choisir" would take it.
    const auto shownRow = [&](int index) {
        return popupItem(QStringLiteral("fileDialogDelegate%1").arg(index));
    };
    // The rows are ready once the fourth one shows the last file's name; its mere existence would
    // not tell that the folder has been read.
    const auto listed = [&] {
        QQuickItem* last = shownRow(3);
        return last && last->isVisible() && last->height() > 0 &&
               last->property("fileName").toString() == names.last();
    };
    const auto drawnChosen = [&] {
        QStringList chosen;
        for (int index = 0; index < names.size(); ++index)
            if (shownRow(index)->property("highlighted").toBool()) chosen.append(names.at(index));
        return chosen;
    };
    click(item("attachButton"));
    ASSERT_TRUE(QTest::qWaitFor(listed, 10000));
    // Sent without a click first: the opened chooser must already have the keyboard focus.
    QTest::keyClick(window->window(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(drawnChosen(), names);
    click(popupItem("filesPickerReject"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownRow(0) || !shownRow(0)->isVisible(); }))
        << "\"Annuler\" leaves the chooser open";
    click(item("attachButton"));
    ASSERT_TRUE(QTest::qWaitFor(listed, 10000));
    QQuickItem* accept = popupItem("filesPickerAccept");
    ASSERT_TRUE(accept);
    screenshot("composer-attach-chooser-reopened");
    // The two are compared as one condition: either no row is drawn as chosen and the button is
    // off, or some are and it is on. Whether the chooser keeps its choice between openings is left
    // open.
    EXPECT_EQ(drawnChosen().isEmpty(), !accept->isEnabled())
        << "shown as chosen: " << drawnChosen().join(' ').toStdString() << "; \"Choisir\" "
        << (accept->isEnabled() ? "on" : "off");
    click(popupItem("filesPickerReject"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownRow(0) || !shownRow(0)->isVisible(); }));

    int screenshotNumber = 0;
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // Removes what the case before attached. Row 0 is taken each time, as the rows behind it
        // move up.
        while (list->rowCount() > 0)
            controller->removeAttachment(0);
        click(item("attachButton"));
        const auto row = [&](int index) {
            return popupItem(QStringLiteral("fileDialogDelegate%1").arg(index));
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* last = row(3);
                return last && last->isVisible() && last->height() > 0 &&
                       last->property("fileName").toString() == names.last();
            },
            10000));
        for (const Step& step : c.steps) {
            if (step.gesture == Key || step.gesture == ShiftKey) {
                // Of the plain key steps, only the letter A is pressed with Ctrl; End and the
                // arrows go without a modifier.
                const Qt::KeyboardModifiers held = step.gesture == ShiftKey ? Qt::ShiftModifier
                                                   : step.key == Qt::Key_A  ? Qt::ControlModifier
                                                                            : Qt::NoModifier;
                QTest::keyClick(window->window(), step.key, held);
            } else {
                const Qt::KeyboardModifiers held = step.gesture == CtrlClick ? Qt::ControlModifier
                                                   : step.gesture == ShiftClick ? Qt::ShiftModifier
                                                                                : Qt::NoModifier;
                QTest::mouseClick(window->window(), Qt::LeftButton, held,
                                  QmlTestWindow::centreOf(row(step.row)));
            }
        }
        QStringList chosen;
        for (int index = 0; index < names.size(); ++index)
            if (row(index)->property("highlighted").toBool()) chosen.append(names.at(index));
        // The drawn selection is checked before accepting, so a failure tells whether the gesture
        // or the handing over went wrong.
        EXPECT_EQ(chosen, c.attached) << "the rows drawn as chosen";
        screenshot(QStringLiteral("composer-attach-chooser-several-%1").arg(++screenshotNumber));
        const auto text = [&](const char* name) {
            QQuickItem* shown = popupItem(QString::fromLatin1(name));
            return shown ? shown->property("text").toString() : QStringLiteral("(absent)");
        };
        EXPECT_EQ(text("filesPickerTitle"), QStringLiteral("Joindre des fichiers"));
        EXPECT_EQ(text("filesPickerReject"), QStringLiteral("Annuler"));
        EXPECT_EQ(text("filesPickerAccept"), QStringLiteral("Choisir"));
        QQuickItem* accept = popupItem("filesPickerAccept");
        ASSERT_TRUE(accept);
        if (c.acceptByReturn)
            QTest::keyClick(window->window(), Qt::Key_Return);
        else
            click(accept);
        // Attaching goes on after the chooser has been accepted, so the list is waited for. Order
        // counts in this comparison, not just the names.
        EXPECT_TRUE(QTest::qWaitFor([&] { return attachedNames() == c.attached; }, 10000))
            << attachedNames().join(' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !row(0) || !row(0)->isVisible(); }))
            << "the chooser stays open";
    }
}

TEST_F(ComposerTest, ThePlaceholderFollowsTheModeChosenInTheMenu) {
    showComposer();
    // The composer starts in agent mode, so agent comes last: each choice is then a real change,
    // and the wait for the new mode cannot be met by the old one.
    const struct {
        const char* mode;
        const char* placeholder;
    } table[] = {
        {"chat", "Ecris a Korvu..."},
        {"screenshot", "Que veux-tu savoir sur l'ecran ?"},
        {"shell", "Commande shell a executer dans le workspace..."},
        {"agent", "Demande a l'agent de coder, creer des fichiers, lancer une commande..."},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.mode);
        click(item("modeButton"));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            entry = popupItem(QStringLiteral("mode:") + c.mode);
            return entry && entry->isVisible() && entry->width() > 0;
        }));
        click(entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->mode() == c.mode; }));
        EXPECT_EQ(item("placeholder")->property("text").toString(),
                  QString::fromUtf8(c.placeholder));
        // The pill is highlighted for the agent mode alone.
        EXPECT_EQ(item("modeButton")->property("active").toBool(), QByteArray(c.mode) == "agent");
        screenshot(QStringLiteral("composer-mode-") + c.mode);
    }
}

TEST_F(ComposerTest, WithoutAProjectTheFieldIsDisabledAndTheHintAsksForOne) {
    controller->setProjectId(QString());
    QQuickItem* root = showComposer();
    QQuickItem* composer = QmlTestWindow::findItem(root, "composer");
    composer->setProperty("projectId", QString());
    EXPECT_FALSE(item("composerField")->isEnabled());
    EXPECT_EQ(
        item("placeholder")->property("text").toString(),
        QStringLiteral("Demande a l'agent de coder, creer des fichiers, lancer une commande..."));
    EXPECT_TRUE(item("placeholder")->isVisible());
    EXPECT_EQ(item("keyHint")->property("text").toString(),
              QStringLiteral("Selectionne un projet"));
    EXPECT_FALSE(item("sendButton")->property("ready").toBool());
    EXPECT_FALSE(item("missionButton")->isEnabled());
    // A disabled button is dimmed to about a third of its colour. The small tolerance allows for
    // alpha being stored in coarse steps.
    EXPECT_NEAR(item("missionButton")->property("tint").value<QColor>().alphaF(), 0.35, 0.005);
    // Picking a file or a mode needs no project, so these two stay usable while sending and
    // missions do not.
    EXPECT_TRUE(item("attachButton")->isEnabled());
    EXPECT_TRUE(item("modeButton")->isEnabled());
    screenshot("composer-no-project");
}

TEST_F(ComposerTest, TheKeyHintShortensAsTheWindowNarrows) {
    showComposer(1000);
    EXPECT_EQ(item("keyHint")->property("text").toString(),
              QStringLiteral("⏎ envoyer · ⇧⏎ nouvelle ligne"));
    QString previous = item("keyHint")->property("text").toString();
    QStringList seen{previous};
    // Only changes are recorded, so the final list proves three stages, each entered once: a hint
    // that flickered back to a longer form on the way down would add an entry.
    for (int width = 1000; width >= 300; width -= 20) {
        window->window()->resize(width, 400);
        QCoreApplication::processEvents();
        const QString now = item("keyHint")->property("text").toString();
        if (now != previous) seen.append(now);
        previous = now;
    }
    EXPECT_EQ(seen, QStringList({"⏎ envoyer · ⇧⏎ nouvelle ligne", "⏎ envoyer", ""}));
}

TEST_F(ComposerTest, TheModelMenuChoiceClosesThePopoverAndShowsOnTheButton) {
    showComposer(900, 500);
    // The list is given to the view, as its owner would do, and not to the controller, so its way
    // through the composer is tested too.
    item("composer")
        ->setProperty("availableModels",
                      QStringList({"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud"}));
    click(item("modelButton"));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        row = popupItem(QStringLiteral("model:glm-5.3-flash:cloud"));
        return row && row->isVisible() && row->width() > 0;
    }));
    screenshot("composer-model-menu");
    click(row);
    EXPECT_EQ(pm().project(project.id)->model, QStringLiteral("glm-5.3-flash:cloud"));
    // The menu is looked up first and the row is read only while it still exists, since closing
    // may destroy the menu's items.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popupItem("modelMenu") || !row->isVisible(); }));
    EXPECT_EQ(item("modelButton")->property("text").toString(), QStringLiteral("Korvu Brisa"));
    EXPECT_EQ(item("modelButton")->property("icon").toString(), QStringLiteral("cloud"));
}

TEST_F(ComposerTest, TheAutonomyPickerIsOperatedByKeys) {
    showComposer(900, 500);
    QQuickItem* button = item("autonomyButton");
    // Focus is given with the reason Tab, so the button behaves as when it is reached from the
    // keyboard.
    button->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->window(), Qt::Key_Space);
    QQuickItem* autonomous = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        autonomous = popupItem(QStringLiteral("level:autonome"));
        return autonomous && autonomous->isVisible() && autonomous->width() > 0;
    }));
    // The level in force at launch is marked when the picker opens, before anything has been
    // chosen.
    EXPECT_TRUE(popupItem("level:demande")->property("selected").toBool());
    screenshot("composer-autonomy-picker");
    autonomous->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->window(), Qt::Key_Return);
    EXPECT_TRUE(engine->autoApprove());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !autonomous->isVisible(); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Autonome"));
    EXPECT_TRUE(button->property("active").toBool());
}

TEST_F(ComposerTest, TheStripOffersCompactionAndItsCrossHidesIt) {
    // Loaded before the window is shown, so the strip has to be right from its first reading of
    // the controller and not only after a change.
    openConversation(*engine, project, QStringLiteral("chat_long"), 61);
    showComposer();
    ASSERT_TRUE(item("infoStrip")->isVisible());
    EXPECT_EQ(item("stripText")->property("text").toString(), controller->stripText());
    screenshot("composer-info-strip-offer");
    click(item("dismissLongHint"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("infoStrip")->isVisible(); }));
}

TEST_F(ComposerTest, TheAttachmentStripShowsThumbnailsAndChipsThatRemoveThemselves) {
    showComposer();
    attach({outsidePicture("capture.png", QSize(120, 80)), outsideFile("rapport.pdf", "x"),
            outsideFile("un-nom-de-fichier-vraiment-tres-long-pour-la-puce.txt", "x")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("attachmentStrip")->isVisible(); }));
    EXPECT_TRUE(item("sendButton")->property("ready").toBool()) << "attachments alone can go";
    screenshot("composer-attachments");
    // The row has laid out its entries: the chip stands after the thumbnail.
    QQuickItem* chip = item("attachment:rapport.pdf");
    // Until the row is laid out, the chip's position is not its final one, and a click computed
    // from it could land on the thumbnail. The thumbnail takes 42 and the gap 8, so the chip is in
    // place from 50 on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->x() >= 42 + 8; }));
    click(QmlTestWindow::findItem(chip, "removeFile"));
    // Of three attachments two remain: the picture and the long-named text file, which is the one
    // left among the files.
    EXPECT_EQ(controller->attachments()->rowCount(), 2);
    EXPECT_EQ(controller->attachments()->files().size(), 1);
}

// Page previews

TEST_F(ComposerTest, TheInlinePreviewShowsThePathEndAndItsButtons) {
    // Long enough not to fit a card 340 wide, which the check for a shortened path needs. The same
    // path is written in the QML below and must match.
    const QString path = QStringLiteral("site/un/chemin/tres/long/vers/la/page/index.html");
    ASSERT_TRUE(pm().writeFile(project.id, path, QStringLiteral("<h1>Bonjour</h1>")));
    const std::optional<QUrl> url = QCoro::waitFor(pm().previewURL(project.id, path));
    ASSERT_TRUE(url);
    window = std::make_unique<QmlTestWindow>(360, 460);
    window->engine().rootContext()->setContextProperty("pageURL", *url);
    // The card asks for a path to be opened and leaves the opening to its owner; this one only
    // collects the requests, so no browser starts. concat builds a new array, since changing the
    // old one in place would not notify.
    QQuickItem* card = window->load(R"(
import QtQuick
import Korvu.Composer
InlineHTMLPreview {
    property var opened: []
    width: 340
    url: pageURL
    path: "site/un/chemin/tres/long/vers/la/page/index.html"
    onOpenPath: p => opened = opened.concat([p])
})");
    ASSERT_TRUE(card);
    EXPECT_FALSE(item("pipButton")->isVisible()) << "without a floating window, no pip button";
    EXPECT_TRUE(item("openInBrowser")->isVisible());
    // Shortened on the left, so that the end of the path, with the file's name, stays readable.
    EXPECT_EQ(item("previewPath")->property("elide").toInt(), int(Qt::ElideLeft));
    EXPECT_TRUE(item("previewPath")->property("truncated").toBool());
    EXPECT_EQ(card->height(), item("previewPath")->parentItem()->parentItem()->height() + 401);
    QObject* web = nullptr;
    // The web view appears only some time after the card, and the first one has the web engine to
    // start, hence 30 seconds. The pointer found by the condition is kept for the next check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (web = item("inlineWebPreview")->property("item").value<QObject*>()); },
        30000));
    EXPECT_EQ(web->property("url").toUrl(), *url);
    click(item("openInBrowser"));
    EXPECT_EQ(card->property("opened").toStringList(), QStringList({path}));
}

TEST_F(ComposerTest, TheFloatingPreviewResizesWithinItsBoundsAndReloadsOnANewRevision) {
    ASSERT_TRUE(
        pm().writeFile(project.id, QStringLiteral("index.html"),
                       QStringLiteral("<body style='background:#f5e6c8'><h1>Page</h1></body>")));
    const std::optional<QUrl> url =
        QCoro::waitFor(pm().previewURL(project.id, QStringLiteral("index.html")));
    ASSERT_TRUE(url);
    window = std::make_unique<QmlTestWindow>(700, 500);
    window->engine().rootContext()->setContextProperty("pageURL", *url);
    // The root plays the owner: it holds offset, size, folded and docked state, and the preview
    // only signals what it wants changed. The preview stands 20 from the lower right corner, so an
    // offset of zero is its resting place.
    QQuickItem* root = window->load(R"(
import QtQuick
import Korvu.Composer
Item {
    anchors.fill: parent
    property size offset: Qt.size(0, 0)
    property size size: Qt.size(380, 270)
    property bool collapsed: false
    property bool docked: false
    property int revision: 1
    FloatingPreview {
        objectName: "preview"
        visible: !parent.docked
        x: parent.width - 20 - width + offset.width
        y: parent.height - 20 - height + offset.height
        url: pageURL
        path: "index.html"
        revision: parent.revision
        offset: parent.offset
        size: parent.size
        collapsed: parent.collapsed
        onOffsetMoved: moved => parent.offset = moved
        onSizeMoved: resized => parent.size = resized
        onCollapseToggled: parent.collapsed = !parent.collapsed
        onCloseRequested: parent.docked = true
    }
})");
    ASSERT_TRUE(root);
    QQuickItem* preview = item("preview");
    // Calls the QML function directly, to test the limits without a window large enough to drag
    // that far. Functions written in QML take and return QVariant here, so the arguments are
    // wrapped.
    const auto resized = [&](QSizeF base, double dx, double dy) {
        QVariant result;
        QMetaObject::invokeMethod(preview, "resized", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, base), Q_ARG(QVariant, dx), Q_ARG(QVariant, dy));
        return result.toSizeF();
    };
    // The size is the base plus the movement, held between 280 x 180 and 900 x 700. 380 + 1000
    // stops at 900, 380 - 500 at 280, and (+20, -30) stays within bounds and gives 400 x 240.
    EXPECT_EQ(resized({380, 270}, 1000, 1000), QSizeF(900, 700));
    EXPECT_EQ(resized({380, 270}, -500, -500), QSizeF(280, 180));
    EXPECT_EQ(resized({380, 270}, 20, -30), QSizeF(400, 240));

    const auto page = [&] { return item("floatingWebPreview"); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page() && page()->property("item").value<QObject*>(); }, 30000));
    // Kept to recognise the page later: the same object after the resize means the page was not
    // loaded again, and another one after the new revision means that it was.
    QObject* first = page()->property("item").value<QObject*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->property("loading").toBool(); }, 30000));

    // A drag on the handle of (+20, -30) from 380 x 270.
    QQuickItem* handle = item("resizeHandle");
    const QPoint start = QmlTestWindow::centreOf(handle);
    QTest::mousePress(window->window(), Qt::LeftButton, {}, start);
    // The movement comes in ten steps of (2, -3), as a hand would make it. They add up to (20,
    // -30), so an implementation that counted steps twice would miss the expected size.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window->window(), start + QPoint(2 * step, -3 * step));
    QTest::mouseRelease(window->window(), Qt::LeftButton, {}, start + QPoint(20, -30));
    EXPECT_EQ(root->property("size").toSizeF(), QSizeF(400, 240));
    EXPECT_EQ(page()->property("item").value<QObject*>(), first) << "a resize keeps the page";

    // The bar drags the window, and a short press moves nothing.
    QQuickItem* bar = item("previewBar");
    const QPoint grip = bar->mapToScene(QPointF(40, bar->height() / 2)).toPoint();
    QTest::mousePress(window->window(), Qt::LeftButton, {}, grip);
    // Three pixels across and two down are too little to count as a drag, so a slightly shaky
    // press leaves the preview in place.
    QTest::mouseMove(window->window(), grip + QPoint(3, 2));
    QTest::mouseRelease(window->window(), Qt::LeftButton, {}, grip + QPoint(3, 2));
    EXPECT_EQ(root->property("offset").toSizeF(), QSizeF(0, 0));
    screenshot("floating-preview");

    root->setProperty("revision", 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The page item may be missing for a moment during the exchange. The old pointer is
            // only compared, not followed, as its object may be gone by now.
            QObject* now = page() ? page()->property("item").value<QObject*>() : nullptr;
            return now && now != first;
        },
        30000))
        << "a new revision loads the page afresh";

    click(item("collapsePreview"));
    EXPECT_TRUE(root->property("collapsed").toBool());
    // Folding removes the web view altogether and does not just hide it, so the lookup finds
    // nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page(); }));
    EXPECT_EQ(item("collapsePreview")->property("systemName").toString(),
              QStringLiteral("chevron.up"));
    // 400 is the width left by the drag above, not the 380 it started with.
    EXPECT_EQ(preview->width(), 400) << "folded, the bar keeps the width";
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->height() == bar->height(); }));
    screenshot("floating-preview-collapsed");
    // The button only asks to be closed; the owner sets docked, which hides the preview through
    // its visible binding.
    click(item("dockPreview"));
    EXPECT_TRUE(root->property("docked").toBool());
}

} // namespace
