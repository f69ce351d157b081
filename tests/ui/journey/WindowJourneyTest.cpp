#include "app/window/ViewPlugins.h"
#include "app/window/WindowGraphics.h"
#include "app/window/WindowServices.h"
#include "engine/AgentTurn.h"
#include "fixtures/AccountStandin.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "fixtures/TestCertificate.h"
#include "mail/desk/MailDesk.h"
#include "platform/OnDemandLibrary.h"
#include "store/ProjectManager.h"
#include "support/AccessibleTree.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// As the program starts: the graphics web views will need, asked for before the application
// object (the web engine itself starts with the first page shown), and every engine runs the
// agent's turn.
static const bool programReady = (WindowGraphics::prepare(), AgentTurn::install(), true);

namespace {

using Role = QAccessible::Role;

QQuickItem* itemNamed(QQuickItem* root, const QString& name);

const QString firstModel = QStringLiteral("gemma4:12b");
// The settings offer the cloud models and the current default: the switch goes to a cloud one.
const QString secondModel = QStringLiteral("glm-5.3:cloud");
const QString secondModelShown = QStringLiteral("Korvu Cime");
const QString page = QStringLiteral(
    "<!doctype html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\"><title>Mon site</title>"
    "</head>\n<body style=\"font-family: sans-serif; background: #f4efe6\">\n"
    "<h1>Bienvenue sur mon site</h1>\n<p>Une page faite par l'agent.</p>\n</body>\n</html>\n");

// The web engine's own library, mapped once a page is shown.
constexpr const char* webEngineLibrary = "libQt6WebEngineCore.so.6";

// How long one thing the window does may take on a loaded machine.
constexpr int limit = 30000;

// A person's first hour with the window, from an empty home to finished work and the next
// start. The window is the program's own (its root view, its services, the agent's turn) over
// the stand-in model server, real git and bubblewrap; it is driven only by keys and mouse on
// the window and read only from what it shows, controls found by role and name as a screen
// reader finds them. Each step saves a picture of the window into the build tree.
//
// The journey runs well over 10 s (about a minute on a loaded machine): each of its ten steps
// waits for real work (agent turns streamed by the stand-in, git restore points, a sandboxed
// command, a mission, a second start of the window in a process of its own), and each builds on
// the state the steps before it left, so they cannot be split into shorter tests.
class WindowJourney : public testing::Test {
protected:
    void SetUp() override {
        models.addModel(firstModel, {"completion", "tools"}, 32768);
        models.addModel(secondModel, {"completion", "tools"}, 32768);
        // Titles and summaries are whole replies: they never take a scripted answer.
        server.route("POST", QStringLiteral("/api/chat"), [this](const StandinRequest& request) {
            if (!request.json().value("stream").toBool(true))
                return ModelStandin::onceReply(QStringLiteral("Mon site"));
            return models.chatReply(request);
        });
        ASSERT_TRUE(server.listen());
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
    }

    void TearDown() override { closeWindow(); }

    // The window as the program opens it.
    void openWindow() {
        view = std::make_unique<AppView>(ProjectManager::shared(),
                                         std::make_unique<ViewModelChatEngine>(),
                                         WindowServices::services());
        // Under a display server the scene is drawn as in the program (web pages need its
        // graphics stack); offscreen it is drawn in software.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        } else {
            WindowGraphics::startDriverLoad();
            WindowGraphics::awaitDriverLoad();
        }
        // A screen reader is there from the start, as it would be for a person who uses one:
        // Qt's own controls name themselves only when it is there as they are made.
        QAccessible::setActive(true);
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(qml.get());
        component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/tests/Main.qml"));
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("root"), QVariant::fromValue(view.get())},
             {QStringLiteral("width"), 1280},
             {QStringLiteral("height"), 760}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        WindowGraphics::followWindow(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void closeWindow() {
        window.reset();
        qml.reset();
        view.reset();
    }

    // What the window shows

    QQuickItem* find(Role role, const QString& name) const {
        return AccessibleTree::find(window.get(), role, name);
    }
    QQuickItem* findStarting(Role role, const QString& start) const {
        return AccessibleTree::find(window.get(), role, [&](const AccessibleTree::Node& node) {
            return node.name.startsWith(start);
        });
    }
    // Waits for a control with that role and name; fails the step when it never shows.
    QQuickItem* waitFor(Role role, const QString& name) {
        QQuickItem* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = find(role, name)) != nullptr; }, limit);
        EXPECT_TRUE(found) << "nothing on screen is a " << roleName(role) << " named \""
                           << name.toStdString() << "\"";
        return found;
    }
    bool waitGone(Role role, const QString& name) {
        const bool gone = QTest::qWaitFor([&] { return !find(role, name); }, limit);
        EXPECT_TRUE(gone) << "the " << roleName(role) << " \"" << name.toStdString()
                          << "\" is still on screen";
        return gone;
    }
    static std::string roleName(Role role) {
        return QAccessible::staticMetaObject
            .enumerator(QAccessible::staticMetaObject.indexOfEnumerator("Role"))
            .valueToKey(role);
    }

    // An item on screen whose text holds `part`, wherever it is drawn (a label, a Markdown
    // paragraph, a code view, a field).
    QQuickItem* textShown(const QString& part) const {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* under) {
            for (QQuickItem* child : under->childItems()) {
                if (found) return;
                const QVariant text = child->property("text");
                if (text.typeId() == QMetaType::QString && text.toString().contains(part) &&
                    AccessibleTree::onScreen(child)) {
                    found = child;
                    return;
                }
                walk(child);
            }
        };
        walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
        return found;
    }
    QQuickItem* waitForText(const QString& part) {
        QQuickItem* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = textShown(part)) != nullptr; }, limit);
        EXPECT_TRUE(found) << "no text on screen holds \"" << part.toStdString() << "\"";
        return found;
    }

    // Keys and mouse

    // A click at the centre of the item, or at `at` inside it.
    void click(QQuickItem* item, std::optional<QPointF> at = std::nullopt) {
        ASSERT_TRUE(item);
        // A sheet that opens fades and moves in: the click waits for it to stand still.
        const auto place = [item, at] {
            return item->mapToScene(at.value_or(QPointF(item->width() / 2, item->height() / 2)))
                .toPoint();
        };
        const auto settled = [&] {
            for (const QQuickItem* up = item; up; up = up->parentItem())
                if (up->opacity() < 1) return false;
            const QPoint before = place();
            QTest::qWait(50);
            return place() == before;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, limit)) << "the control never stands still";
        const QPoint centre = place();
        QTest::mouseMove(window.get(), centre);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.get(), key, modifiers);
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c == u'\n')
                QTest::keyClick(window.get(), Qt::Key_Return);
            else
                QTest::keyClick(window.get(), c.toLatin1());
        }
    }

    // Pictures

    static QString pictures() { return QStringLiteral(KORVU_JOURNEY_PICTURES); }
    QString shoot(const QString& name) {
        QDir().mkpath(pictures());
        const QString path = pictures() + "/" + name + ".png";
        if (window) window->grabWindow().save(path);
        return path;
    }

    // The composer's request, typed and sent with Return.
    void ask(const QString& request) {
        QQuickItem* field =
            waitFor(Role::EditableText,
                    QStringLiteral(
                        "Demande a l'agent de coder, creer des fichiers, lancer une commande..."));
        ASSERT_TRUE(field);
        click(field);
        type(request);
        key(Qt::Key_Return);
    }
    // The send button is back: the turn has ended.
    bool waitTurnEnded() {
        const bool ended = QTest::qWaitFor(
            [&] {
                return find(Role::Button, QStringLiteral("Envoyer (Entree)")) &&
                       !find(Role::Button, QStringLiteral("Arreter (Esc)"));
            },
            limit);
        EXPECT_TRUE(ended) << "the turn never ends";
        return ended;
    }
    // The item shows inside the list that scrolls it, not above or below its viewport.
    static bool inView(QQuickItem* item) {
        if (!item) return false;
        QQuickItem* list = item->parentItem();
        while (list && !list->inherits("QQuickListView"))
            list = list->parentItem();
        if (!list) return AccessibleTree::onScreen(item);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF port = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        return box.bottom() <= port.bottom() + 1 && box.bottom() > port.top();
    }
    // The last answer of a turn, long enough to be taken as its conclusion.
    static StandinResponse finalAnswer(const QString& text) {
        return ModelStandin::stream(
            {ModelStandin::tokenLine(text + QStringLiteral("\n\n")),
             ModelStandin::tokenLine(
                 QStringLiteral(
                     "Voici le detail de ce qui a ete fait, etape par etape, avec les fichiers "
                     "concernes et ce qu'il reste a verifier de ton cote avant de publier. ")
                     .repeated(4)),
             ModelStandin::doneLine(QStringLiteral("stop"), 120, 300)},
            20);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

public:
    // The steps, one after another.
    void firstStart();
    void openAFolder();
    void askInTheComposer();
    void allowACommand();
    void agentWritesAPage();
    void editThenRestore();
    void followAPlan();
    void runAMission();
    void switchTheDefaultModel();
    void quitDuringATurn();

    // A turn that streams until it is stopped.
    void startALongTurn();
    // Starts the window again in a process of its own, on that project, and checks that it
    // shows the long turn's request and the start of its answer.
    void nextStart(const QString& project);

protected:
    StandinServer server;
    ModelStandin models{server};
    std::unique_ptr<AppView> view;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;
    QString folder;
    // How far the plan's scripted steps may go (step 7).
    int planAdvance = 0;
};

// 1. The first start shows the sign-in gate; a person without an account goes on.
void WindowJourney::firstStart() {
    openWindow();
    QQuickItem* without = waitFor(Role::Button, QStringLiteral("Continuer sans compte"));
    ASSERT_TRUE(without);
    shoot(QStringLiteral("01-first-start-gate"));
    click(without);
    waitGone(Role::Button, QStringLiteral("Continuer sans compte"));
    // The window behind the gate takes the clicks now.
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Reglages et utilisation")));
    // The data folder is Korvu in the Documents folder, its projects under projects/.
    EXPECT_TRUE(
        QFileInfo(QDir::homePath() + QStringLiteral("/Documents/Korvu/projects/Discussions"))
            .isDir());
    // Nothing the window shows at start needs the web engine: it waits for the first page.
    EXPECT_FALSE(OnDemandLibrary::isLoaded(webEngineLibrary)) << "the web engine loads at start";
    // Nor the mail desk (its views, the mail engine, and the MIME and crypto libraries under it).
    // Nor the update's signature check and the crypto library under it.
    for (const char* library :
         {MailDesk::libraryFile, "libkorvu_mail_engine.so", "libgmime-3.0.so.0", "libgpgme.so.11",
          "libassuan.so.0", "libkorvu_updatesignature.so", "libcrypto.so.3"})
        EXPECT_FALSE(OnDemandLibrary::isLoaded(library)) << library << " loads at start";
}

// 2. Ctrl+O, the folder picker, the consent sheet: the folder is a project in the sidebar,
// with its first restore point.
void WindowJourney::openAFolder() {
    folder = QDir::home().filePath(QStringLiteral("Mon site"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile readme(folder + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("# Mon site\n");
    readme.close();

    key(Qt::Key_O, Qt::ControlModifier);
    // The picker's path, typed: Ctrl+L opens its field.
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Choisir")));
    key(Qt::Key_L, Qt::ControlModifier);
    QQuickItem* path = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            path = window->activeFocusItem();
            return path && path->inherits("QQuickTextField");
        },
        limit))
        << "Ctrl+L gives the picker's path field the keys";
    key(Qt::Key_A, Qt::ControlModifier);
    type(QDir::homePath());
    key(Qt::Key_Return);
    // The row, by the name it shows.
    QQuickItem* row = waitFor(Role::ListItem, QStringLiteral("Mon site"));
    ASSERT_TRUE(row);
    click(row);
    shoot(QStringLiteral("02-folder-picker"));
    click(find(Role::Button, QStringLiteral("Choisir")));

    QQuickItem* consent = waitFor(Role::Button, QStringLiteral("J'ai compris — ouvrir ce dossier"));
    ASSERT_TRUE(consent);
    ASSERT_TRUE(textShown(folder)) << "the consent sheet shows the folder's path";
    shoot(QStringLiteral("02-folder-consent"));
    click(consent);
    waitGone(Role::Button, QStringLiteral("J'ai compris — ouvrir ce dossier"));

    // The project's row in the sidebar's agent tab, and its files in the workspace panel.
    click(waitFor(Role::RadioButton, QStringLiteral("Agent")));
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Mon site")));
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("README.md")));
}

// 3. A request typed in the composer and sent with Return: the answer streams into the
// transcript, which keeps its end in view.
void WindowJourney::askInTheComposer() {
    QList<QByteArray> lines;
    for (int i = 1; i <= 24; ++i)
        lines.append(ModelStandin::tokenLine(
            QStringLiteral("Etape %1 : je lis le dossier et je prepare la page.\n\n").arg(i)));
    lines.append(ModelStandin::tokenLine(QStringLiteral("Fin de la reponse.")));
    lines.append(ModelStandin::doneLine(QStringLiteral("stop"), 200, 400));
    models.queueChat(ModelStandin::stream(lines, 60));

    ask(QStringLiteral("Presente-moi ce dossier"));
    // While it streams, the newest paragraph is in view.
    QQuickItem* middle = waitForText(QStringLiteral("Etape 16 :"));
    ASSERT_TRUE(middle);
    EXPECT_TRUE(inView(middle)) << "the streaming answer runs off the bottom";
    shoot(QStringLiteral("03-streaming"));
    QQuickItem* end = waitForText(QStringLiteral("Fin de la reponse."));
    ASSERT_TRUE(end);
    ASSERT_TRUE(waitTurnEnded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return inView(textShown("Fin de la reponse.")); }, limit))
        << "the transcript does not stay at the bottom";
}

// 4. The agent asks to run a command: the permission sheet shows it whole; allowed, it runs in
// the sandbox and its card shows in the transcript.
void WindowJourney::allowACommand() {
    const QString command =
        QStringLiteral("ls -1 && echo \"fichiers comptes : $(ls | wc -l)\" > compte.txt");
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine({{"execute", QJsonObject{{"command", command}}}}),
         ModelStandin::doneLine()}));
    models.queueChat(finalAnswer(QStringLiteral("J'ai liste le dossier et compte ses fichiers.")));

    ask(QStringLiteral("Compte les fichiers du dossier"));
    QQuickItem* allow = waitFor(Role::Button, QStringLiteral("Autoriser"));
    ASSERT_TRUE(allow);
    EXPECT_TRUE(textShown(command)) << "the permission sheet does not show the whole command";
    shoot(QStringLiteral("04-permission"));
    click(allow);
    waitGone(Role::Button, QStringLiteral("Autoriser"));
    ASSERT_TRUE(waitForText(QStringLiteral("J'ai liste le dossier")));
    ASSERT_TRUE(waitTurnEnded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder + "/compte.txt"); }, limit))
        << "the command did not run in the folder";
    // The command's card.
    QQuickItem* card = waitForText(QStringLiteral("ls -1"));
    ASSERT_TRUE(card);
    // The README's first picture (docs/window-at-work.png): the project, its conversation with
    // the command's card, and the workspace's files, once the card stands in view.
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("compte.txt")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QQuickItem* up = card; up; up = up->parentItem())
                if (up->opacity() < 1) return false;
            return inView(card);
        },
        limit));
    shoot(QStringLiteral("window-at-work"));
}

// 5. The agent writes index.html: the file shows in the workspace tree, the transcript
// previews the page, and the floating preview follows it.
void WindowJourney::agentWritesAPage() {
    models.queueChat(ModelStandin::stream(
        {ModelStandin::toolCallsLine(
             {{"write", QJsonObject{{"path", "index.html"}, {"content", page}}}}),
         ModelStandin::doneLine()}));
    models.queueChat(finalAnswer(QStringLiteral("La page index.html est prete.")));

    ask(QStringLiteral("Cree une page d'accueil index.html"));
    // A folder of the user: the write asks too.
    QQuickItem* allow = waitFor(Role::Button, QStringLiteral("Autoriser"));
    ASSERT_TRUE(allow);
    click(allow);
    ASSERT_TRUE(waitForText(QStringLiteral("La page index.html est prete.")));
    ASSERT_TRUE(waitTurnEnded());
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("index.html"))) << "no row in the tree";
    // The card's 400-point page may hold its header above the end of the transcript: it is
    // looked for on the bus, on screen or not.
    const QString pip = QStringLiteral("Garder sous les yeux : fenetre flottante deplacable, "
                                       "redimensionnable, reductible — elle suit les "
                                       "modifications en direct");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = AccessibleTree::nodes(window.get());
            return std::any_of(shown.begin(), shown.end(),
                               [&](const AccessibleTree::Node& node) { return node.name == pip; });
        },
        limit))
        << "no inline preview in the transcript";
    EXPECT_TRUE(waitFor(Role::Button, QStringLiteral("Ouvrir en grand dans le navigateur")))
        << "no floating preview";
    // The floating page opened by itself rests over the transcript's lower trailing corner:
    // the end of the conversation, the last answer and the turn's end line, stands above it.
    // Waited for by its own item: the transcript's inline page has a button of the same name.
    QQuickItem* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            preview = itemNamed(window->contentItem(), QStringLiteral("floatingPreview"));
            return preview && AccessibleTree::onScreen(preview);
        },
        limit))
        << "no floating preview";
    const auto sceneBox = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto endLine = [&]() -> QQuickItem* {
        QQuickItem* line = textShown(QStringLiteral("Termine"));
        return line && line->property("text").toString() == QStringLiteral("Termine") ? line
                                                                                      : nullptr;
    };
    const auto answer = [&] { return textShown(QStringLiteral("La page index.html est prete.")); };
    const auto clearOfThePage = [&](QQuickItem* shown) {
        return shown && inView(shown) && !sceneBox(shown).intersects(sceneBox(preview));
    };
    // The end is followed as the cards above it take their sizes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clearOfThePage(answer()) && clearOfThePage(endLine()); }, limit))
        << "the floating page covers the end of the transcript";
    QQuickItem* shownAnswer = answer();
    ASSERT_TRUE(shownAnswer);
    EXPECT_GT(sceneBox(shownAnswer).right(), sceneBox(preview).left())
        << "the page does not rest over the transcript's column";
    EXPECT_TRUE(OnDemandLibrary::isLoaded(webEngineLibrary))
        << "the page's web engine never started";
}

// 6. The page opened in the editor, a line changed, Ctrl+S; then the restore point taken before
// the agent's turn brings the file back as it was.
void WindowJourney::editThenRestore() {
    QQuickItem* row = waitFor(Role::Button, QStringLiteral("index.html"));
    ASSERT_TRUE(row);
    click(row);
    QQuickItem* editor = waitFor(Role::EditableText, QStringLiteral("index.html"));
    ASSERT_TRUE(editor);
    // On the text's first line: the floating preview covers the editor's lower part.
    click(editor, QPointF(60, 16));
    key(Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("\n<p>Ajout a la main</p>"));
    ASSERT_TRUE(waitFor(Role::StaticText, QStringLiteral("Modifications non enregistrees")));
    key(Qt::Key_S, Qt::ControlModifier);
    waitGone(Role::StaticText, QStringLiteral("Modifications non enregistrees"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readFile(folder + "/index.html").contains("Ajout a la main"); }, limit))
        << "Ctrl+S did not save the file";
    shoot(QStringLiteral("06-edited"));

    // The editor gives its place back to the workspace panel, whose button lists the points.
    click(waitFor(Role::Button, QStringLiteral("Fermer l'editeur")));
    click(waitFor(Role::Button, QStringLiteral("Points de restauration")));
    // The point the agent's turn left, just before the change by hand.
    const QString point = QStringLiteral("apres : Cree une page d'accueil index.html");
    QQuickItem* restore = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            restore = AccessibleTree::find(
                window.get(), Role::Button, [&](const AccessibleTree::Node& node) {
                    return node.name == QStringLiteral("Restaurer ") + point &&
                           node.description == point;
                });
            return restore != nullptr;
        },
        limit);
    ASSERT_TRUE(restore) << "no restore point \"" << point.toStdString() << "\"";
    shoot(QStringLiteral("06-restore-points"));
    click(restore);
    // The question before the restore.
    ASSERT_TRUE(waitFor(Role::AlertMessage, QStringLiteral("Restaurer ce point ?")));
    QQuickItem* confirm = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // The question's own button, not a row's.
            const QList<AccessibleTree::Node> all = AccessibleTree::nodes(window.get());
            for (qsizetype at = all.size() - 1; at >= 0 && !confirm; --at)
                if (all.at(at).role == Role::Button && all.at(at).name == "Restaurer" &&
                    all.at(at).description.isEmpty() &&
                    AccessibleTree::onScreen(qobject_cast<QQuickItem*>(all.at(at).object)))
                    confirm = qobject_cast<QQuickItem*>(all.at(at).object);
            return confirm != nullptr;
        },
        limit);
    ASSERT_TRUE(confirm);
    click(confirm);
    // The file is back as the agent's turn left it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray text = readFile(folder + "/index.html");
            return text.contains("Bienvenue sur mon site") && !text.contains("Ajout a la main");
        },
        limit))
        << "the file is not back as the agent wrote it";
    waitGone(Role::AlertMessage, QStringLiteral("Restaurer ce point ?"));
    // The sheet closes by its own button.
    if (QQuickItem* close = find(Role::Button, QStringLiteral("Fermer"))) click(close);
    waitGone(Role::Button, QStringLiteral("Restaurer ") + point);
}

// 7. The agent proposes its plan and works through it: the banner, its checklist, each step
// ticked off as the agent moves on. (The window has no plan-first switch: the agent plans by
// itself.)
void WindowJourney::followAPlan() {
    const auto planStep = [this](const QJsonObject& arguments, int heldUntil) {
        StandinResponse reply = ModelStandin::stream(
            {ModelStandin::toolCallsLine({{"plan", arguments}}), ModelStandin::doneLine()});
        // Each step waits for the test to have seen the one before.
        reply.pieces[0].heldUntil = [this, heldUntil] { return planAdvance >= heldUntil; };
        return reply;
    };
    const QJsonArray steps{"Lire la page", "Ajouter le style", "Verifier le rendu"};
    models.queueChat(planStep(QJsonObject{{"steps", steps}, {"etape", 1}}, 0));
    models.queueChat(planStep(QJsonObject{{"steps", steps}, {"etape", 2}}, 1));
    models.queueChat(planStep(QJsonObject{{"steps", steps}, {"etape", 3}}, 2));
    models.queueChat(finalAnswer(QStringLiteral("Le style est en place.")));

    ask(QStringLiteral("Ameliore le style de la page, avec un plan"));
    QQuickItem* banner = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            return (banner = findStarting(Role::Button, QStringLiteral("Plan 1/3"))) != nullptr;
        },
        limit);
    ASSERT_TRUE(banner) << "no plan banner";
    click(banner);
    ASSERT_TRUE(waitFor(Role::ListItem, QStringLiteral("Ajouter le style")))
        << "the banner does not unfold its checklist";
    shoot(QStringLiteral("07-plan-step-1"));
    planAdvance = 1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return findStarting(Role::Button, QStringLiteral("Plan 2/3")) != nullptr; }, limit))
        << "the checklist does not advance";
    shoot(QStringLiteral("07-plan-step-2"));
    planAdvance = 2;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return findStarting(Role::Button, QStringLiteral("Plan 3/3")) != nullptr; }, limit))
        << "the checklist does not reach its last step";
    ASSERT_TRUE(waitForText(QStringLiteral("Le style est en place.")));
    ASSERT_TRUE(waitTurnEnded());
}

// 8. A mission added for now in the missions sheet runs, and its row ends "Terminée".
void WindowJourney::runAMission() {
    models.queueChat(finalAnswer(QStringLiteral("Mission faite : le dossier est en ordre.")));
    click(waitFor(Role::Button, QStringLiteral("Missions")));
    QQuickItem* prompt =
        waitFor(Role::EditableText, QStringLiteral("Que doit faire l'agent pendant ton absence ?"));
    ASSERT_TRUE(prompt);
    click(prompt);
    type(QStringLiteral("Range le dossier"));
    click(waitFor(Role::Button, QStringLiteral("Ajouter")));
    QQuickItem* row = waitFor(Role::Button, QStringLiteral("Range le dossier"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textShown(QStringLiteral("Terminée")) != nullptr; }, limit))
        << "the mission's row never ends done";
    shoot(QStringLiteral("08-mission-done"));
    key(Qt::Key_Escape);
    waitGone(Role::Button, QStringLiteral("Range le dossier"));
}

// 9. The settings' default model switched: a new project takes it, and the composer's model
// menu shows it chosen.
void WindowJourney::switchTheDefaultModel() {
    click(waitFor(Role::Button, QStringLiteral("Reglages et utilisation")));
    click(waitFor(Role::PageTab, QStringLiteral("Modeles")));
    click(waitFor(Role::ButtonMenu, firstModel));
    click(waitFor(Role::MenuItem, secondModelShown));
    ASSERT_TRUE(waitFor(Role::ButtonMenu, secondModelShown));
    shoot(QStringLiteral("09-settings"));
    // The sheet's own close button, the last "Fermer" on the tree: the sheet lies above all.
    QQuickItem* close = nullptr;
    for (const AccessibleTree::Node& node : AccessibleTree::nodes(window.get()))
        if (node.role == Role::Button && node.name == QStringLiteral("Fermer") && !node.invisible &&
            AccessibleTree::onScreen(qobject_cast<QQuickItem*>(node.object)))
            close = qobject_cast<QQuickItem*>(node.object);
    click(close);
    waitGone(Role::PageTab, QStringLiteral("Modeles"));

    key(Qt::Key_N, Qt::ControlModifier);
    QQuickItem* name = waitFor(Role::EditableText, QStringLiteral("Nom du projet"));
    ASSERT_TRUE(name);
    click(name);
    type(QStringLiteral("Blog"));
    click(waitFor(Role::Button, QStringLiteral("Creer le projet")));
    waitGone(Role::EditableText, QStringLiteral("Nom du projet"));
    QQuickItem* pill = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            return (pill = findStarting(Role::ButtonMenu, secondModelShown + " — ")) != nullptr;
        },
        limit);
    ASSERT_TRUE(pill) << "the composer's model button does not show the new default";
    click(pill);
    QQuickItem* choice = waitFor(Role::RadioButton, secondModelShown);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(choice)->state().checked)
        << "the model menu does not show the new default chosen";
    shoot(QStringLiteral("09-model-menu"));
    key(Qt::Key_Escape);
    waitGone(Role::RadioButton, secondModelShown);
    // Back to the folder's project for the last step.
    click(waitFor(Role::Button, QStringLiteral("Mon site")));
}

// 10. Quit while a turn runs: the turn stops, and the next start shows the conversation as it
// was.
void WindowJourney::quitDuringATurn() {
    startALongTurn();
    shoot(QStringLiteral("10-before-quit"));
    // The window manager's close.
    window->close();
    closeWindow();
    nextStart(QStringLiteral("Mon site"));
}

void WindowJourney::startALongTurn() {
    StandinResponse endless = ModelStandin::stream(
        {ModelStandin::tokenLine(QStringLiteral("Je commence un long travail. "))}, 20);
    endless.endless =
        StandinResponse::Piece{ModelStandin::tokenLine(QStringLiteral("encore ")), 100, {}};
    models.queueChat(endless);
    ask(QStringLiteral("Ecris un long texte"));
    ASSERT_TRUE(waitForText(QStringLiteral("Je commence un long travail.")));
}

void WindowJourney::nextStart(const QString& project) {
    // A new process in the same home.
    QProcess next;
    next.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVU_JOURNEY_NEXT_START"), project);
    next.setProcessEnvironment(environment);
    next.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=WindowJourney.TheNextStart")});
    ASSERT_TRUE(next.waitForFinished(120000));
    EXPECT_EQ(next.exitCode(), 0) << "the next start does not show the conversation as it was";
}

TEST_F(WindowJourney, APersonsFirstHour) {
    if (qEnvironmentVariableIsSet("KORVU_JOURNEY_NEXT_START")) GTEST_SKIP();
    struct Step {
        const char* name;
        void (WindowJourney::*run)();
    };
    const Step steps[] = {
        {"first start", &WindowJourney::firstStart},
        {"open a folder", &WindowJourney::openAFolder},
        {"ask in the composer", &WindowJourney::askInTheComposer},
        {"allow a command", &WindowJourney::allowACommand},
        {"the agent writes a page", &WindowJourney::agentWritesAPage},
        {"edit then restore", &WindowJourney::editThenRestore},
        {"follow a plan", &WindowJourney::followAPlan},
        {"run a mission", &WindowJourney::runAMission},
        {"switch the default model", &WindowJourney::switchTheDefaultModel},
        {"quit during a turn", &WindowJourney::quitDuringATurn},
    };
    int number = 0;
    for (const Step& step : steps) {
        ++number;
        SCOPED_TRACE(step.name);
        (this->*step.run)();
        shoot(QStringLiteral("%1-%2")
                  .arg(number, 2, 10, QChar('0'))
                  .arg(QString::fromLatin1(step.name).replace(' ', '-')));
        if (HasFailure()) {
            const QString failed = shoot(QStringLiteral("failed-%1").arg(number));
            // What a screen reader found then, beside the picture.
            QFile tree(pictures() + QStringLiteral("/failed-%1.txt").arg(number));
            if (window && tree.open(QIODevice::WriteOnly)) {
                for (const AccessibleTree::Node& node : AccessibleTree::nodes(window.get()))
                    tree.write(
                        QStringLiteral("%1 \"%2\" \"%3\"%4 %5\n")
                            .arg(QString::fromStdString(roleName(node.role)), node.name,
                                 node.description,
                                 node.invisible ? QStringLiteral(" invisible") : QString(),
                                 QString::fromLatin1(
                                     node.object ? node.object->metaObject()->className() : "-"))
                            .toUtf8());
            }
            FAIL() << "the journey breaks at step " << number << ", \"" << step.name
                   << "\"; the window as it was: " << failed.toStdString();
        }
    }
}

// The item under `root` with that object name; null when none.
QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = itemNamed(child, name)) return found;
    }
    return nullptr;
}

// The start after a quit in the middle of the long turn, run in a process of its own: the
// conversation that was running shows the request and the start of the answer.
TEST_F(WindowJourney, TheNextStart) {
    const QString project = qEnvironmentVariable("KORVU_JOURNEY_NEXT_START");
    if (project.isEmpty()) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Going on without an account was chosen before: the window, not the sign-in gate.
    EXPECT_FALSE(view->property("porteVisible").toBool());
    // The project, in the sidebar, opens on its newest conversation.
    click(waitFor(Role::Button, project));
    EXPECT_TRUE(waitForText(QStringLiteral("Ecris un long texte")));
    EXPECT_TRUE(waitForText(QStringLiteral("Je commence un long travail.")));
    // The interrupted turn offers to go on; the picture waits for the transcript's fade in.
    // Each entry fades in as the list makes it: the list makes the last ones first, from the
    // end it shows, and those above them after.
    QQuickItem* goOn = waitFor(Role::Button, QStringLiteral("Continuer la tache"));
    ASSERT_TRUE(goOn);
    QQuickItem* transcript = itemNamed(window->contentItem(), QStringLiteral("transcriptList"));
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QQuickItem* up = goOn; up; up = up->parentItem())
                if (up->opacity() < 1) return false;
            const auto* rows = transcript->property("contentItem").value<QQuickItem*>();
            for (const QQuickItem* entry : rows->childItems())
                if (entry->isVisible() && entry->objectName().startsWith(QLatin1String("item-")) &&
                    entry->opacity() < 1)
                    return false;
            return true;
        },
        limit))
        << "the transcript is still fading in";
    shoot(QStringLiteral("10-next-start"));
}

// A folder's path typed in the folder picker (Ctrl+L, Return) and chosen with "Choisir" is the
// folder the consent sheet asks for: neither its first subfolder nor the one above it.
struct TypedFolderCase {
    std::string name;
    QStringList subfolders;
    // Typed after the folder's path.
    QString suffix;
};

void PrintTo(const TypedFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedFolder : public WindowJourney, public testing::WithParamInterface<TypedFolderCase> {};

TEST_P(TypedFolder, ReachesTheConsentSheetAsTyped) {
    if (qEnvironmentVariableIsSet("KORVU_JOURNEY_NEXT_START")) GTEST_SKIP();
    const QString site = QDir::home().filePath(QStringLiteral("mon-site"));
    ASSERT_TRUE(QDir().mkpath(site));
    for (const QString& sub : GetParam().subfolders)
        ASSERT_TRUE(QDir().mkpath(site + "/" + sub));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    click(waitFor(Role::Button, QStringLiteral("Continuer sans compte")));
    waitGone(Role::Button, QStringLiteral("Continuer sans compte"));

    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Choisir")));
    EXPECT_TRUE(find(Role::Button, QStringLiteral("Annuler")));
    key(Qt::Key_L, Qt::ControlModifier);
    QQuickItem* path = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            path = window->activeFocusItem();
            return path && path->inherits("QQuickTextField");
        },
        limit))
        << "Ctrl+L gives the picker's path field the keys";
    key(Qt::Key_A, Qt::ControlModifier);
    type(site + GetParam().suffix);
    key(Qt::Key_Return);
    // The folder is open: its subfolders are listed.
    for (const QString& sub : GetParam().subfolders)
        ASSERT_TRUE(waitForText(sub));
    shoot(QStringLiteral("folder-picker-typed-") + QString::fromStdString(GetParam().name));
    QQuickItem* choose = find(Role::Button, QStringLiteral("Choisir"));
    ASSERT_TRUE(choose);
    EXPECT_TRUE(QTest::qWaitFor([&] { return choose->isEnabled(); }, limit))
        << "the typed folder cannot be chosen";
    click(choose);

    QQuickItem* consent = waitFor(Role::Button, QStringLiteral("J'ai compris — ouvrir ce dossier"));
    ASSERT_TRUE(consent);
    EXPECT_EQ(view->pendingFolder(), site);
    EXPECT_TRUE(textShown(site));
    for (const QString& sub : GetParam().subfolders)
        EXPECT_FALSE(textShown(site + "/" + sub)) << "the consent sheet names a subfolder";
}

INSTANTIATE_TEST_SUITE_P(Folders, TypedFolder,
                         testing::Values(TypedFolderCase{"WithSubfolders", {"css", "js"}, ""},
                                         TypedFolderCase{"WithATrailingSlash", {"css"}, "/"},
                                         TypedFolderCase{"WithoutSubfolders", {}, ""}),
                         [](const auto& info) { return info.param.name; });

// "Continuer sans compte" is remembered: the next start opens on the window, where signing in
// stays in the settings' account page. Signing in and then out brings the gate back.
TEST_F(WindowJourney, GoingOnWithoutAnAccountHoldsUntilASignInAndOut) {
    if (qEnvironmentVariableIsSet("KORVU_JOURNEY_NEXT_START")) GTEST_SKIP();
    StandinServer accounts;
    AccountStandin account(accounts);
    TestCertificate::trustInProcess();
    ASSERT_TRUE(accounts.listenTls(TestCertificate::shared()));
    QSettings().setValue(QStringLiteral("korvuServerURL"),
                         QStringLiteral("https://localhost:%1").arg(accounts.port()));
    account.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("motdepasse-1"));

    ASSERT_NO_FATAL_FAILURE(openWindow());
    click(waitFor(Role::Button, QStringLiteral("Continuer sans compte")));
    waitGone(Role::Button, QStringLiteral("Continuer sans compte"));
    closeWindow();

    // The next start: the window at once, and the gate never comes.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Reglages et utilisation")));
    EXPECT_FALSE(view->property("porteVisible").toBool());
    EXPECT_FALSE(find(Role::Button, QStringLiteral("Continuer sans compte")));

    // Signing in from the settings' account page.
    click(waitFor(Role::Button, QStringLiteral("Reglages et utilisation")));
    click(waitFor(Role::PageTab, QStringLiteral("Compte")));
    click(waitFor(Role::Button, QStringLiteral("Se connecter")));
    QObject* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = window->findChild<QObject*>(QStringLiteral("settingsSignIn"));
            return sheet && sheet->property("opened").toBool();
        },
        limit))
        << "the sign-in sheet does not open";
    auto* form = sheet->property("contentItem").value<QQuickItem*>();
    const auto part = [&](const char* name) {
        QQuickItem* found = itemNamed(form, QString::fromLatin1(name));
        EXPECT_TRUE(found) << "the sign-in form has no " << name;
        return found;
    };
    click(part("segment1"));
    click(part("caseCgu"));
    click(part("champEmail"));
    type(QStringLiteral("ada@example.org"));
    click(part("champMotDePasse"));
    type(QStringLiteral("motdepasse-1"));
    click(part("boutonSoumettre"));
    QQuickItem* signOut = waitFor(Role::Button, QStringLiteral("Se déconnecter"));
    ASSERT_TRUE(signOut) << "the sign-in did not go through";
    // The month's counter shows once the account's record arrives, after the card, and moves the
    // sign-out down: a click before it could land on the counter.
    ASSERT_TRUE(waitForText(QStringLiteral("Tokens entrée ce mois-ci")));
    click(signOut);
    ASSERT_TRUE(waitFor(Role::Button, QStringLiteral("Se connecter")));
    closeWindow();

    // Signed out: the next start shows the gate again.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_TRUE(waitFor(Role::Button, QStringLiteral("Continuer sans compte")));
    EXPECT_TRUE(view->property("porteVisible").toBool());
}

// "Quitter Korvu", by its shortcut or from the "Korvu" menu, while a turn streams: the window
// closes as by its close button, the program's loop ends, and the next start shows the request
// and the answer so far.
struct QuitCase {
    std::string name;
    bool fromTheMenu;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitDuringATurn : public WindowJourney, public testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringATurn, KeepsTheRequestAndThePartialAnswer) {
    if (qEnvironmentVariableIsSet("KORVU_JOURNEY_NEXT_START")) GTEST_SKIP();
    EXPECT_TRUE(ProjectManager::shared().createProject(QStringLiteral("Mon site"), QString()).ok());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    click(waitFor(Role::Button, QStringLiteral("Continuer sans compte")));
    waitGone(Role::Button, QStringLiteral("Continuer sans compte"));
    click(waitFor(Role::RadioButton, QStringLiteral("Agent")));
    click(waitFor(Role::Button, QStringLiteral("Mon site")));
    ASSERT_NO_FATAL_FAILURE(startALongTurn());

    // Inside the application's loop, as in the program: the quit ends it.
    QSignalSpy closing(window.get(), SIGNAL(closing(QQuickCloseEvent*)));
    QTimer::singleShot(0, window.get(), [this] {
        if (!GetParam().fromTheMenu) return key(Qt::Key_Q, Qt::ControlModifier);
        // A menu bar's title reads as an item of the bar, one that opens its menu.
        click(waitFor(Role::MenuItem, QStringLiteral("Korvu")));
        QQuickItem* quit = waitFor(Role::MenuItem, QStringLiteral("Quitter Korvu"));
        shoot(QStringLiteral("quit-menu"));
        click(quit);
    });
    // A quit that never comes ends the loop all the same, with another code.
    QTimer::singleShot(limit, window.get(), [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QGuiApplication::exec(), 0) << "the application did not quit";
    EXPECT_EQ(closing.count(), 1) << "the window was not closed as by its close button";
    EXPECT_FALSE(window->isVisible());
    // The program's end: the window's state goes, and the turn with it.
    closeWindow();
    nextStart(QStringLiteral("Mon site"));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringATurn,
                         testing::Values(QuitCase{"CtrlQ", false}, QuitCase{"TheKorvuMenu", true}),
                         [](const auto& info) { return info.param.name; });

} // namespace
