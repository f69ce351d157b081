#include "ServeursCourriel.h"
#include "app/window/WindowGraphics.h"
#include "app/window/WindowServices.h"
#include "core/AppPaths.h"
#include "core/StrictJson.h"
#include "core/TextCuts.h"
#include "engine/AgentTurn.h"
#include "engine/ChatViewModel.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "missions/MissionQueue.h"
#include "settings/window/SettingsWindow.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"
#include "store/ProjectManager.h"
#include "support/AccessibleTree.h"
#include "ui/controls/FocusKeeper.h"
#include "ui/controls/KeyPresses.h"
#include "ui/main/AppView.h"
#include "ui/main/ViewModelChatEngine.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

static const bool programReady = (WindowGraphics::prepare(), AgentTurn::install(), true);

namespace {

// The item named `name` under `in`, by its object name.
QQuickItem* findUnder(QQuickItem* in, const QString& name) {
    for (QQuickItem* child : in->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = findUnder(child, name)) return found;
    }
    return nullptr;
}

// How long one thing the window or the bus does may take on a loaded machine.
constexpr int limit = 30000;
// Typed into the password fields: it must never be read from the bus.
const QString secret = QStringLiteral("mot-de-passe-du-test");

// Controls of the conversation's window whose effect lies outside the window, or that act only
// in another state.
const QStringList chatOutside = {
    // The file manager.
    QStringLiteral("Reveler le workspace dans le gestionnaire de fichiers"),
    QStringLiteral("Ouvrir le workspace dans le gestionnaire de fichiers"),
    // Only tells that the model server answers: a press starts it when it is down.
    QStringLiteral("Local"),
    // The browser.
    QStringLiteral("Ouvrir le site index.html"),
    // Reads the folder again, where nothing changed.
    QStringLiteral("Rafraichir")};
// The application quitting, as the quit command and Ctrl+Q ask it to, first asks its window to
// close: that is counted here and refused, so that the window stays for the next steps.
class QuitWatch : public QObject {
public:
    int asked = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        ++asked;
        event->ignore();
        return true;
    }
};

// The client that reads and drives the window over the accessibility bus: Debian's AT-SPI
// bindings in a process of its own, as a screen reader is. One command a line, one JSON answer
// a line.
class BusClient {
public:
    bool start() {
        process.setProgram(QStringLiteral("/usr/bin/python3"));
        process.setArguments({QStringLiteral(KORVU_SOURCE_DIR "/tests/ui/bus/bus_client.py")});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        return process.waitForStarted(limit);
    }
    ~BusClient() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill();
    }
    // The window's event loop runs while the client asks it over the bus. It is a real event
    // loop, woken by each of the client's calls: a polling wait sleeps between its turns, and a
    // walk through the window's nodes makes hundreds of calls, one after the other.
    QJsonValue ask(const QString& command) {
        process.write(command.toUtf8() + '\n');
        QEventLoop loop;
        const QMetaObject::Connection line =
            QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
                if (process.canReadLine()) loop.quit();
            });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(2 * limit);
        if (!process.canReadLine()) loop.exec();
        QObject::disconnect(line);
        if (!process.canReadLine()) {
            ADD_FAILURE() << "the bus client never answered " << command.toStdString();
            return {};
        }
        const QJsonDocument answer = QJsonDocument::fromJson(process.readLine());
        if (answer.isObject() && answer.object().contains("error"))
            ADD_FAILURE() << command.toStdString() << ": "
                          << answer.object().value("error").toString().toStdString();
        return answer.isArray() ? QJsonValue(answer.array()) : QJsonValue(answer.object());
    }

private:
    QProcess process;
};

// The window as the program opens it, on an X display with the accessibility bridge on, read
// and driven through the desktop's own accessibility registry as a screen reader and voice
// control do: in each state, every enabled, showing, named control is pressed by the bus's own
// action and must act; no password field gives its text; nothing behind an open sheet shows;
// Tab stays inside an open sheet and on screen.
//
// Each case runs as a test of its own. A state that presses every control it shows, each from
// the state afresh, waits for the bus to show a change at each press: it runs well over 10 s
// (a minute or more on two cores).
class WindowOverTheBus : public testing::Test {
protected:
    // One window for the whole program, each case bringing its state: destroying the window on
    // the X display with the bridge to the bus on brings the process down inside Qt Quick's
    // item teardown (Qt 6.4), so the window lives until the process ends.
    void SetUp() override {
        if (window) return;
        // The model server the window talks to: the project's stand-in on a loopback port.
        server = new StandinServer;
        models = new ModelStandin(*server);
        models->addModel(ProjectManager::defaultModel(), {"completion", "tools"}, 32768);
        // Every answer is long enough to fill the transcript, so that the rail of requests
        // moves it; titles are asked for whole.
        server->route("POST", QStringLiteral("/api/chat"), [](const StandinRequest& request) {
            if (!request.json().value("stream").toBool(true))
                return ModelStandin::onceReply(QStringLiteral("Mon site"));
            return ModelStandin::stream(
                {ModelStandin::tokenLine(QStringLiteral("Voici ma reponse.\n\n")),
                 ModelStandin::tokenLine(
                     QStringLiteral("Un paragraphe assez long pour que la conversation defile, "
                                    "avec ce qui a ete fait et ce qu'il reste a faire.\n\n")
                         .repeated(16)),
                 ModelStandin::doneLine(QStringLiteral("stop"), 120, 300)});
        });
        ASSERT_TRUE(server->listen());
        qputenv("OLLAMA_HOST", server->hostAndPort().toUtf8());
        // What the desktop is asked to open (a document, a web page) is written down by a
        // stand-in "xdg-open" found first on the PATH.
        const QString bin = QDir::home().filePath(QStringLiteral("bin"));
        opened = QDir::home().filePath(QStringLiteral("opened.txt"));
        QDir().mkpath(bin);
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + opened.toUtf8() + "\"\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
        client = new BusClient;
        ASSERT_TRUE(client->start());
        openWindow();
        ASSERT_TRUE(client->ask(QStringLiteral("wait %1").arg(QCoreApplication::applicationPid()))
                        .toObject()
                        .value("ok")
                        .toBool())
            << "the window never showed on the accessibility bus";
    }

    void openWindow() {
        chatEngine = ChatViewModel::create();
        view =
            new AppView(ProjectManager::shared(), std::make_unique<ViewModelChatEngine>(chatEngine),
                        WindowServices::services());
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        WindowGraphics::startDriverLoad();
        WindowGraphics::awaitDriverLoad();
        QAccessible::setActive(true);
        qml = new QQmlEngine;
        qml->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(qml);
        component.setData("import Korvu.Main\nMainWindow {}", QUrl("qrc:/tests/Main.qml"));
        window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("root"), QVariant::fromValue(view)},
             {QStringLiteral("width"), 1280},
             {QStringLiteral("height"), 760}}));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        WindowGraphics::followWindow(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        quits = new QuitWatch;
        window->installEventFilter(quits);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Whether `act` makes the application quit. The application quits only from its event loop,
    // which the program otherwise never enters: `act` runs in it, which then ends.
    bool quitsWhen(const std::function<void()>& act) {
        const int before = quits->asked;
        QTimer::singleShot(0, [&] {
            act();
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        });
        QCoreApplication::exec();
        return quits->asked > before;
    }

    // Settles the window: no sheet or menu is still opening or closing when the bus is read. A
    // closing sheet keeps the window behind it out of reach until it is gone, which takes longer
    // than its animation on a loaded machine.
    static void settle() {
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                for (QObject* popup : window->findChildren<QObject*>())
                    if (popup->inherits("QQuickPopup") &&
                        popup->property("visible").toBool() != popup->property("opened").toBool())
                        return false;
                return true;
            },
            limit))
            << "a sheet or menu never ended opening or closing";
    }

    QString shoot(const QString& name) {
        const QString folder = QStringLiteral(KORVU_BUS_PICTURES);
        QDir().mkpath(folder);
        const QString path = folder + "/" + name + ".png";
        window->grabWindow().save(path);
        return path;
    }

    // Presses each pressable control the state shows, each from the state afresh, through the
    // bus's own action; `enter` brings the state back. Controls whose effect lies outside the
    // window (a web page, the file manager), or that another state presses, are in `outside`;
    // those whose effect the bus cannot show are in `actedWhen`, with what tells that they acted.
    void pressEach(const QString& state, const std::function<void()>& enter,
                   const QStringList& outside = {},
                   const QMap<QString, std::function<bool()>>& actedWhen = {}, bool rows = false) {
        enter();
        settle();
        const QJsonArray controls =
            client->ask(rows ? QStringLiteral("buttons rows") : QStringLiteral("buttons"))
                .toArray();
        EXPECT_FALSE(controls.isEmpty()) << state.toStdString() << ": no control on the bus";
        for (const QJsonValue& control : controls) {
            const QJsonArray spec = control.toArray();
            const QString name = spec.at(1).toString();
            if (outside.contains(name)) continue;
            enter();
            settle();
            const QJsonObject result =
                client
                    ->ask(QStringLiteral("press ") +
                          QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact)))
                    .toObject();
            const bool acted = actedWhen.contains(name)
                                   ? QTest::qWaitFor(actedWhen.value(name), 10000)
                                   : result.value("acted").toBool();
            EXPECT_TRUE(acted) << state.toStdString() << ": the "
                               << spec.at(0).toString().toStdString() << " \"" << name.toStdString()
                               << "\" does nothing when pressed over the bus ("
                               << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString()
                               << ")";
            expectFocusShows(state + QStringLiteral(" after \"") + name + "\"");
            // A sheet or confirmation the press opened holds the window, once it has hidden
            // what lies behind it.
            const QJsonArray sheets = sheetsShown();
            if (sheets.isEmpty()) continue;
            const QString behind =
                QStringLiteral("behind ") +
                QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact));
            QJsonObject opened;
            (void)QTest::qWaitFor(
                [&] {
                    opened = client->ask(behind).toObject();
                    return opened.value("behind").toArray().isEmpty();
                },
                limit);
            for (const QJsonValue control : opened.value("behind").toArray())
                ADD_FAILURE() << state.toStdString() << ": after \"" << name.toStdString()
                              << "\" the " << control.toString().toStdString()
                              << " shows behind the dialog \""
                              << opened.value("dialog").toString().toStdString() << "\"";
        }
    }

    // No password field gives its text or goes unnamed, and neither a node nor an event of the
    // window carries the secret typed in.
    // Returns the password fields' names.
    void expectTheReadOnlyViewScrollsOverTheBus();

    QStringList expectNoSecretShown(const QString& state) {
        const QJsonObject seen = client->ask(QStringLiteral("passwords ") + secret).toObject();
        for (const QJsonValue fault : seen.value("faults").toArray())
            ADD_FAILURE() << state.toStdString() << ": " << fault.toString().toStdString();
        EXPECT_FALSE(
            client->ask(QStringLiteral("heard ") + secret).toObject().value("heard").toBool())
            << state.toStdString() << ": an event of the window carried the password's text";
        QStringList names;
        for (const QJsonValue name : seen.value("names").toArray())
            names.append(name.toString());
        return names;
    }

    // Each showing scroll bar as the bus reads it, beside the scroll bar under its middle.
    struct ScrollBarRead {
        QQuickItem* item;
        double low;
        double high;
        double at;
    };
    QList<ScrollBarRead> scrollBarsRead() {
        QList<QQuickItem*> items;
        for (QQuickItem* item : window->findChildren<QQuickItem*>())
            if (item->inherits("QQuickScrollBar") && item->isVisible()) items.append(item);
        QList<ScrollBarRead> read;
        for (const QJsonValue value : client->ask(QStringLiteral("scrollbars")).toArray()) {
            const QJsonObject bar = value.toObject();
            const QJsonArray box = bar.value("extents").toArray();
            const QPointF middle(box.at(0).toDouble() + box.at(2).toDouble() / 2,
                                 box.at(1).toDouble() + box.at(3).toDouble() / 2);
            QQuickItem* under = nullptr;
            for (QQuickItem* item : items)
                if (item->contains(item->mapFromGlobal(middle))) under = item;
            read.append({under, bar.value("low").toDouble(), bar.value("high").toDouble(),
                         bar.value("at").toDouble()});
        }
        return read;
    }
    // Every showing scroll bar reads a range, and where its view stands inside it: from its
    // lowest value at the top (or the left) to its highest at the end.
    QList<ScrollBarRead> expectScrollBarsReadTheirPlace(const QString& state) {
        const QList<ScrollBarRead> read = scrollBarsRead();
        for (const ScrollBarRead& bar : read) {
            EXPECT_TRUE(bar.item) << state.toStdString() << ": a scroll bar on the bus is none "
                                  << "of the window's";
            EXPECT_LT(bar.low, bar.high) << state.toStdString() << ": a scroll bar reads no range";
            if (!bar.item || bar.low >= bar.high) continue;
            const qreal travel = 1 - bar.item->property("size").toReal();
            const qreal share = travel > 0 ? bar.item->property("position").toReal() / travel : 0;
            EXPECT_NEAR((bar.at - bar.low) / (bar.high - bar.low), share, 0.01)
                << state.toStdString() << ": a scroll bar reads " << bar.at << " of " << bar.low
                << "-" << bar.high;
        }
        return read;
    }

    // What lies behind a sheet just asked for still shows until its picture is taken, a few
    // frames later: from the start, a press on `control` there, as the bus makes it, does
    // nothing.
    void expectOutOfReachBeforeThePicture(const QString& state, QQuickItem* control,
                                          const std::function<bool()>& acted,
                                          const std::function<bool()>& pictured) {
        ASSERT_TRUE(control) << state.toStdString();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(node && node->actionInterface()) << state.toStdString();
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        do {
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            if (acted()) {
                ADD_FAILURE() << state.toStdString() << ": \""
                              << node->text(QAccessible::Name).toStdString()
                              << "\" acted behind the sheet, before its picture was taken";
                return;
            }
        } while (!pictured() && frames.wait(limit));
        EXPECT_TRUE(pictured()) << state.toStdString() << ": no picture taken";
    }

    // The keyboard focus, wherever it is in the window, rests in an item that shows: keys typed
    // never reach a hidden field.
    void expectFocusShows(const QString& state) {
        const auto shows = [&] {
            const QQuickItem* focus = window->activeFocusItem();
            return !focus || focus->isVisible();
        };
        if (QTest::qWaitFor(shows, 5000)) return;
        const QQuickItem* focus = window->activeFocusItem();
        ADD_FAILURE() << state.toStdString() << ": the focus rests in the hidden "
                      << focus->metaObject()->className() << " \""
                      << focus->objectName().toStdString() << "\"";
    }

    void expectNothingBehind(const QString& state) {
        const QJsonObject seen = client->ask(QStringLiteral("behind")).toObject();
        EXPECT_FALSE(seen.value("dialog").isNull()) << state.toStdString() << ": no dialog shows";
        for (const QJsonValue control : seen.value("behind").toArray())
            ADD_FAILURE() << state.toStdString() << ": the " << control.toString().toStdString()
                          << " shows behind the dialog \""
                          << seen.value("dialog").toString().toStdString() << "\"";
    }

    // Each named control shows on the bus with that role (as the bus names roles).
    void expectRoles(const QString& state, const QList<std::pair<QString, QString>>& wanted) {
        const QJsonArray nodes = client->ask(QStringLiteral("roles")).toArray();
        for (const auto& [role, name] : wanted) {
            QStringList seen;
            for (const QJsonValue node : nodes)
                if (node.toArray().at(1).toString() == name)
                    seen.append(node.toArray().at(0).toString());
            EXPECT_TRUE(seen.contains(role))
                << state.toStdString() << ": \"" << name.toStdString() << "\" shows as "
                << (seen.isEmpty() ? std::string("nothing") : seen.join(", ").toStdString())
                << ", not as a " << role.toStdString();
        }
    }
    QString selectedPageTab() {
        for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
            if (node.toArray().at(0).toString() == "page tab" && node.toArray().at(2).toBool())
                return node.toArray().at(1).toString();
        return {};
    }

    // Tab `count` times: each stop is inside the open dialog (unless none is `open`), named,
    // and on screen.
    void expectTabStaysInside(const QString& state, int count, bool open = true) {
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            keysArrived();
            const QJsonObject focus = client->ask(QStringLiteral("focus")).toObject();
            const std::string stop = focus.value("role").toString().toStdString() + " \"" +
                                     focus.value("name").toString().toStdString() + "\"";
            EXPECT_FALSE(focus.value("role").isNull())
                << state.toStdString() << ": Tab " << i + 1 << " leaves nothing focused";
            EXPECT_TRUE(!open || focus.value("inDialog").toBool())
                << state.toStdString() << ": Tab " << i + 1 << " goes to the " << stop
                << " outside the dialog";
            const QJsonArray box = focus.value("extents").toArray();
            if (box.size() == 4) {
                const QRect shown(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
                EXPECT_TRUE(QRect(0, 0, window->width(), window->height()).intersects(shown))
                    << state.toStdString() << ": Tab " << i + 1 << " stops on the " << stop
                    << " off screen";
            }
        }
    }

    // Tab `count` times from where the focus is: it comes back to the rows of the open
    // dialog's list at least once.
    void expectTabReachesTheList(const QString& state, int count) {
        QStringList stops;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            keysArrived();
            const QJsonObject focus = client->ask(QStringLiteral("focus")).toObject();
            const QString role = focus.value("role").toString();
            if (role == QStringLiteral("list") || role == QStringLiteral("list item")) return;
            stops.append(role + " \"" + focus.value("name").toString() + "\"");
        }
        ADD_FAILURE() << state.toStdString() << ": Tab never comes back to the list; it stops on "
                      << stops.join(", ").toStdString();
    }

    // An item of the window, sheets and popups included, by its object name.
    QQuickItem* findItem(const QString& name) const {
        const std::function<QQuickItem*(QQuickItem*)> under = [&](QQuickItem* in) -> QQuickItem* {
            for (QQuickItem* child : in->childItems()) {
                if (child->objectName() == name) return child;
                if (QQuickItem* found = under(child)) return found;
            }
            return nullptr;
        };
        return under(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                         : window->contentItem());
    }

    // The item named `name` once it shows, or nothing when it never does within the limit.
    QQuickItem* shownItem(const QString& name) const {
        QQuickItem* item = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                item = findItem(name);
                return item && item->isVisible();
            },
            limit);
        return item && item->isVisible() ? item : nullptr;
    }

    // The titles of the modal sheets shown, the topmost (the last shown) first.
    QJsonArray sheetsShown() const {
        QList<QObject*> sheets;
        for (QObject* popup : window->findChildren<QObject*>())
            if (popup->inherits("QQuickPopup") && popup->property("shown").toBool() &&
                popup->property("visible").toBool())
                sheets.append(popup);
        std::sort(sheets.begin(), sheets.end(), [](const QObject* a, const QObject* b) {
            return a->property("level").toInt() > b->property("level").toInt();
        });
        QJsonArray titles;
        for (const QObject* sheet : sheets)
            titles.append(sheet->property("title").toString());
        return titles;
    }

    // Two modal popups, one over the other: what the one below holds, its kind whatever it is.
    struct StackedPopups {
        const char* state;
        const char* picture;
        std::function<void()> openBelow;
        std::function<void()> openAbove;
        std::function<void()> closeAbove;
        // What a press that acted below would have changed.
        std::function<bool()> untouched;
    };
    // The popup below is out of reach under the one above: every control of it reads disabled,
    // on the bus as in the window, and a press over the bus on one does nothing; once the one
    // above closes, it acts again and holds the focus where it was. Both are left open.
    void expectOutOfReachUnderAnother(const StackedPopups& each) {
        const std::string state = each.state;
        auto* modals = window->property("modals").value<QObject*>();
        ASSERT_TRUE(modals);
        const auto shownPopups = [&] { return modals->property("shown").value<QList<QObject*>>(); };
        const auto pressable = [](QQuickItem* item) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
            return node && node->actionInterface() &&
                   node->actionInterface()->actionNames().contains(
                       QAccessibleActionInterface::pressAction()) &&
                   !node->text(QAccessible::Name).isEmpty();
        };
        // The item of a popup in the window's overlay, which holds its header, content and footer.
        const auto popupItemOf = [](QObject* popup) {
            auto* item =
                qobject_cast<QQuickItem*>(popup->property("contentItem").value<QObject*>());
            while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
                item = item->parentItem();
            return item;
        };
        const auto controlsOf = [&](QObject* popup) {
            QList<QQuickItem*> found;
            const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
                for (QQuickItem* child : in->childItems()) {
                    if (!child->isVisible()) continue;
                    if (pressable(child)) found.append(child);
                    collect(child);
                }
            };
            if (QQuickItem* item = popupItemOf(popup)) collect(item);
            return found;
        };
        each.openBelow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownPopups().size() == 1; }, limit)) << state;
        settle();
        QObject* below = shownPopups().first();
        ASSERT_TRUE(popupItemOf(below)) << state;
        // The keys on one of its controls, as a person leaves them; those its owner disables
        // (a button waiting for a choice) aside.
        QList<QQuickItem*> belowControls = controlsOf(below);
        belowControls.removeIf([](QQuickItem* control) {
            return QAccessible::queryAccessibleInterface(control)->state().disabled;
        });
        ASSERT_FALSE(belowControls.isEmpty()) << state;
        QPointer<QQuickItem> held = belowControls.last();
        held->forceActiveFocus(Qt::TabFocusReason);
        const QString heldName =
            QAccessible::queryAccessibleInterface(held)->text(QAccessible::Name);

        each.openAbove();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownPopups().size() == 2; }, limit)) << state;
        settle();
        QObject* above = shownPopups().last();
        QStringList aboveNames;
        for (QQuickItem* control : controlsOf(above))
            aboveNames.append(
                QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name));
        shoot(QStringLiteral("covered-") + QString::fromUtf8(each.picture));
        // In the window: every control of the one below reads disabled.
        for (QQuickItem* control : belowControls) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
            EXPECT_TRUE(node->state().disabled)
                << state << ": \"" << node->text(QAccessible::Name).toStdString()
                << "\" reads enabled under the popup over it";
        }
        // On the bus: none of its controls is offered, those the two share aside.
        for (const QJsonValue offered : client->ask(QStringLiteral("buttons")).toArray()) {
            const QString name = offered.toArray().at(1).toString();
            if (aboveNames.contains(name)) continue;
            for (QQuickItem* control : belowControls)
                EXPECT_NE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name),
                          name)
                    << state << ": \"" << name.toStdString()
                    << "\" is offered on the bus under the popup over it";
        }
        // A press on each, as the bus makes it, does nothing.
        for (QQuickItem* control : belowControls) {
            if (!control->isVisible()) continue;
            QAccessible::queryAccessibleInterface(control)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            EXPECT_TRUE(each.untouched() && shownPopups().size() == 2)
                << state << ": a press on \""
                << QAccessible::queryAccessibleInterface(control)
                       ->text(QAccessible::Name)
                       .toStdString()
                << "\" under the popup over it acted";
            if (!each.untouched() || shownPopups().size() != 2) break;
        }

        each.closeAbove();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownPopups().size() == 1; }, limit)) << state;
        settle();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(belowControls.begin(), belowControls.end(), [](QQuickItem* c) {
                    return !QAccessible::queryAccessibleInterface(c)->state().disabled;
                });
            },
            limit))
            << state << ": the popup below still reads disabled once uncovered";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == held; }, limit))
            << state << ": the focus is not back on \"" << heldName.toStdString() << "\"";
        EXPECT_EQ(client->ask(QStringLiteral("focus")).toObject().value("name").toString(),
                  heldName)
            << state << ": the bus reads the focus elsewhere";
        // And it acts again: its keys reach it.
        EXPECT_TRUE(held && held->isEnabled()) << state;
    }

    // The line `name` shows a failure, read on the bus as an alert under what it says.
    void expectAnAlert(const std::string& failure, const QString& name) {
        QQuickItem* line = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                line = findItem(name);
                return line && line->isVisible();
            },
            limit))
            << failure << ": nothing said";
        settle();
        // A line of its own says its text; a line made of parts, its accessible name.
        QString said = line->property("text").toString();
        if (said.isEmpty())
            said = QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name);
        EXPECT_FALSE(said.isEmpty()) << failure;
        QStringList roles;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                roles.clear();
                for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
                    if (node.toArray().at(1).toString() == said)
                        roles.append(node.toArray().at(0).toString());
                return roles.contains(QStringLiteral("alert"));
            },
            limit))
            << failure << ": \"" << said.toStdString() << "\" reads as "
            << roles.join(", ").toStdString();
        shoot(QStringLiteral("failure-") + name);
    }

    // Every editable field the bus lists in a state, given the focus over the bus, a few words
    // typed in, then a paste past what a field takes (500,000 short lines; 2 MB on one line):
    // the window answers the bus throughout, the refusal reads as an alert that names the sizes,
    // and what was typed stays. `enter` brings the state back before each field.
    void expectEachFieldJudgesAPaste(const QString& state, const std::function<void()>& enter) {
        enter();
        settle();
        const QJsonArray fields = client->ask(QStringLiteral("fields")).toArray();
        EXPECT_FALSE(fields.isEmpty()) << state.toStdString() << ": no editable field on the bus";
        const std::pair<const char*, QString> pastes[] = {
            {"500,000 short lines", QStringLiteral("a\n").repeated(500'000)},
            {"2 MB on one line", QString(2 * 1024 * 1024, u'x')}};
        int shown = 0;
        for (const QJsonValue& each : fields) {
            const QString spec =
                QString::fromUtf8(QJsonDocument(each.toArray()).toJson(QJsonDocument::Compact));
            const bool secret = each.toArray().at(0).toString() == QStringLiteral("password text");
            for (const auto& [what, pasted] : pastes) {
                const std::string where =
                    state.toStdString() + ", " + spec.toStdString() + ", " + what;
                enter();
                settle();
                EXPECT_TRUE(
                    client->ask(QStringLiteral("take ") + spec).toObject().value("ok").toBool())
                    << where << ": the field takes no focus over the bus";
                QQuickItem* field = nullptr;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        field = window->activeFocusItem();
                        return field && (field->inherits("QQuickTextEdit") ||
                                         field->inherits("QQuickTextInput"));
                    },
                    limit))
                    << where << ": the focus is on no text field";
                QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                for (const char typed : std::string("avant "))
                    QTest::keyClick(window, typed);
                keysArrived();
                const QJsonObject before = client->ask(QStringLiteral("text ") + spec).toObject();
                if (!secret)
                    EXPECT_TRUE(before.value("text").toString().contains(QStringLiteral("avant ")))
                        << where << ": typed in, it reads \""
                        << before.value("text").toString().toStdString() << "\"";
                const int held = field->property("length").toInt();
                QGuiApplication::clipboard()->setText(pasted);
                // Pasted while the bus asks the window, again and again.
                QTimer::singleShot(200, window,
                                   [] { QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier); });
                const double longest =
                    client->ask(QStringLiteral("watch 1.2")).toObject().value("longest").toDouble();
                std::printf("%s: the longest bus answer %.0f ms\n", where.c_str(), longest * 1000);
                // A freeze lasts seconds to minutes; the bound leaves room for a loaded machine.
                EXPECT_LT(longest, 2.0) << where << ": the window was held " << longest << " s";
                const QJsonObject after = client->ask(QStringLiteral("text ") + spec).toObject();
                EXPECT_EQ(after.value("length").toInt(), before.value("length").toInt())
                    << where << ": the text changed";
                EXPECT_EQ(after.value("text").toString(), before.value("text").toString()) << where;
                EXPECT_EQ(field->property("length").toInt(), held) << where;
                QString said;
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
                            if (node.toArray().at(0).toString() == QStringLiteral("alert") &&
                                node.toArray().at(1).toString().startsWith(
                                    QStringLiteral("Collage refuse : le texte ferait ")))
                                said = node.toArray().at(1).toString();
                        return !said.isEmpty();
                    },
                    limit))
                    << where << ": no alert says the paste was refused";
                // The sizes of the whole text as it would be.
                EXPECT_TRUE(said.contains(TextCuts::number(held + pasted.size()) +
                                          QStringLiteral(" caracteres")))
                    << where << ": " << said.toStdString();
                // Each field's refusal as it shows, at its first paste.
                if (pasted.size() == pastes[0].second.size())
                    shoot(QStringLiteral("paste-refused-") + state.section(u' ', -1) + "-" +
                          QString::number(++shown));
            }
        }
    }

    // Keys reach the window through the accessibility bridge, which hands each back a moment
    // later on a loaded machine: every key sent before has arrived once a last, unbound one has.
    void keysArrived() {
        struct Heard : QObject {
            bool heard = false;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::KeyRelease &&
                    static_cast<QKeyEvent*>(event)->key() == Qt::Key_F35)
                    heard = true;
                return false;
            }
        } last;
        window->installEventFilter(&last);
        QTest::keyClick(window, Qt::Key_F35);
        EXPECT_TRUE(QTest::qWaitFor([&] { return last.heard; }, limit))
            << "the keys sent never reached the window";
        window->removeEventFilter(&last);
    }

    // Closes every menu, popup and confirmation the last press opened.
    void closePopups() {
        for (QObject* popup : window->findChildren<QObject*>())
            if (popup->inherits("QQuickPopup") && popup->property("opened").toBool())
                QMetaObject::invokeMethod(popup, "close");
    }

    // A project on a folder of the home with a few files, opened as the folder picker and the
    // consent sheet open it.
    void openProject() {
        view->setProperty("porteVisible", false);
        folder = QDir::home().filePath(QStringLiteral("Mon site"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto& [name, text] :
             {std::pair{"README.md", "# Mon site\n"},
              std::pair{"index.html",
                        "<!doctype html>\n<title>Mon site</title>\n<p>Bonjour</p>\n"}}) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        view->folderPicked(QUrl::fromLocalFile(folder));
        view->acceptFolder();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->property("projectName").toString() == QStringLiteral("Mon site"); },
            limit))
            << "the folder never opened as a project";
        projectId = view->property("selectedProjectId").toString();
    }

    // Requests sent in the composer's place, each answered by the stand-in and waited for to
    // its end: three or more make the rail of requests show.
    void converse(const QStringList& requests) {
        QObject* chat = view->property("chat").value<QObject*>();
        for (const QString& request : requests) {
            view->askAgent(request);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return chat->property("isStreaming").toBool(); }, limit))
                << "the request \"" << request.toStdString() << "\" never started a turn";
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !chat->property("isStreaming").toBool(); }, limit))
                << "the turn of \"" << request.toStdString() << "\" never ended";
        }
        conversationId = view->property("selectedConversationId").toString();
    }

    // What the window shows, as the root view and the sidebar hold it: the sheets, panes, tabs
    // and modes a press may change, kept to be given back before the next press.
    struct Shown {
        QVariantMap root;
        QVariantMap sidebar;
    };
    static QVariantMap writable(const QObject* object, const QStringList& leftOut) {
        QVariantMap values;
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.isWritable() && !leftOut.contains(QString::fromUtf8(property.name())))
                values.insert(QString::fromUtf8(property.name()), property.read(object));
        }
        return values;
    }
    static void giveBack(QObject* object, const QVariantMap& values) {
        for (auto value = values.begin(); value != values.end(); ++value)
            if (object->property(value.key().toUtf8()) != value.value())
                object->setProperty(value.key().toUtf8(), value.value());
    }
    Shown shown() const {
        // The selection is given back through the conversation; what the program learns by
        // itself (the model server's state, the branch) is not the press's doing.
        return {writable(view, {"selectedConversationId", "selectedProjectId", "ollamaOnline",
                                "ollamaLaunching", "availableModels", "gitBranch", "restoreCount",
                                "pipOffset", "pipSize"}),
                writable(view->property("sidebar").value<QObject*>(),
                         {"selectedProjectId", "selectedConversationId"})};
    }
    // Back to what `was` shows: menus closed, sheets closed, and the conversation with its
    // last turn ended.
    void backTo(const Shown& was) {
        // A name asked for a new entry is given up, not only its sheet closed: the next press
        // on "Nouveau dossier" would only retitle the pending request.
        QObject* panel = view->property("workspacePanel").value<QObject*>();
        QMetaObject::invokeMethod(panel, "cancelName");
        closePopups();
        QMetaObject::invokeMethod(panel->property("checkpoints").value<QObject*>(), "close");
        view->cancelFolder();
        giveBack(view, was.root);
        giveBack(view->property("sidebar").value<QObject*>(), was.sidebar);
        QObject* chat = view->property("chat").value<QObject*>();
        (void)QTest::qWaitFor([&] { return !chat->property("isStreaming").toBool(); }, limit);
        if (!conversationId.isEmpty() &&
            view->property("selectedConversationId").toString() != conversationId)
            view->selectConversation(projectId, conversationId);
        // The transcript shows its end, where a conversation opens.
        QMetaObject::invokeMethod(chat, "scrollToEnd");
    }

    // The conversation as `was` shows it, with a request in the composer: its send buttons act.
    void backToTheConversation(const Shown& was) {
        backTo(was);
        view->composer()->setProperty("inputText", QStringLiteral("Et le menu ?"));
        QGuiApplication::clipboard()->clear();
    }
    // An answer's copy button acts on the clipboard, which the bus does not show.
    const QMap<QString, std::function<bool()>> copied = {
        {QStringLiteral("Copier la reponse"),
         [] { return !QGuiApplication::clipboard()->text().isEmpty(); }}};

    static inline StandinServer* server = nullptr;
    static inline ModelStandin* models = nullptr;
    static inline QString folder;
    static inline QString projectId;
    static inline QString conversationId;
    static inline BusClient* client = nullptr;
    static inline AppView* view = nullptr;
    // The window's conversation engine, whose requests for consent open the permission sheet.
    static inline std::shared_ptr<ChatViewModel> chatEngine;
    static inline QuitWatch* quits = nullptr;
    // Where the stand-in "xdg-open" writes what it was asked to open, a line each.
    static inline QString opened;
    QString openedByTheDesktop() const {
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The sign-in gate in its account-creating form, filled in, its terms box as asked.
    void showSignInGate(bool termsTicked) {
        view->setProperty("porteCguVisible", false);
        view->setProperty("porteVisible", true);
        QObject* state = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QObject* form = window->findChild<QObject*>(QStringLiteral("authGateView"));
                state = form ? form->property("gate").value<QObject*>() : nullptr;
                return state != nullptr;
            },
            limit));
        state->setProperty("creer", true);
        state->setProperty("cguAcceptee", termsTicked);
        state->setProperty("email", QStringLiteral("camille@example.org"));
        state->setProperty("motDePasse", secret);
    }

    // Every item of the window, sheets and popups included, in the order they are drawn.
    static QList<QQuickItem*> everyItem() {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                found.append(child);
                walk(child);
            }
        };
        walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
        return found;
    }

    static void nextFrame() {
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        EXPECT_TRUE(frames.wait(limit)) << "the window drew no frame";
    }

    // What a press may change, in words: the data folder's files, the sheets and menus open,
    // what the window shows, the missions, the composer's attachments, and the state's own.
    QStringList effects(const std::function<QStringList()>& own = {}) const {
        QStringList seen;
        const QDir data(ProjectManager::rootDir());
        QDirIterator files(data.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = data.relativeFilePath(files.next());
            if (!path.contains(QStringLiteral(".git"))) seen.append(QStringLiteral("file ") + path);
        }
        if (!folder.isEmpty()) {
            const QDir workspace(folder);
            QDirIterator own(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
            while (own.hasNext()) {
                const QString path = workspace.relativeFilePath(own.next());
                if (!path.contains(QStringLiteral(".git")))
                    seen.append(QStringLiteral("workspace ") + path);
            }
        }
        // A tool tip comes and goes as the pointer rests, whatever a press did.
        for (QObject* popup : window->findChildren<QObject*>())
            if (popup->inherits("QQuickPopup") && !popup->inherits("QQuickToolTip") &&
                popup->property("visible").toBool())
                seen.append(QStringLiteral("open ") + popup->metaObject()->className() + " " +
                            popup->objectName() + " " + popup->property("title").toString());
        const Shown now = shown();
        for (const QVariantMap* values : {&now.root, &now.sidebar})
            for (auto value = values->begin(); value != values->end(); ++value)
                seen.append(QStringLiteral("shows ") + value.key() + "=" +
                            (value->canConvert<QString>() ? value->toString()
                                                          : QString::fromUtf8(value->typeName())));
        seen.append(QStringLiteral("pending folder ") + view->pendingFolder());
        for (const Mission& mission : MissionQueue::shared().missions())
            seen.append(QStringLiteral("mission ") + mission.id.toString() + " " +
                        QString::number(static_cast<int>(mission.status)));
        seen.append(QStringLiteral("attachments ") + view->composer()
                                                         ->property("attachments")
                                                         .value<QObject*>()
                                                         ->property("count")
                                                         .toString());
        if (own) seen.append(own());
        seen.sort();
        return seen;
    }

    // The same effects once they stay as they are over a few frames: what a press started
    // (a sheet closing, a file written) has ended.
    QStringList steady(const std::function<QStringList()>& own = {}) {
        settle();
        QStringList last = effects(own);
        for (int same = 0, frames = 0; same < 2 && frames < 200; ++frames) {
            nextFrame();
            const QStringList now = effects(own);
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }

    static QString changes(const QStringList& from, const QStringList& to) {
        QStringList said;
        for (const QString& each : from)
            if (!to.contains(each)) said.append(QStringLiteral("- ") + each);
        for (const QString& each : to)
            if (!from.contains(each)) said.append(QStringLiteral("+ ") + each);
        return said.join(QStringLiteral("; "));
    }

    static inline QQmlEngine* qml = nullptr;
    static inline QQuickWindow* window = nullptr;
};

TEST_F(WindowOverTheBus, TheSignInGate) {
    // Terms accepted and the form filled: each of the gate's buttons can be pressed.
    const auto gate = [&] { showSignInGate(true); };
    // At the first start the keys go to the gate, not to the window behind it.
    const QJsonObject first = client->ask(QStringLiteral("focus")).toObject();
    EXPECT_TRUE(first.value("inDialog").toBool())
        << "at the first start the focus is on the " << first.value("role").toString().toStdString()
        << " \"" << first.value("name").toString().toStdString() << "\", outside the sign-in gate";
    gate();
    settle();
    shoot(QStringLiteral("gate"));
    expectTabStaysInside(QStringLiteral("the sign-in gate"), 20);
    EXPECT_EQ(expectNoSecretShown(QStringLiteral("the sign-in gate")),
              QStringList{QStringLiteral("mot de passe (8 caractères minimum)")});
    expectNothingBehind(QStringLiteral("the sign-in gate"));
    expectRoles(
        QStringLiteral("the sign-in gate"),
        {{"check box", "J'accepte les conditions d'utilisation et la politique de confidentialité"},
         {"link", "conditions d'utilisation"},
         {"link", "politique de confidentialité"}});
    // These open the browser.
    pressEach(QStringLiteral("the sign-in gate"), gate,
              {QStringLiteral("Continuer avec Google"), QStringLiteral("Continuer avec Apple"),
               QStringLiteral("conditions d'utilisation"),
               QStringLiteral("politique de confidentialité")});
}

// A gate's button that waits for the terms box reads as disabled on the bus, is left out of
// what can be pressed, and a screen reader hears it turn enabled and back as the box is ticked
// and unticked over the bus. Each read walks the window's nodes over the bus, and each press
// waits for the window's answer: about ten seconds.
TEST_F(WindowOverTheBus, ButtonsWaitingForTheTermsReadDisabled) {
    const QString box =
        QStringLiteral("J'accepte les conditions d'utilisation et la politique de confidentialité");
    const struct {
        const char* state;
        const char* button;
        const char* picture;
        std::function<void()> enter;
        std::function<void()> leave;
    } gates[] = {
        {"the sign-in gate", "Créer mon compte", "gate-terms-unticked",
         [&] { showSignInGate(false); }, [&] { view->setProperty("porteVisible", false); }},
        // A fresh terms gate, its box unticked.
        {"the new terms gate", "J'accepte la nouvelle version", "terms-gate-unticked",
         [&] {
             view->setProperty("porteVisible", false);
             view->setProperty("porteCguVisible", true);
         },
         [&] { view->setProperty("porteCguVisible", false); }},
    };
    const auto json = [](const QJsonArray& spec) {
        return QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    };
    const auto expectReads = [&](const char* state, const char* button, bool enabled) {
        const QJsonObject seen =
            client->ask("state " + json({"push button", QString::fromUtf8(button)})).toObject();
        ASSERT_TRUE(seen.value("found").toBool()) << state << ": no \"" << button << "\" shows";
        EXPECT_EQ(seen.value("enabled").toBool(), enabled)
            << state << ": \"" << button << "\" reads " << (enabled ? "disabled" : "enabled");
        EXPECT_EQ(seen.value("sensitive").toBool(), enabled)
            << state << ": \"" << button << "\" reads " << (enabled ? "in" : "") << "sensitive";
        EXPECT_EQ(seen.value("offered").toBool(), enabled)
            << state << ": \"" << button << "\" is " << (enabled ? "not " : "")
            << "among the controls to press";
    };
    const auto tick = [&](const char* state, const char* button, bool enabled) {
        client->ask(QStringLiteral("turned"));
        EXPECT_TRUE(
            client->ask("press " + json({"check box", box, 0})).toObject().value("acted").toBool())
            << state << ": the terms box does nothing when pressed over the bus";
        const QJsonArray heard = client->ask(QStringLiteral("turned")).toArray();
        EXPECT_TRUE(heard.contains(QJsonArray{QString::fromUtf8(button), enabled}))
            << state << ": nothing tells that \"" << button << "\" turned "
            << (enabled ? "enabled" : "disabled") << "; heard "
            << QJsonDocument(heard).toJson(QJsonDocument::Compact).toStdString();
        expectReads(state, button, enabled);
    };
    for (const auto& gate : gates) {
        gate.enter();
        settle();
        shoot(QString::fromUtf8(gate.picture));
        expectReads(gate.state, gate.button, false);
        tick(gate.state, gate.button, true);
        tick(gate.state, gate.button, false);
        gate.leave();
        settle();
    }
}

TEST_F(WindowOverTheBus, TheMailKeyInTheSettings) {
    view->setProperty("porteVisible", false);
    view->setProperty("showAppSettings", true);
    view->settings()->setTab(SettingsWindow::ongletCourriel);
    QObject* field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (field = window->findChild<QObject*>("mailPasswordField")) != nullptr; },
        limit));
    // As typed by the person: the key goes to the keyring and stays in the field.
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    for (const QChar c : secret)
        QTest::keyClick(window, c.toLatin1());
    settle();
    shoot(QStringLiteral("settings-mail-key"));
    EXPECT_EQ(expectNoSecretShown(QStringLiteral("the settings' mail page")),
              QStringList{QStringLiteral("Mot de passe d'application")});
    view->setProperty("showAppSettings", false);
}

TEST_F(WindowOverTheBus, TheSettingsPagesAreTabs) {
    view->setProperty("porteVisible", false);
    view->setProperty("showAppSettings", true);
    view->settings()->setTab(SettingsWindow::ongletModeles);
    settle();
    QList<std::pair<QString, QString>> tabs;
    for (const char* page :
         {"General", "Modeles", "Connecteurs", "Courriel", "Utilisation", "Compte", "Mise a jour"})
        tabs.append({QStringLiteral("page tab"), QString::fromUtf8(page)});
    expectRoles(QStringLiteral("the settings"), tabs);
    EXPECT_EQ(selectedPageTab(), QStringLiteral("Modeles"));
    view->setProperty("showAppSettings", false);
    settle();
}

// Each sheet the window shows holds the window: nothing behind it shows on the bus.
TEST_F(WindowOverTheBus, NothingShowsBehindASheet) {
    view->setProperty("porteVisible", false);
    QObject* checkpoints = view->property("workspacePanel")
                               .value<QObject*>()
                               ->property("checkpoints")
                               .value<QObject*>();
    const auto shows = [&](const char* field) {
        return [this, field](bool shown) { view->setProperty(field, shown); };
    };
    const struct {
        const char* state;
        const char* picture;
        std::function<void(bool)> show;
    } sheets[] = {
        {"the settings", "sheet-settings", shows("showAppSettings")},
        {"the missions sheet", "sheet-missions", shows("showMissions")},
        // Opened as a person opens it, by the workspace panel's button pressed over the bus.
        {"the restore points sheet", "sheet-restore-points",
         [&](bool shown) {
             if (shown) {
                 EXPECT_TRUE(client->ask(R"(press ["push button","Points de restauration",0])")
                                 .toObject()
                                 .value("acted")
                                 .toBool());
             } else {
                 QMetaObject::invokeMethod(checkpoints, "close");
             }
         }},
    };
    for (const auto& sheet : sheets) {
        sheet.show(true);
        // The sidebar's "Courriel" would open the mail area behind the sheet.
        expectOutOfReachBeforeThePicture(
            QString::fromUtf8(sheet.state),
            window->findChild<QQuickItem*>(QStringLiteral("mailAction")),
            [&] { return view->property("showCourriel").toBool(); },
            [&] { return window->property("behindPictured").toBool(); });
        view->setProperty("showCourriel", false);
        settle();
        shoot(QString::fromUtf8(sheet.picture));
        expectNothingBehind(QString::fromUtf8(sheet.state));
        expectTabStaysInside(QString::fromUtf8(sheet.state), 20);
        sheet.show(false);
        settle();
    }

    // A sheet over a sheet: under the sign-in form, the settings' page tabs take no press.
    view->setProperty("showAppSettings", true);
    settle();
    SettingsWindow* settings = view->settings();
    settings->setTab(0);
    QObject* under = window->findChild<QObject*>(QStringLiteral("appSettingsSheet"));
    // A page tab is made by a repeater: found among the items, not the objects.
    const std::function<QQuickItem*(QQuickItem*)> findTab = [&](QQuickItem* in) -> QQuickItem* {
        for (QQuickItem* child : in->childItems()) {
            if (child->objectName() == QStringLiteral("tab1")) return child;
            if (QQuickItem* found = findTab(child)) return found;
        }
        return nullptr;
    };
    QQuickItem* tab = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (tab = findTab(under->property("contentItem").value<QQuickItem*>())) != nullptr;
        },
        limit));
    settings->account()->seConnecter();
    expectOutOfReachBeforeThePicture(
        QStringLiteral("the sign-in form over the settings"), tab,
        [&] { return settings->tab() != 0; }, [&] { return under->property("pictured").toBool(); });
    const QJsonObject seen =
        client
            ->ask(QStringLiteral("behind ") +
                  QString::fromUtf8(QJsonDocument(sheetsShown()).toJson(QJsonDocument::Compact)))
            .toObject();
    EXPECT_EQ(seen.value("dialog").toString(), QStringLiteral("Connexion"));
    for (const QJsonValue control : seen.value("behind").toArray())
        ADD_FAILURE() << "the " << control.toString().toStdString()
                      << " shows behind the sign-in form over the settings";
    settings->account()->setShowConnexion(false);
    view->setProperty("showAppSettings", false);
    settle();
}

// The menu bar by the keyboard and over the bus. F10, or Alt pressed and released alone, puts
// the focus on the first title; Left and Right walk the titles, Down opens a menu on its first
// item, Left and Right in it open the next menu, Escape closes it and then leaves the bar, back
// where the focus was; "Documentation Korvu" is reached so. Each title is the bar's menu item
// whose press opens its menu; each item pressed runs its own command, as a click does (its menu
// closing, which any press makes, counts for nothing); dividers are no items.
//
// Each title and each item is pressed from the state afresh, each press waiting for the
// window's answer on the bus: about half a minute.
TEST_F(WindowOverTheBus, TheMenuBar) {
    openProject();
    converse({QStringLiteral("Fais une page d'accueil")});
    const Shown start = shown();
    QQuickItem* bar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_TRUE(bar);
    QQuickItem* field = findItem(QStringLiteral("composerField"));
    ASSERT_TRUE(field);
    const auto focusOn = [&](const char* role, const QString& name) {
        QJsonObject focus;
        if (QTest::qWaitFor(
                [&] {
                    focus = client->ask(QStringLiteral("focus")).toObject();
                    return focus.value("role").toString() == QLatin1String(role) &&
                           focus.value("name").toString() == name;
                },
                10000))
            return true;
        ADD_FAILURE() << "the focus is on the " << focus.value("role").toString().toStdString()
                      << " \"" << focus.value("name").toString().toStdString() << "\", not on the "
                      << role << " \"" << name.toStdString() << "\"";
        return false;
    };
    const auto key = [&](Qt::Key pressed) {
        QTest::keyClick(window, pressed);
        keysArrived();
    };

    // By the keyboard.
    field->forceActiveFocus();
    key(Qt::Key_F10);
    focusOn("menu item", QStringLiteral("Korvu"));
    shoot(QStringLiteral("menu-bar-f10"));
    key(Qt::Key_Right);
    focusOn("menu item", QStringLiteral("Fichier"));
    key(Qt::Key_Down);
    focusOn("menu item", QStringLiteral("Nouveau projet"));
    shoot(QStringLiteral("menu-bar-open"));
    key(Qt::Key_Right);
    focusOn("menu item", QStringLiteral("Barre laterale"));
    key(Qt::Key_Escape);
    focusOn("menu item", QStringLiteral("Presentation"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == field; }, 10000))
        << "Escape does not leave the menu bar for where the focus was";
    // Alt alone, then the help menu at the far end, round from the first.
    QTest::keyClick(window, Qt::Key_Alt, Qt::AltModifier);
    focusOn("menu item", QStringLiteral("Korvu"));
    key(Qt::Key_Left);
    focusOn("menu item", QStringLiteral("Aide"));
    key(Qt::Key_Down);
    focusOn("menu item", QStringLiteral("Documentation Korvu"));
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return openedByTheDesktop().contains(QStringLiteral("DOCUMENTATION.md")); }, 10000))
        << "Return on \"Documentation Korvu\" opens nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() == field; }, 10000))
        << "the focus does not come back from the menu";
    expectFocusShows(QStringLiteral("the menu bar left"));

    // Alt with a letter in a field is no Alt alone: the letter and the keys after it are the
    // field's, and the menu bar stays closed.
    QQuickItem* filter = findItem(QStringLiteral("filterField"));
    ASSERT_TRUE(filter);
    filter->forceActiveFocus();
    for (const Qt::Key letter : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        key(letter);
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
    keysArrived();
    for (const Qt::Key letter : {Qt::Key_X, Qt::Key_Y, Qt::Key_Z})
        key(letter);
    // The keys reach the window through the X server, a moment later on a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return filter->property("text").toString() == QStringLiteral("abcfxyz"); }, limit))
        << filter->property("text").toString().toStdString();
    EXPECT_EQ(window->activeFocusItem(), filter) << "Alt+F took the focus from the field (to the "
                                                 << "menu bar?)";
    filter->setProperty("text", QString());
    // Keys typed quickly, each let go before the next, all land, a Space a moment after a
    // Space too: the bridge to the bus hands each key on later, and each is still its own press.
    // The pause between two keys is the typing's pace; the window takes them all afterwards.
    for (const Qt::Key typed : {Qt::Key_A, Qt::Key_Space, Qt::Key_Space, Qt::Key_B}) {
        QTest::keyClick(window, typed);
        QThread::msleep(20);
    }
    keysArrived();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return filter->property("text").toString() == QStringLiteral("a  b"); }, limit))
        << "typed quickly, the field reads \"" << filter->property("text").toString().toStdString()
        << "\"";
    filter->setProperty("text", QString());
    field->forceActiveFocus();

    // Over the bus: the titles are the bar's menu items, each opening its menu when pressed.
    const QStringList titles = {QStringLiteral("Korvu"), QStringLiteral("Fichier"),
                                QStringLiteral("Presentation"), QStringLiteral("Aide")};
    QList<std::pair<QString, QString>> menus;
    for (const QString& title : titles)
        menus.append({QStringLiteral("menu item"), title});
    expectRoles(QStringLiteral("the menu bar"), menus);
    const auto menuOpen = [&](const QString& title) {
        for (QObject* popup : window->findChildren<QObject*>())
            if (popup->inherits("QQuickMenu") && popup->property("title").toString() == title)
                return popup->property("opened").toBool();
        return false;
    };
    const auto json = [](const QJsonArray& spec) {
        return QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    };
    const auto openMenu = [&](const QString& title) {
        backTo(start);
        settle();
        const QJsonObject result =
            client->ask("press " + json({QStringLiteral("menu item"), title, 0})).toObject();
        EXPECT_TRUE(result.value("acted").toBool() &&
                    QTest::qWaitFor([&] { return menuOpen(title); }, 10000))
            << "the menu \"" << title.toStdString() << "\" does not open when pressed over the bus "
            << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString();
        settle();
    };
    // What each item does that the bus does not show.
    const qsizetype openedBefore = openedByTheDesktop().size();
    const QMap<QString, std::function<bool()>> effects = {
        {QStringLiteral("Reglages du projet…"),
         [&] { return !view->property("settingsProjectId").toString().isEmpty(); }},
        {QStringLiteral("Nouvelle conversation"),
         [&] { return view->property("selectedConversationId").toString() != conversationId; }},
        {QStringLiteral("Nouveau projet"),
         [&] { return view->property("showNewProjectSheet").toBool(); }},
        {QStringLiteral("Ouvrir un dossier existant…"),
         [&] { return view->property("showFolderOpen").toBool(); }},
        {QStringLiteral("Barre laterale"),
         [&] { return view->property("sidebarVisible") != start.root.value("sidebarVisible"); }},
        {QStringLiteral("Panneau des fichiers"),
         [&] { return view->property("showWorkspace") != start.root.value("showWorkspace"); }},
        {QStringLiteral("Documentation Korvu"),
         [&] { return openedByTheDesktop().size() > openedBefore; }},
    };
    QStringList pressed;
    for (const QString& title : titles) {
        openMenu(title);
        QList<QJsonArray> items;
        for (const QJsonValue control : client->ask(QStringLiteral("buttons")).toArray())
            if (control.toArray().at(0).toString() == QStringLiteral("menu item") &&
                !titles.contains(control.toArray().at(1).toString()))
                items.append(control.toArray());
        for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
            EXPECT_FALSE(node.toArray().at(0).toString() == QStringLiteral("menu item") &&
                         node.toArray().at(1).toString().isEmpty())
                << "the menu \"" << title.toStdString() << "\": an unnamed menu item (a divider)";
        shoot(QStringLiteral("menu-") + title);
        for (const QJsonArray& item : items) {
            const QString name = item.at(1).toString();
            pressed.append(name);
            openMenu(title);
            QJsonObject result;
            const auto press = [&] { result = client->ask("press " + json(item)).toObject(); };
            // Each item's own effect: its menu closing, which any press makes, is none.
            bool acted = false;
            if (name == QStringLiteral("Quitter Korvu")) {
                acted = quitsWhen(press);
            } else {
                press();
                acted = effects.contains(name) && QTest::qWaitFor(effects.value(name), 10000);
            }
            EXPECT_TRUE(acted) << "the menu item \"" << name.toStdString()
                               << "\" does nothing when pressed over the bus ("
                               << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString()
                               << ")";
            expectFocusShows(QStringLiteral("after the menu item ") + name);
        }
    }
    for (const char* name : {"Reglages du projet…", "Quitter Korvu", "Nouveau projet",
                             "Nouvelle conversation", "Ouvrir un dossier existant…",
                             "Barre laterale", "Panneau des fichiers", "Documentation Korvu"})
        EXPECT_TRUE(pressed.contains(QString::fromUtf8(name)))
            << "\"" << name << "\" is not offered on the bus";

    // Titles pressed one after another over the bus: one menu shows at a time, the last one.
    backTo(start);
    settle();
    for (const QString& title : titles) {
        client->ask("press " + json({QStringLiteral("menu item"), title, 0}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return menuOpen(title); }, 10000))
            << "the menu \"" << title.toStdString() << "\" does not open over another";
        settle();
        for (const QString& other : titles)
            EXPECT_TRUE(other == title || !menuOpen(other))
                << "the menu \"" << other.toStdString() << "\" stays open under \""
                << title.toStdString() << "\"";
    }
    shoot(QStringLiteral("menu-bar-pressed-in-turn"));

    // A held Ctrl+B shows or hides the sidebar once, whatever the key's repeats.
    backTo(start);
    settle();
    field->forceActiveFocus();
    QSignalSpy toggled(view, SIGNAL(sidebarVisibleChanged()));
    QTest::simulateEvent(window, true, Qt::Key_B, Qt::ControlModifier, QString(), false);
    for (int repeat = 0; repeat < 3; ++repeat)
        QTest::simulateEvent(window, true, Qt::Key_B, Qt::ControlModifier, QString(), true);
    QTest::simulateEvent(window, false, Qt::Key_B, Qt::ControlModifier, QString(), false);
    keysArrived();
    EXPECT_EQ(toggled.count(), 1) << "a held Ctrl+B toggles the sidebar on its repeats";
    backTo(start);
}

// While the sign-in gate shows, the shortcuts that open sheets do nothing, and the menus offer
// none of their commands but the help and quitting; Ctrl+Q quits, there and under any sheet,
// as the window's close button does.
TEST_F(WindowOverTheBus, TheGateHoldsTheShortcutsButCtrlQQuits) {
    openProject();
    showSignInGate(true);
    settle();
    const struct {
        const char* name;
        Qt::Key key;
        std::function<bool()> opened;
    } shortcuts[] = {
        {"Ctrl+N", Qt::Key_N, [&] { return view->property("showNewProjectSheet").toBool(); }},
        {"Ctrl+O", Qt::Key_O, [&] { return view->property("showFolderOpen").toBool(); }},
        {"Ctrl+,", Qt::Key_Comma,
         [&] { return !view->property("settingsProjectId").toString().isEmpty(); }},
    };
    for (const auto& shortcut : shortcuts) {
        QTest::keyClick(window, shortcut.key, Qt::ControlModifier);
        settle();
        EXPECT_FALSE(shortcut.opened()) << shortcut.name << " opens a sheet over the gate";
        EXPECT_TRUE(view->property("porteVisible").toBool())
            << shortcut.name << " took the gate away";
    }
    shoot(QStringLiteral("gate-shortcuts"));
    EXPECT_TRUE(
        client->ask(R"(press ["menu item","Fichier",0])").toObject().value("acted").toBool());
    settle();
    const QJsonObject item = client->ask(R"(state ["menu item","Nouveau projet"])").toObject();
    EXPECT_TRUE(item.value("found").toBool());
    EXPECT_FALSE(item.value("offered").toBool()) << "\"Nouveau projet\" is offered over the gate";
    closePopups();
    settle();

    const struct {
        const char* state;
        std::function<void(bool)> show;
    } states[] = {
        {"the sign-in gate", [&](bool) {}},
        {"the settings", [&](bool shown) { view->setProperty("showAppSettings", shown); }},
        {"the missions", [&](bool shown) { view->setProperty("showMissions", shown); }},
        {"the folder picker", [&](bool shown) { view->setProperty("showFolderOpen", shown); }},
    };
    for (const auto& state : states) {
        if (QByteArray(state.state) != "the sign-in gate") view->setProperty("porteVisible", false);
        state.show(true);
        settle();
        EXPECT_TRUE(quitsWhen([&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }))
            << "Ctrl+Q does not quit over " << state.state;
        state.show(false);
        settle();
    }
}

// The restore question over the restore points holds its sheet: while it waits only its two
// buttons are on the bus and act; the sheet's own close button, pressed as the bus presses it,
// does nothing. Then the restore points sheet's and the missions sheet's controls, each pressed
// from the state afresh over the bus (about half a minute).
TEST_F(WindowOverTheBus, TheRestoreQuestionAndTheSheetsControls) {
    openProject();
    const Shown start = shown();
    QObject* checkpoints = view->property("workspacePanel")
                               .value<QObject*>()
                               ->property("checkpoints")
                               .value<QObject*>();
    const auto sheetShown = [&] {
        backTo(start);
        settle();
        EXPECT_TRUE(client->ask(R"(press ["push button","Points de restauration",0])")
                        .toObject()
                        .value("acted")
                        .toBool());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return checkpoints->property("loaded").toBool() &&
                       !checkpoints->property("isEmpty").toBool();
            },
            limit));
    };
    const auto asked = [&] {
        sheetShown();
        settle();
        // A row's button, named after its point.
        QQuickItem* row = shownItem(QStringLiteral("restorePoint"));
        ASSERT_TRUE(row);
        EXPECT_TRUE(
            client
                ->ask(QStringLiteral("press ") +
                      QString::fromUtf8(
                          QJsonDocument(QJsonArray{QStringLiteral("push button"),
                                                   QAccessible::queryAccessibleInterface(row)->text(
                                                       QAccessible::Name),
                                                   0})
                              .toJson(QJsonDocument::Compact)))
                .toObject()
                .value("acted")
                .toBool());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !checkpoints->property("confirming").toString().isEmpty(); }, limit));
    };
    asked();
    QQuickItem* card = findItem(QStringLiteral("restoreConfirmation"));
    ASSERT_TRUE(card);
    (void)QTest::qWaitFor([&] { return card->property("pictured").toBool(); }, 5000);
    settle();
    shoot(QStringLiteral("restore-question"));
    // "Restaurer" reads disabled while the guard after the question's first frame holds.
    QStringList offered;
    (void)QTest::qWaitFor(
        [&] {
            offered.clear();
            for (const QJsonValue control : client->ask(QStringLiteral("buttons")).toArray())
                offered.append(control.toArray().at(1).toString());
            return offered.size() == 2;
        },
        limit);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Restaurer")}))
        << "the restore question: the controls on the bus";
    QQuickItem* close = findItem(QStringLiteral("closeCheckpoints"));
    ASSERT_TRUE(close);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(close);
    ASSERT_TRUE(node && node->actionInterface());
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_TRUE(checkpoints->property("shown").toBool())
        << "the sheet's close button closed the sheet under the question";
    pressEach(QStringLiteral("the restore question"), asked);
    pressEach(QStringLiteral("the restore points sheet"), sheetShown);
    backTo(start);
    pressEach(QStringLiteral("the missions sheet"), [&] {
        backTo(start);
        view->setProperty("showMissions", true);
    });
    backTo(start);
}

// A list is one stop of Tab, its rows reached by the arrows: the row the keys reach shows, in
// the list's strip, with the list following it; the rows the list cuts off read as off the
// screen. The folder picker, over thirty folders.
TEST_F(WindowOverTheBus, AListIsOneStopOfTab) {
    openProject();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))));
    view->setProperty("showFolderOpen", true);
    QQuickItem* first = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = findItem(QStringLiteral("folderDialogDelegate0"));
            return first && first->isVisible() && first->height() > 0;
        },
        limit));
    QObject* picker = first->property("dialog").value<QObject*>();
    ASSERT_TRUE(picker);
    picker->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* row = findItem(QStringLiteral("folderDialogDelegate0"));
            return row && row->property("fileName").toString() == QStringLiteral("d00");
        },
        limit));
    settle();
    QQuickItem* list = findItem(QStringLiteral("folderDialogListView"));
    ASSERT_TRUE(list);
    const qreal rowHeight = findItem(QStringLiteral("folderDialogDelegate0"))->height();
    const QRectF strip(list->mapToGlobal(QPointF(0, 0)), QSizeF(list->width(), list->height()));
    const auto focus = [&] { return client->ask(QStringLiteral("focus")).toObject(); };
    // Where the focused row is, as the window places it.
    const auto inStrip = [&] {
        const QQuickItem* row = window->activeFocusItem();
        return row && strip.contains(row->mapToGlobal(QPointF(row->width(), row->height()) / 2));
    };
    const auto key = [&](Qt::Key pressed) {
        QTest::keyClick(window, pressed);
        keysArrived();
    };
    // Tab reaches the list, then leaves it at the next press.
    int presses = 0;
    while (focus().value("role").toString() != QStringLiteral("list item") && presses++ < 12)
        key(Qt::Key_Tab);
    ASSERT_EQ(focus().value("role").toString(), QStringLiteral("list item"))
        << "Tab never reaches the list";
    EXPECT_TRUE(inStrip()) << "Tab reaches a row out of sight";
    // Round the sheet once: one stop in the list.
    int stops = 0;
    for (presses = 0; presses < 12; ++presses) {
        key(Qt::Key_Tab);
        if (focus().value("role").toString() == QStringLiteral("list item")) break;
        ++stops;
    }
    EXPECT_GT(stops, 0) << "Tab goes from row to row";
    EXPECT_EQ(focus().value("role").toString(), QStringLiteral("list item"))
        << "Tab never comes back to the list";

    // Down to the end: each row reached shows in the list's strip, with its ring.
    QString was = focus().value("name").toString();
    for (int i = 0; i < 29; ++i) {
        key(Qt::Key_Down);
        const QJsonObject at = focus();
        const QString name = at.value("name").toString();
        if (name == was) break;
        EXPECT_EQ(at.value("role").toString(), QStringLiteral("list item")) << "Down " << i;
        EXPECT_TRUE(inStrip()) << "Down " << i << ": the row " << name.toStdString()
                               << " is out of the list's sight";
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_TRUE(focused);
        const QQuickItem* ring = nullptr;
        for (const QQuickItem* child : focused->childItems())
            if (child->objectName() == QStringLiteral("focusRing")) ring = child;
        EXPECT_TRUE(ring && ring->isVisible()) << "Down " << i << ": no ring";
        was = name;
    }
    EXPECT_EQ(was, QStringLiteral("d29")) << "the last rows are never reached";
    shoot(QStringLiteral("folder-picker-far-row"));

    // The rows showing on the bus are those in the list's strip.
    int shownRows = 0;
    for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
        if (node.toArray().at(0).toString() == QStringLiteral("list item") &&
            node.toArray().at(1).toString().startsWith(QLatin1Char('d')))
            ++shownRows;
    EXPECT_LE(shownRows, int(list->height() / rowHeight) + 1)
        << "rows the list cuts off read as showing";
    view->setProperty("showFolderOpen", false);
}

// Every list of rows that are controls is one stop of Tab, walked by the arrows: the sidebar's
// lists on both tabs, the project sheets' files, the workspace tree under a resting pointer, the
// restore points and a file's versions. Tab from the control before the list stops in it once,
// in its strip; Down goes on to the last row and Up back to the first, the list following, each
// row reached in sight with its ring; the rows the list cuts off read as off the screen. The
// seeding takes thirty restore points of git, and each list is walked both ways by keys: well
// over 10 s on two cores.
TEST_F(WindowOverTheBus, EachListIsOneStopOfTab) {
    openProject();
    ProjectManager& pm = ProjectManager::shared();
    QObject* sidebar = view->property("sidebar").value<QObject*>();
    QObject* panel = view->property("workspacePanel").value<QObject*>();
    ASSERT_TRUE(sidebar && panel);
    // Plain chats for the Chat tab's folder, and conversations of a folded project pinned for
    // its pinned list.
    const Project discussions = pm.ensureDefaultProject();
    const auto archives = pm.createProject(QStringLiteral("Archives"), QString());
    ASSERT_TRUE(archives.ok());
    QStringList chats;
    QStringList pinned;
    for (int i = 0; i < 60; ++i) {
        const bool plain = i < 30;
        const QString title =
            QStringLiteral("%1 %2")
                .arg(plain ? QStringLiteral("Discussion") : QStringLiteral("Conversation"))
                .arg(i % 30, 2, 10, QLatin1Char('0'));
        (plain ? chats : pinned).append(title);
        Conversation chat = pm.createNewConversation(plain ? discussions.id : archives->id);
        chat.titre = title;
        ChatMessage request;
        request.role = QStringLiteral("user");
        request.content = QStringLiteral("Bonjour");
        ChatMessage answer;
        answer.role = QStringLiteral("assistant");
        answer.content = QStringLiteral("Salut");
        chat.messages = {request, answer};
        // Newest first, as the disk tells it too when the store reads its folder again: each
        // one a moment after the last, its file dated as the store dates it.
        const QDateTime last = QDateTime::currentDateTime();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() > last; }, limit));
        ASSERT_FALSE(pm.saveConversation(chat).has_value());
        const std::optional<Conversation> saved = pm.conversation(chat.project, chat.id);
        ASSERT_TRUE(saved);
        QDirIterator file(ProjectManager::rootDir(), {chat.id + QStringLiteral(".json")},
                          QDir::Files, QDirIterator::Subdirectories);
        ASSERT_TRUE(file.hasNext()) << title.toStdString();
        QFile stored(file.next());
        ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stored.setFileTime(saved->modified, QFileDevice::FileModificationTime));
        if (!plain)
            QMetaObject::invokeMethod(sidebar, "togglePin", Q_ARG(QString, archives->id),
                                      Q_ARG(QString, chat.id));
    }
    // Pages in the workspace, each with its hover button, and a file changed at each of thirty
    // restore points.
    QStringList pages;
    QStringList steps;
    for (int i = 0; i < 30; ++i) {
        pages.append(QStringLiteral("page-%1.html").arg(i, 2, 10, QLatin1Char('0')));
        QFile page(folder + "/" + pages.last());
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html>\n<title>Page</title>\n");
    }
    for (int i = 0; i < 30; ++i) {
        steps.append(QStringLiteral("etape %1").arg(i, 2, 10, QLatin1Char('0')));
        QFile journal(folder + QStringLiteral("/journal.txt"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(steps.last().toUtf8());
        journal.close();
        ASSERT_TRUE(QCoro::waitFor(pm.checkpoint(projectId, steps.last())))
            << steps.last().toStdString();
    }
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        names.append(QStringLiteral("Projet %1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_TRUE(ProjectManager::shared().createProject(names.last(), QString()).ok());
    }
    QList<QUrl> files;
    QStringList fileNames;
    for (int i = 0; i < 30; ++i) {
        fileNames.append(QStringLiteral("note-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(QDir::home().filePath(fileNames.last()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    struct List {
        QString state;
        // Brings the list up; gives the list and the control Tab reaches it from.
        std::function<std::pair<QQuickItem*, QQuickItem*>()> open;
        QStringList rows;
        // The pointer rests on a row in the middle of the list: its hover buttons show.
        bool pointer = false;
    };
    // The list named `name` once it shows with a height.
    const auto shownList = [&](const QString& name) {
        QQuickItem* list = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                list = findItem(name);
                return list && list->isVisible() && list->height() > 0;
            },
            limit);
        settle();
        return list;
    };
    const auto chatTab = [&] {
        sidebar->setProperty("onglet", "chat");
        const QString id = discussions.id;
        if (!sidebar->property("expandedProjects").toStringList().contains(id))
            QMetaObject::invokeMethod(sidebar, "toggleDiscussionsFolder");
        settle();
    };
    // The plain chats, the restore points and the versions show newest first.
    const auto newestFirst = [](QStringList rows) {
        std::reverse(rows.begin(), rows.end());
        return rows;
    };
    const QList<List> lists = {
        {QStringLiteral("the Agent tab's projects"),
         [&] {
             view->property("sidebar").value<QObject*>()->setProperty("onglet", "agent");
             settle();
             // The list's header button is a stop of its own, just before the rows.
             QQuickItem* list = findItem(QStringLiteral("agentLists"));
             auto* header = list ? list->property("headerItem").value<QQuickItem*>() : nullptr;
             return std::pair{list, header ? findUnder(header, QStringLiteral("createProject"))
                                           : nullptr};
         },
         names},
        {QStringLiteral("the new project sheet's files"),
         [&] {
             view->setProperty("showNewProjectSheet", true);
             QQuickItem* list = shownItem(QStringLiteral("pickedFiles"));
             settle();
             QObject* form = nullptr;
             for (QQuickItem* up = list; up && !form; up = up->parentItem())
                 form = up->property("form").value<QObject*>();
             EXPECT_TRUE(form &&
                         QMetaObject::invokeMethod(form, "addFiles", Q_ARG(QList<QUrl>, files)))
                 << "the new project sheet's form takes no files";
             (void)QTest::qWaitFor([&] { return list && list->height() > 0; }, limit);
             settle();
             return std::pair{list, findItem(QStringLiteral("pickReferenceFiles"))};
         },
         fileNames},
        {QStringLiteral("the project settings' files"),
         [&] {
             view->setProperty("settingsProjectId", projectId);
             QQuickItem* list = shownItem(QStringLiteral("referenceFiles"));
             settle();
             QObject* form = nullptr;
             for (QQuickItem* up = list; up && !form; up = up->parentItem())
                 form = up->property("form").value<QObject*>();
             EXPECT_TRUE(form &&
                         QMetaObject::invokeMethod(form, "importFiles", Q_ARG(QList<QUrl>, files)))
                 << "the project settings' form takes no files";
             (void)QTest::qWaitFor(
                 [&] {
                     return findItem(QStringLiteral("reference:") + fileNames.last()) != nullptr;
                 },
                 limit);
             settle();
             return std::pair{list, findItem(QStringLiteral("addReferenceFiles"))};
         },
         fileNames},
        {QStringLiteral("the Chat tab's pinned chats"),
         [&] {
             chatTab();
             return std::pair{shownList(QStringLiteral("chatLists")),
                              findItem(QStringLiteral("newDiscussion"))};
         },
         pinned},
        {QStringLiteral("the discussions folder's chats, the pointer resting on one"),
         [&] {
             chatTab();
             QQuickItem* list = shownList(QStringLiteral("discussionsChats"));
             // Rows that still move as the store reads its folder again would be skipped.
             const auto* rows = list->property("model").value<QAbstractItemModel*>();
             const int title = rows ? rows->roleNames().key("title", -1) : -1;
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     if (!rows || rows->rowCount() != chats.size()) return false;
                     for (int i = 0; i < rows->rowCount(); ++i)
                         if (rows->index(i, 0).data(title).toString() !=
                             chats[chats.size() - 1 - i])
                             return false;
                     return true;
                 },
                 limit))
                 << "the plain chats never show newest first";
             return std::pair{list, findItem(QStringLiteral("discussionsHeader"))};
         },
         newestFirst(chats), true},
        {QStringLiteral("the workspace tree, the pointer resting on a row"),
         [&] {
             // The panel shows the selected project's workspace.
             view->setProperty("selectedProjectId", projectId);
             settle();
             QMetaObject::invokeMethod(panel, "reload");
             const auto* rows = panel->property("rows").value<QAbstractItemModel*>();
             (void)QTest::qWaitFor([&] { return rows && rows->rowCount() >= 30; }, limit);
             return std::pair{shownList(QStringLiteral("fileTree")),
                              findItem(QStringLiteral("filterField"))};
         },
         pages, true},
        {QStringLiteral("the restore points"),
         [&] {
             // The panel shows the selected project's workspace.
             view->setProperty("selectedProjectId", projectId);
             settle();
             QMetaObject::invokeMethod(panel, "showCheckpoints");
             QObject* points = panel->property("checkpoints").value<QObject*>();
             (void)QTest::qWaitFor([&] { return points->property("loaded").toBool(); }, limit);
             return std::pair{shownList(QStringLiteral("checkpointList")),
                              findItem(QStringLiteral("closeCheckpoints"))};
         },
         newestFirst(steps)},
        {QStringLiteral("the versions of a file"),
         [&] {
             // The panel shows the selected project's workspace.
             view->setProperty("selectedProjectId", projectId);
             settle();
             QMetaObject::invokeMethod(panel, "showFileHistory",
                                       Q_ARG(QString, QStringLiteral("journal.txt")));
             QObject* history = panel->property("history").value<QObject*>();
             (void)QTest::qWaitFor([&] { return history->property("loaded").toBool(); }, limit);
             return std::pair{shownList(QStringLiteral("versionList")),
                              findItem(QStringLiteral("closeHistory"))};
         },
         newestFirst(steps)},
    };
    const auto key = [&](Qt::Key pressed) {
        QTest::keyClick(window, pressed);
        keysArrived();
    };
    for (qsizetype n = 0; n < lists.size(); ++n) {
        const List& each = lists[n];
        const std::string state = each.state.toStdString();
        const auto [list, before] = each.open();
        ASSERT_TRUE(list && before) << state;
        ASSERT_GT(list->height(), 0) << state;
        // Among the rows: a list's header and footer hold stops of their own.
        const auto inside = [&] {
            const QQuickItem* focus = window->activeFocusItem();
            if (!focus || !list->isAncestorOf(focus)) return false;
            for (const char* part : {"headerItem", "footerItem"}) {
                const auto* around = list->property(part).value<QQuickItem*>();
                if (around && (around == focus || around->isAncestorOf(focus))) return false;
            }
            return true;
        };
        const auto ringed = [&] {
            const QQuickItem* focus = window->activeFocusItem();
            const std::function<bool(const QQuickItem*)> ring = [&](const QQuickItem* in) {
                for (const QQuickItem* child : in->childItems())
                    if ((child->objectName() == QStringLiteral("focusRing") &&
                         child->isVisible()) ||
                        ring(child))
                        return true;
                return false;
            };
            return focus && ring(focus);
        };
        // The row reached, as the window names it to the bus: a row's button carries the row's
        // text as its description.
        const auto rowName = [&] {
            QAccessibleInterface* focused =
                QAccessible::queryAccessibleInterface(window->activeFocusItem());
            return focused ? focused->text(QAccessible::Name) + QLatin1Char(' ') +
                                 focused->text(QAccessible::Description)
                           : QString();
        };
        if (each.pointer)
            QTest::mouseMove(
                window, list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
        const auto inStrip = [&] {
            const QQuickItem* row = window->activeFocusItem();
            const QPointF middle = row->mapToItem(list, QPointF(row->width(), row->height()) / 2);
            return middle.y() >= 0 && middle.y() <= list->height();
        };
        before->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Tab);
        ASSERT_TRUE(inside()) << state << ": Tab does not reach the list";
        EXPECT_TRUE(inStrip()) << state << ": Tab reaches a row out of sight";
        // The list shows its top: Tab enters at its first row. The bus hears of the focus a
        // moment after the window moves it.
        const auto focusName = [&] {
            QAccessibleInterface* focused =
                QAccessible::queryAccessibleInterface(window->activeFocusItem());
            return focused ? focused->text(QAccessible::Name) : QString();
        };
        const auto busFocus = [&] {
            QString name;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    name = client->ask(QStringLiteral("focus")).toObject().value("name").toString();
                    return name == focusName();
                },
                limit))
                << state << ": the bus reads " << name.toStdString();
            return name;
        };
        const QString first = busFocus();
        QStringList reached{rowName()};
        key(Qt::Key_Tab);
        EXPECT_FALSE(inside()) << state << ": Tab goes from row to row";
        key(Qt::Key_Backtab);
        EXPECT_TRUE(inside()) << state << ": Shift+Tab does not come back to the list";
        key(Qt::Key_Backtab);
        EXPECT_EQ(window->activeFocusItem(), before) << state << ": Shift+Tab goes row to row";

        key(Qt::Key_Tab);
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Down);
            ASSERT_TRUE(inside()) << state << ": Down " << i << " leaves the list";
            EXPECT_TRUE(inStrip()) << state << ": Down " << i << " reaches a row out of sight";
            EXPECT_TRUE(ringed()) << state << ": Down " << i << " reaches a row without its ring";
            const QString name = rowName();
            if (!reached.contains(name)) reached.append(name);
        }
        // A key reaches the window a bus's round trip after it is pressed: the rows read on the
        // way may lag, the last one is read once the presses are spent.
        for (const QString& last : {each.rows.last()})
            EXPECT_TRUE(std::any_of(reached.begin(), reached.end(),
                                    [&](const QString& name) { return name.contains(last); }))
                << state << ": Down never reaches the last row; it reached "
                << reached.join(", ").toStdString();
        shoot(QStringLiteral("list-far-row-") + QString::number(n));
        // Up, all the way back to the first row.
        QString top;
        for (int i = 0; i < 45; ++i) {
            key(Qt::Key_Up);
            ASSERT_TRUE(inside()) << state << ": Up " << i << " leaves the list";
            EXPECT_TRUE(inStrip()) << state << ": Up " << i << " reaches a row out of sight";
            EXPECT_TRUE(ringed()) << state << ": Up " << i << " reaches a row without its ring";
        }
        top = busFocus();
        EXPECT_EQ(top, first) << state << ": Up never reaches the first row";
        for (int i = 0; i < 40; ++i)
            key(Qt::Key_Down);

        // Only the rows in the list's strip show on the bus.
        QSet<QString> shownRows;
        for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
            for (const QString& row : each.rows)
                if (node.toArray().at(1).toString().contains(row)) shownRows.insert(row);
        const QQuickItem* row = window->activeFocusItem();
        EXPECT_LE(shownRows.size(), int(list->height() / row->height()) + 2)
            << state << ": rows the list cuts off read as showing: "
            << QStringList(shownRows.begin(), shownRows.end()).join(", ").toStdString();
        closePopups();
        view->setProperty("showNewProjectSheet", false);
        view->setProperty("settingsProjectId", QString());
        QMetaObject::invokeMethod(panel->property("checkpoints").value<QObject*>(), "close");
        QMetaObject::invokeMethod(panel->property("history").value<QObject*>(), "close");
        // The pointer off the lists, over the transcript.
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        settle();
    }
}

// "Courriel", pressed by the keys or over the bus, gives the keys to the mail area it opens,
// not to a field of the window that stays (the sidebar's search).
TEST_F(WindowOverTheBus, TheMailAreaTakesTheKeysAsItOpens) {
    openProject();
    QQuickItem* zone = findItem(QStringLiteral("courrielZone"));
    ASSERT_TRUE(zone);
    const auto inZone = [&] {
        const QQuickItem* focus = window->activeFocusItem();
        return focus && zone->isAncestorOf(focus) && focus->isVisible();
    };
    // Over the bus, with the keys in the composer, which the mail area hides.
    findItem(QStringLiteral("composerField"))->forceActiveFocus();
    EXPECT_TRUE(
        client->ask(R"(press ["push button","Courriel",0])").toObject().value("acted").toBool());
    EXPECT_TRUE(QTest::qWaitFor(inZone, limit))
        << "the keys are on " << window->activeFocusItem()->objectName().toStdString();
    view->setProperty("showCourriel", false);
    settle();
    // By the keys, on the sidebar's own button.
    QQuickItem* mail = findItem(QStringLiteral("mailAction"));
    mail->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(inZone, limit))
        << "the keys are on " << window->activeFocusItem()->objectName().toStdString();
    view->setProperty("showCourriel", false);
}

// The folder picker and the files chooser are sheets of the window: nothing behind them shows on
// the bus or takes a press, Tab comes back to their list, and their controls act when pressed
// over the bus: a row, "Dossier parent", a button of the path, "Annuler", "Choisir". Each press
// starts from the picker opened afresh: about half a minute.
TEST_F(WindowOverTheBus, TheFolderPickerAndTheFilesChooser) {
    openProject();
    for (const char* sub : {"images", "styles"})
        ASSERT_TRUE(QDir(folder).mkpath(QString::fromLatin1(sub)));
    const QUrl here = QUrl::fromLocalFile(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    const Shown start = shown();
    QObject* shownPicker = nullptr;
    // Opened by `open` on the project's folder, its rows listed; the picker's own object.
    const auto opened = [&](const char* firstRow, const std::function<void()>& open) {
        backTo(start);
        settle();
        open();
        QQuickItem* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = findItem(QString::fromLatin1(firstRow));
                return row && row->isVisible() && row->height() > 0;
            },
            limit))
            << firstRow << " never shows";
        shownPicker = row->property("dialog").value<QObject*>();
        ASSERT_TRUE(shownPicker);
        if (shownPicker->property("currentFolder").toUrl() != here) {
            shownPicker->setProperty("currentFolder", here);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QQuickItem* first = findItem(QString::fromLatin1(firstRow));
                    return first && first->isVisible() &&
                           first->property("fileName").toString() == QStringLiteral("images");
                },
                limit));
        }
        settle();
    };
    const auto json = [](const QJsonArray& spec) {
        return QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    };
    const auto folderIs = [&](const QString& path) {
        return [&, path] {
            return shownPicker->property("currentFolder").toUrl() == QUrl::fromLocalFile(path);
        };
    };
    const auto closed = [&](const char* firstRow) {
        return [&, firstRow] {
            QQuickItem* row = findItem(QString::fromLatin1(firstRow));
            return !row || !row->isVisible();
        };
    };
    struct Press {
        const char* role;
        QString name;
        std::function<bool()> acted;
    };
    const auto pressAll = [&](const QString& state, const char* firstRow,
                              const std::function<void()>& open, const QList<Press>& presses) {
        for (const Press& press : presses) {
            opened(firstRow, open);
            const QJsonObject result =
                client->ask("press " + json({QString::fromLatin1(press.role), press.name, 0}))
                    .toObject();
            EXPECT_TRUE(QTest::qWaitFor(press.acted, 10000))
                << state.toStdString() << ": the " << press.role << " \""
                << press.name.toStdString() << "\" does nothing when pressed over the bus ("
                << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << ")";
            expectFocusShows(state + QStringLiteral(" after \"") + press.name + "\"");
        }
    };
    const auto expectHeld = [&](const QString& state, const QString& picture) {
        settle();
        shoot(picture);
        expectNothingBehind(state);
        expectTabStaysInside(state, 12);
        expectTabReachesTheList(state, 12);
    };

    const QString picker = QStringLiteral("the folder picker");
    const auto openPicker = [&] { view->setProperty("showFolderOpen", true); };
    opened("folderDialogDelegate0", openPicker);
    expectOutOfReachBeforeThePicture(
        picker, window->findChild<QQuickItem*>(QStringLiteral("mailAction")),
        [&] { return view->property("showCourriel").toBool(); },
        [&] { return window->property("behindPictured").toBool(); });
    view->setProperty("showCourriel", false);
    expectHeld(picker, QStringLiteral("folder-picker"));
    pressAll(picker, "folderDialogDelegate0", openPicker,
             {{"list item", QStringLiteral("styles"),
               [&] {
                   return shownPicker->property("selectedFolder").toUrl() ==
                          QUrl::fromLocalFile(folder + QStringLiteral("/styles"));
               }},
              {"push button", QStringLiteral("Dossier parent"), folderIs(parent)},
              {"push button", QFileInfo(parent).fileName(), folderIs(parent)},
              {"push button", QStringLiteral("Annuler"), closed("folderDialogDelegate0")},
              {"push button", QStringLiteral("Choisir"),
               [&] { return !view->pendingFolder().isEmpty(); }}});

    // The composer's files chooser, opened by its button pressed over the bus.
    QObject* filesLoader = window->findChild<QObject*>(QStringLiteral("attachChooser"));
    ASSERT_TRUE(filesLoader);
    filesLoader->setProperty("currentFolder", here);
    const QString chooser = QStringLiteral("the files chooser");
    // By the composer's button pressed over the bus the first time, then afresh by the loader.
    bool pressedOnce = false;
    const auto openChooser = [&] {
        if (pressedOnce) {
            // Closed under the picker's dialog when the state was given back: closed there too.
            QMetaObject::invokeMethod(filesLoader, "close");
            QMetaObject::invokeMethod(filesLoader, "open");
            return;
        }
        pressedOnce = true;
        EXPECT_TRUE(client->ask(R"(press ["push button","Joindre une image",0])")
                        .toObject()
                        .value("acted")
                        .toBool());
    };
    opened("fileDialogDelegate0", openChooser);
    expectHeld(chooser, QStringLiteral("files-chooser"));
    pressAll(
        chooser, "fileDialogDelegate0", openChooser,
        {{"list item", QStringLiteral("index.html"),
          [&] {
              return shownPicker->property("chosen").toStringList().join(' ').contains(
                  QStringLiteral("index.html"));
          }},
         {"push button", QStringLiteral("Annuler"), closed("fileDialogDelegate0")},
         // Last: the chooser stays in the folder it opened.
         {"list item", QStringLiteral("styles"), folderIs(folder + QStringLiteral("/styles"))}});
    backTo(start);
}

QCoro::Task<> askConsent(std::shared_ptr<ChatViewModel> engine,
                         std::shared_ptr<std::optional<bool>> granted);

// The mail desk against the real mail servers and the model stand-in: three mails in plain text
// and one in HTML, fetched and briefed as the desk shows.
//
// A case starts the servers, the desk's fetch and, for the HTML mail, the web engine, then
// presses each control of its states from the state afresh: it runs well over 10 s.
class MailDeskOverTheBus : public WindowOverTheBus {
protected:
    void TearDown() override { qunsetenv("OLLAMA_HOST"); }

    // The desk shown after its fetch, the briefing giving these cards.
    void openTheDesk(const char* cards, const QByteArray& firstMail = {}) {
        if (!firstMail.isEmpty()) servers.deposer(firstMail);
        for (const char* id : {"a", "b", "c"})
            servers.deposer(
                QStringLiteral("From: %1@example.org\r\nSubject: Sujet %1\r\nMessage-ID: <%1>\r\n"
                               "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\n\r\nCorps %1\r\n")
                    .arg(QString::fromLatin1(id))
                    .toUtf8());
        // Read through the web engine, with a link the reader never follows.
        servers.deposer("From: d@example.org\r\nSubject: Sujet d\r\nMessage-ID: <d>\r\n"
                        "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/html; charset=utf-8\r\n\r\n"
                        "<p>Bonjour, voici <a href=\"https://example.org/facture\">la facture</a>."
                        "</p>\r\n");
        ASSERT_TRUE(servers.demarrer()) << servers.journal().toStdString();
        ASSERT_TRUE(modelServer.listen());
        qputenv("OLLAMA_HOST", modelServer.hostAndPort().toUtf8());
        QSettings().setValue(CourrielReglages::cleActif, true);
        QSettings().setValue(CourrielReglages::cleAdresse, ServeursCourriel::adresse);
        ASSERT_TRUE(
            KeychainStore::set(ServeursCourriel::motDePasse, CourrielReglages::serviceMotDePasse));
        // The fetch's sorting, then the briefing.
        model.queueChat(ModelStandin::onceReply(
            R"([{"i":0,"p":3,"r":"Urgent"},{"i":1,"p":1},{"i":2,"p":1},{"i":3,"p":1}])"));
        model.queueChat(ModelStandin::onceReply(
            QStringLiteral(R"({"situation":"Une chose pressante.","cartes":%1})")
                .arg(QString::fromUtf8(cards))));
        // The window's own controls, before the mail area shows: pressed in the other states.
        view->setProperty("porteVisible", false);
        settle();
        for (const QJsonValue control : client->ask(QStringLiteral("buttons")).toArray())
            windowControls.append(control.toArray().at(1).toString());

        view->setProperty("showCourriel", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (desk = view->courriel()) != nullptr; }, limit));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !desk->property("dernierTourId").toString().isEmpty() &&
                       !desk->property("releveOccupe").toBool();
            },
            limit))
            << "the desk never fetched and briefed";
    }

    void openMail(const char* id) {
        if (!desk->property("dossierOuvert").toBool() ||
            desk->property("dossier").toMap().value("id").toString() != QLatin1String(id)) {
            QMetaObject::invokeMethod(desk, "fermerDossier");
            QMetaObject::invokeMethod(desk, "ouvrirMail", Q_ARG(QString, QString::fromLatin1(id)));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return desk->property("dossierOuvert").toBool() &&
                       !desk->property("releveOccupe").toBool();
            },
            limit));
    }

    void expectTheFolderHoldsTheWindow(const QString& state, const QString& picture) {
        settle();
        shoot(picture);
        expectNothingBehind(state);
        expectTabStaysInside(state, 20);
    }

    ServeursCourriel servers;
    StandinServer modelServer;
    ModelStandin model{modelServer};
    QObject* desk = nullptr;
    QStringList windowControls;
};

// A mail open in the reading folder: the folder holds the window as a sheet does, and each of
// its buttons acts when pressed over the bus, in the folder of a mail without a reply, of a mail
// in HTML and of a mail with a draft. Under a question of the agent, the folder is out of reach
// until it is answered.
TEST_F(MailDeskOverTheBus, TheMailDeskWithItsReadingFolderOpen) {
    openTheDesk(R"([{"id":"a","suites":["repondre","traiter"],"motif":"vite"}])");

    // A mail without a reply.
    const QString plain = QStringLiteral("the reading folder of a mail without a reply");
    openMail("b");
    expectTheFolderHoldsTheWindow(plain, QStringLiteral("mail-folder"));
    expectScrollBarsReadTheirPlace(plain);
    // A sheet over the folder answers Escape first; then the folder does.
    view->setProperty("showAppSettings", true);
    settle();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->property("showAppSettings").toBool(); }, limit))
        << "Escape leaves the settings open over the reading folder";
    EXPECT_TRUE(desk->property("dossierOuvert").toBool()) << "Escape went through the settings";
    settle();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desk->property("dossierOuvert").toBool(); }, limit))
        << "Escape leaves the reading folder open once the settings closed";
    // A question of the agent over the folder: the folder is out of reach until it is answered.
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    const qsizetype askedAtFirst = modelServer.requests(QStringLiteral("/api/chat")).size();
    expectOutOfReachUnderAnother(
        {"a question over the mail folder", "mail-folder", [&] { openMail("b"); },
         [&] {
             granted->reset();
             askConsent(chatEngine, granted);
         },
         [&] {
             view->dialogs()->permission()->refuse(
                 view->dialogs()->permission()->property("requestId").toString());
         },
         [&] {
             return desk->property("dossierOuvert").toBool() &&
                    modelServer.requests(QStringLiteral("/api/chat")).size() == askedAtFirst;
         }});
    ASSERT_FALSE(HasFatalFailure());
    QMetaObject::invokeMethod(desk, "fermerDossier");
    settle();
    // A reply asked for in these folders fails at the model, so that the folder stays as it
    // was: one failure waits for the model's next request, never more.
    const qsizetype askedBefore = modelServer.requests(QStringLiteral("/api/chat")).size();
    qsizetype failures = 0;
    const auto nextReplyFails = [&] {
        if (failures == modelServer.requests(QStringLiteral("/api/chat")).size() - askedBefore) {
            model.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
            ++failures;
        }
    };
    pressEach(plain, [&] {
        nextReplyFails();
        openMail("b");
    });

    // The mail in HTML: its page's text and link are read inside the folder; the link offers
    // no press (the reader follows no link).
    const QString html = QStringLiteral("the reading folder of a mail in HTML");
    const auto htmlShown = [&] {
        nextReplyFails();
        openMail("d");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
                    if (node.toArray().at(0).toString() == QStringLiteral("link") &&
                        node.toArray().at(1).toString() == QStringLiteral("la facture"))
                        return true;
                return false;
            },
            limit))
            << html.toStdString() << ": its page never showed on the bus";
    };
    htmlShown();
    expectTheFolderHoldsTheWindow(html, QStringLiteral("mail-folder-html"));
    pressEach(html, htmlShown);

    // The card's "Répondre", pressed over the bus, opens "a" and prepares its draft; the
    // folder's "Envoyer" sends it through the servers.
    QMetaObject::invokeMethod(desk, "fermerDossier");
    settle();
    // Answered before any failure still waiting.
    model.queueChatWhen(
        QStringLiteral("Sujet a"),
        ModelStandin::onceReply(R"({"sujet":"Re: Sujet a","corps":"Bien reçu, merci."})"), false);
    EXPECT_TRUE(
        client->ask(R"(press ["push button","Répondre",0])").toObject().value("acted").toBool())
        << "the card's \"Répondre\" does nothing when pressed over the bus";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desk->property("dossierOuvert").toBool() &&
                   !desk->property("dossierBrouillonId").toString().isEmpty() &&
                   !desk->property("releveOccupe").toBool();
        },
        limit))
        << "no draft in the folder";

    const QString draft = QStringLiteral("the reading folder with a draft");
    expectTheFolderHoldsTheWindow(draft, QStringLiteral("mail-folder-draft"));
    // Sending needs the relay, which runs only as root here.
    pressEach(
        draft, [&] { openMail("a"); },
        servers.smtpDisponible() ? QStringList{} : QStringList{QStringLiteral("Envoyer")});
    if (servers.smtpDisponible())
        EXPECT_TRUE(QTest::qWaitFor([&] { return servers.boite().size() == 5; }, limit))
            << "the draft never reached the mailbox";
}

// The desk's command and a reply's draft judge a paste before taking it, as every field does.
TEST_F(MailDeskOverTheBus, TheDeskAndTheDraftJudgeAPasteBeforeTakingIt) {
    openTheDesk(R"([{"id":"a","suites":["repondre","traiter"],"motif":"vite"}])");
    expectEachFieldJudgesAPaste(QStringLiteral("the mail desk"), [&] {
        view->setProperty("showCourriel", true);
        QMetaObject::invokeMethod(desk, "fermerDossier");
    });
    model.queueChatWhen(
        QStringLiteral("Sujet a"),
        ModelStandin::onceReply(R"({"sujet":"Re: Sujet a","corps":"Bien reçu, merci."})"), false);
    EXPECT_TRUE(
        client->ask(R"(press ["push button","Répondre",0])").toObject().value("acted").toBool());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desk->property("dossierOuvert").toBool() &&
                   !desk->property("dossierBrouillonId").toString().isEmpty() &&
                   !desk->property("releveOccupe").toBool();
        },
        limit))
        << "no draft in the folder";
    expectEachFieldJudgesAPaste(QStringLiteral("the mail draft"), [&] { openMail("a"); });
}

// A mail whose subject is one 900 KB line, from a sender whose name is 200 KB: the desk, its
// ribbon and the mail's folder read over the bus under short names, the huge mail's card among
// the others.
TEST_F(MailDeskOverTheBus, AHugeSubjectReadsUnderShortNames) {
    QByteArray subject;
    while (subject.size() < 900 * 1024)
        subject += "Facture impay\xc3\xa9"
                   "e ";
    const QByteArray huge = "From: \"" + QByteArray(200 * 1024, 'N') +
                            "\" <g@example.org>\r\nSubject: " + subject +
                            "\r\nMessage-ID: <g>\r\nDate: Mon, 2 Nov 2026 09:00:00 +0000\r\n\r\n" +
                            QByteArray(2 * 1024 * 1024, 'm') + "\r\n";
    openTheDesk(R"([{"id":"g","suites":["ouvrir"]},{"id":"a","suites":["ouvrir"]}])", huge);
    const auto expectShortNames = [&](const char* state) {
        settle();
        qsizetype longest = 0;
        bool cardRead = false;
        // The cards come with the briefing, which may still be on its way; what the walk
        // found is checked below.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray()) {
                    const QString name = node.toArray().at(1).toString();
                    longest = std::max(longest, name.size());
                    cardRead =
                        cardRead || name.startsWith(QStringLiteral("Facture impayée Facture"));
                }
                return cardRead;
            },
            limit));
        EXPECT_LE(longest, 301) << state;
        EXPECT_TRUE(cardRead) << state << ": the huge mail is not read by its subject's head";
    };
    expectShortNames("the desk");
    shoot(QStringLiteral("mail-desk-huge-subject"));
    desk->setProperty("rubanOuvert", true);
    expectShortNames("the ribbon");
    desk->setProperty("rubanOuvert", false);
    openMail("g");
    expectShortNames("the folder");
}

// The desk itself, its folder closed: each control the mail area adds to the window acts when
// pressed over the bus. A card marked as dealt with or ignored loses its follow-ups for good:
// each card has one such, last, and no two follow-ups share a name. Its turns not saved, it says
// so in a line read as an alert.
TEST_F(MailDeskOverTheBus, TheMailDesk) {
    qreal cardsAt = std::nan("");
    openTheDesk(R"([{"id":"a","suites":["repondre","traiter"],"motif":"vite"},)"
                R"({"id":"b","suites":["ouvrir","ignorer"],"motif":"lu"}])");
    const auto deskShown = [&] {
        view->setProperty("showAppSettings", false);
        view->setProperty("showCourriel", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->courriel() == desk; }, limit));
        QMetaObject::invokeMethod(desk, "fermerDossier");
        desk->setProperty("rubanOuvert", false);
        // A command typed: its send button is enabled (an empty command's is disabled).
        desk->setProperty("saisie", QStringLiteral("merci"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !desk->property("releveOccupe").toBool(); }, limit));
        // The cards where they stood: a card scrolled away reads off the screen.
        if (QQuickItem* cards = findItem(QStringLiteral("listeTours"))) {
            if (std::isnan(cardsAt))
                cardsAt = cards->property("contentY").toReal();
            else
                cards->setProperty("contentY", cardsAt);
        }
    };
    deskShown();
    settle();
    QStringList deskControls;
    for (const QJsonValue control : client->ask(QStringLiteral("buttons")).toArray())
        deskControls.append(control.toArray().at(1).toString());
    for (const char* name : {"Retour au chat", "Relever", "Tout voir", "Répondre", "Marquer traité",
                             "Lire", "Ignorer", "Envoyer la commande"})
        EXPECT_TRUE(deskControls.contains(QString::fromUtf8(name)))
            << "the mail desk: \"" << name << "\" is not on the bus";
    pressEach(QStringLiteral("the mail desk"), deskShown, windowControls);
    shoot(QStringLiteral("mail-desk"));

    // Last: a folder in the settings file's place, which no write replaces. The desk's turns,
    // saved after a command is answered (here, by a failure), are not stored, and the desk says
    // so as an alert.
    deskShown();
    const QString settingsFile = QSettings().fileName();
    ASSERT_TRUE(QFile::remove(settingsFile));
    ASSERT_TRUE(QDir().mkpath(settingsFile + QStringLiteral("/occupe")));
    model.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    QMetaObject::invokeMethod(desk, "envoyerCommande");
    expectAnAlert("the desk's turns not saved", QStringLiteral("ligneNonEnregistree"));
    // The mail area says why its settings can be neither read nor stored, as an alert.
    expectAnAlert("the settings file as a folder", QStringLiteral("reglagesIllisibles"));
    EXPECT_TRUE(findItem(QStringLiteral("reglagesIllisibles"))
                    ->property("text")
                    .toString()
                    .contains(settingsFile + QStringLiteral(" n'est pas un fichier")));
}

// What a model or a user may write, seeded in the stores: a project whose name holds a
// right-to-left override, a request of one 2 MB line, an answer with a tool call whose label
// is 5 MB and a plan of 3,000 steps with one of 2 MB (unfolded, and in the inspector), and a
// mission whose prompt is 2 MB. In each state the window reads over the bus under short names.
TEST_F(WindowOverTheBus, HostileDataReadsUnderShortNames) {
    ProjectManager& pm = ProjectManager::shared();
    const QString huge = QStringLiteral("un journal colle tel quel ").repeated(80000);
    const Project project =
        *pm.createProject(QStringLiteral("Projet \u202Eesrever \u2069fin"), QString());
    Conversation conversation = pm.createNewConversation(project.id);
    ChatMessage request;
    request.role = QStringLiteral("user");
    request.content = huge;
    ChatMessage answer;
    answer.role = QStringLiteral("assistant");
    ToolInvocation search;
    search.tool = QStringLiteral("grep");
    search.label = QStringLiteral("motif ") + QString(5000000, u'x');
    search.output = QStringLiteral("3 lignes");
    ToolInvocation plan;
    plan.tool = QStringLiteral("plan");
    plan.label = QStringLiteral("etape 2/3000");
    QStringList steps;
    for (int i = 0; i < 3000; ++i)
        steps.append(QStringLiteral("etape %1").arg(i));
    steps[1] = huge;
    plan.steps = steps;
    plan.currentStep = 2;
    answer.tools = QList<ToolInvocation>{search, plan};
    conversation.messages = {request, answer};
    ASSERT_FALSE(pm.saveConversation(conversation).has_value());
    // Tomorrow: it waits, and is never run here.
    EXPECT_FALSE(
        MissionQueue::shared().enqueue(project.id, huge, QDateTime::currentDateTime().addDays(1)));

    const auto expectShortNames = [&](const char* state, const QString& shownName) {
        settle();
        qsizetype longest = 0;
        bool read = false;
        // What the state shows may still be on its way to the bus.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                longest = 0;
                for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray()) {
                    const QString name = node.toArray().at(1).toString();
                    longest = std::max(longest, name.size());
                    read = read || name.startsWith(shownName);
                }
                return read;
            },
            limit));
        EXPECT_LE(longest, 301) << state;
        EXPECT_TRUE(read) << state << ": nothing on the bus is named \"" << shownName.toStdString()
                          << "…\"";
    };
    view->setProperty("porteVisible", false);
    view->selectConversation(project.id, conversation.id);
    QQuickItem* chat = findItem(QStringLiteral("chatView"));
    ASSERT_TRUE(chat);
    chat->setProperty("planExpanded", true);
    expectShortNames("the conversation", QStringLiteral("etape 0"));
    // The project's name reads as typed, without the marks that would reorder it.
    expectShortNames("the top bar", QStringLiteral("Projet esrever fin"));
    shoot(QStringLiteral("hostile-conversation"));
    // The delete question's name, isolated where it is drawn, reads without the isolates.
    QObject* sidebar = view->property("sidebar").value<QObject*>();
    sidebar->setProperty("onglet", QStringLiteral("agent"));
    settle();
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = findItem(QStringLiteral("projectRow_") + project.id)); }, limit));
    QMetaObject::invokeMethod(row, "confirmDelete");
    expectShortNames("the delete question", QStringLiteral("Supprimer « Projet esrever fin » ?"));
    for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
        for (const QChar c : node.toArray().at(1).toString())
            EXPECT_FALSE((c >= QChar(0x202A) && c <= QChar(0x202E)) ||
                         (c >= QChar(0x2066) && c <= QChar(0x2069)))
                << "a bidi control on the bus: " << node.toArray().at(1).toString().toStdString();
    shoot(QStringLiteral("hostile-delete-question"));
    closePopups();
    settle();
    view->inspect(search);
    expectShortNames("the inspected label", QStringLiteral("Recherche texte motif"));
    shoot(QStringLiteral("hostile-inspector"));
    view->inspect(plan);
    expectShortNames("the inspected plan", QStringLiteral("etape 0"));
    view->closeInspector();
    view->setProperty("showMissions", true);
    expectShortNames("the missions", QStringLiteral("un journal colle"));
    shoot(QStringLiteral("hostile-missions"));
    view->setProperty("showMissions", false);
}

// A conversation of a few finished turns: the transcript's buttons, the composer's, the rail of
// requests, the sidebar and the top bar.
TEST_F(WindowOverTheBus, TheChatView) {
    openProject();
    converse({QStringLiteral("Fais une page d'accueil"), QStringLiteral("Ajoute un pied de page"),
              QStringLiteral("Change la couleur du titre")});
    const Shown chat = shown();
    settle();
    shoot(QStringLiteral("chat"));
    expectTabStaysInside(QStringLiteral("the chat view"), 20, false);
    EXPECT_EQ(expectNoSecretShown(QStringLiteral("the chat view")), QStringList());
    // "Split" and "Code" show the page preview beside the conversation, and giving the state
    // back takes it away at once, while its page may still be loading.
    pressEach(
        QStringLiteral("the chat view"), [&] { backToTheConversation(chat); }, chatOutside, copied);
}

// A text too long to edit, in its read-only view beside the conversation: its scroll bar reads
// where the view stands, at its end after Ctrl+End, and a screen reader that sets it moves the
// view there. Every scroll bar read 0 of 0.
void WindowOverTheBus::expectTheReadOnlyViewScrollsOverTheBus() {
    QFile log(folder + QStringLiteral("/journal.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (int line = 0; line < 30000; ++line)
        log.write(QStringLiteral("ligne %1 du journal, assez longue\n").arg(line, 5).toUtf8());
    log.close();
    view->openFile(QStringLiteral("journal.log"));
    QQuickItem* lines = nullptr;
    QQuickItem* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            lines = window->findChild<QQuickItem*>("largeTextLines");
            bar = window->findChild<QQuickItem*>("largeTextScrollBar");
            return lines && bar && lines->isVisible() && bar->isVisible() &&
                   lines->property("count").toInt() > 0;
        },
        limit))
        << "the long text never showed in its read-only view";
    QTest::mouseClick(
        window, Qt::LeftButton, {},
        lines->mapToScene(QPointF(lines->width() / 2, lines->height() / 2)).toPoint());
    ASSERT_TRUE(lines->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    const auto share = [&] {
        return bar->property("position").toReal() / (1 - bar->property("size").toReal());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return share() > 0.999; }, limit));
    const QString state = QStringLiteral("the read-only view at its end");
    const QList<ScrollBarRead> read = expectScrollBarsReadTheirPlace(state);
    const auto index = std::find_if(read.begin(), read.end(),
                                    [&](const ScrollBarRead& r) { return r.item == bar; });
    ASSERT_NE(index, read.end()) << "the read-only view's scroll bar is not on the bus";
    EXPECT_EQ(index->at, index->high);
    // Set halfway over the bus, the view stands halfway.
    const QString halfway = QString::number((index->low + index->high) / 2);
    EXPECT_TRUE(client->ask(QStringLiteral("scroll %1 %2").arg(index - read.begin()).arg(halfway))
                    .toObject()
                    .value("ok")
                    .toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(share() - 0.5) < 0.01; }, limit)) << share();
    expectScrollBarsReadTheirPlace(QStringLiteral("the read-only view halfway"));
    shoot(QStringLiteral("split-read-only-halfway"));
}

// The file editor open on a workspace file beside the conversation.
TEST_F(WindowOverTheBus, SplitViewWithTheEditor) {
    openProject();
    converse({QStringLiteral("Fais une page d'accueil")});
    view->openFile(QStringLiteral("index.html"));
    ASSERT_EQ(view->property("viewMode").value<AppView::ViewMode>(), AppView::ViewMode::split);
    const Shown split = shown();
    settle();
    shoot(QStringLiteral("split-editor"));
    expectTabStaysInside(QStringLiteral("split view"), 20, false);
    EXPECT_EQ(expectNoSecretShown(QStringLiteral("split view")), QStringList());
    expectScrollBarsReadTheirPlace(QStringLiteral("split view"));
    expectTheReadOnlyViewScrollsOverTheBus();
    view->openFile(QStringLiteral("index.html"));
    // The editor's mark of a change not saved.
    const auto changed = [&] {
        const QQuickItem* mark = window->findChild<QQuickItem*>("dirtyDot");
        return mark && mark->isVisible();
    };
    // With a change in the editor its save and revert buttons act.
    const auto enter = [&] {
        backToTheConversation(split);
        QQuickItem* text = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (text = window->findChild<QQuickItem*>("editorText")) != nullptr; },
            limit));
        if (!changed())
            QMetaObject::invokeMethod(text, "insert", Q_ARG(int, 0),
                                      Q_ARG(QString, QStringLiteral("<!-- -->")));
    };
    // The editor takes the file's text back without an event on the bus: its mark of a change
    // tells.
    QMap<QString, std::function<bool()>> acted = copied;
    acted.insert(QStringLiteral("Annuler les modifications"), [&] { return !changed(); });
    pressEach(QStringLiteral("split view"), enter, chatOutside, acted);
}

// Each text field of the window, focused, reads as showing on the bus, however much text it
// holds: a text larger than its scrolling view has its middle out of sight.
TEST_F(WindowOverTheBus, EachFocusedTextFieldReadsShowing) {
    openProject();
    converse({QStringLiteral("Fais une page d'accueil")});
    const Shown chat = shown();
    const auto lines = [](int count, int length) {
        QString text;
        for (int line = 0; line < count; ++line)
            text += QStringLiteral("ligne %1 ").arg(line).leftJustified(length, u'x') + u'\n';
        return text;
    };
    const auto put = [&](const QString& name, const QString& text) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
    };
    put(QStringLiteral("petit.txt"), QStringLiteral("court\n"));
    put(QStringLiteral("cent.txt"), lines(100, 40));
    put(QStringLiteral("longue.txt"), QString(450, u'a') + u'\n');
    put(QStringLiteral("grand.log"), lines(30000, 40));
    struct Case {
        QString name;
        // Brings the field in and gives its name.
        std::function<QString()> show;
        // The line a screen reader reads at the caret, when it matters.
        QString line = {};
    };
    const auto composer = [&](int count) {
        return [this, count] {
            QStringList text;
            for (int line = 0; line < count; ++line)
                text << QStringLiteral("ligne %1 de la demande").arg(line);
            view->composer()->setProperty("inputText", text.join(u'\n'));
            return QStringLiteral("composerField");
        };
    };
    const auto file = [&](const QString& path, const QString& field) {
        return [this, path, field] {
            view->openFile(path);
            return field;
        };
    };
    const QList<Case> cases{
        {"the composer with 1 line", composer(1)},
        {"the composer with 80 lines", composer(80)},
        {"the composer with 500 lines", composer(500)},
        {"the editor of a small file", file("petit.txt", "editorText")},
        {"the editor of 100 lines", file("cent.txt", "editorText")},
        // Shown as pieces, read whole: no line break where a piece ends.
        {"the editor of a 450-character line", file("longue.txt", "editorText"),
         QString(450, u'a')},
        {"the read-only view", file("grand.log", "largeTextLines")},
    };
    for (const Case& field : cases) {
        SCOPED_TRACE(field.name.toStdString());
        backTo(chat);
        const QString name = field.show();
        QQuickItem* item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                item = window->findChild<QQuickItem*>(name);
                return item && item->isVisible() && item->width() > 0;
            },
            limit));
        item->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->hasActiveFocus(); }, limit));
        settle();
        const QJsonObject focus = client->ask(QStringLiteral("focus")).toObject();
        EXPECT_NE(focus.value("role").toString(), QString()) << "no focused node on the bus";
        EXPECT_TRUE(focus.value("showing").toBool())
            << focus.value("role").toString().toStdString() << " \""
            << focus.value("name").toString().toStdString() << "\" reads as not showing";
        if (!field.line.isEmpty()) {
            const QJsonObject read = client->ask(QStringLiteral("line")).toObject();
            // The word joiners between the pieces are not said.
            QString line = read.value("line").toString();
            line.remove(QChar(0x2060));
            EXPECT_EQ(line.trimmed(), field.line) << QJsonDocument(read).toJson().toStdString();
        }
    }
}

// A page of the settings, and its controls whose effect lies outside the window.
// A request for consent of the window's engine, as a tool call makes it: the permission sheet
// shows it; `granted` gets the answer.
QCoro::Task<> askConsent(std::shared_ptr<ChatViewModel> engine,
                         std::shared_ptr<std::optional<bool>> granted) {
    ToolCall call;
    call.tool = QStringLiteral("execute");
    call.command = QStringLiteral("ls");
    *granted =
        co_await engine->requestPermission(std::move(call), std::make_shared<CancellationToken>());
}

// A question of the window's engine, as the tool "question" asks it: the transcript shows its
// card; `answered` gets the answer.
QCoro::Task<> askQuestion(std::shared_ptr<ChatViewModel> engine,
                          std::shared_ptr<std::optional<ToolResult>> answered) {
    ToolCall call;
    call.tool = QStringLiteral("question");
    call.content = QStringLiteral("Quelle page faire ensuite ?");
    call.options = QStringList{QStringLiteral("Accueil"), QStringLiteral("Contact")};
    call.recommande = QStringLiteral("Accueil");
    *answered = co_await engine->askUserQuestion(std::move(call), nullptr);
}

// The window's modal popups as a person meets them: each opened and closed again.
struct ModalCase {
    const char* state;
    const char* picture;
    std::function<void()> open;
    std::function<void()> close;
};

// Every modal popup of the window holds it, whatever its kind: from the moment it is asked for,
// a press over the bus on "Courriel" behind it does nothing, and once it shows, no control
// behind it is on the bus. Each case waits for its picture and walks the window's nodes: about
// half a minute.
TEST_F(WindowOverTheBus, EveryModalPopupHoldsTheWindow) {
    openProject();
    const Shown start = shown();
    QObject* sidebar = view->property("sidebar").value<QObject*>();
    const auto granted = std::make_shared<std::optional<bool>>();
    const ModalCase cases[] = {
        {"the project delete question", "delete-question",
         [&] {
             // As a person does: the pointer over the project's row on the Agent tab, then a
             // click on its trash button.
             sidebar->setProperty("onglet", QStringLiteral("agent"));
             settle();
             const auto shownInTheView = [&](const QString& name) {
                 QQuickItem* found = nullptr;
                 const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                     for (QQuickItem* child : in->childItems()) {
                         if (!child->isVisible()) continue;
                         if (child->objectName() == name) found = child;
                         look(child);
                     }
                 };
                 look(window->contentItem());
                 return found;
             };
             QQuickItem* header = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     return (header = shownInTheView(QStringLiteral("projectHeader"))) != nullptr;
                 },
                 limit));
             QTest::mouseMove(
                 window,
                 header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint());
             QQuickItem* remove = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     return (remove = shownInTheView(QStringLiteral("projectDelete"))) != nullptr;
                 },
                 limit));
             QTest::mouseClick(
                 window, Qt::LeftButton, {},
                 remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint());
         },
         [&] { closePopups(); }},
        {"the permission sheet", "permission-sheet", [&] { askConsent(chatEngine, granted); },
         [&] {
             view->dialogs()->permission()->refuse(
                 view->dialogs()->permission()->property("requestId").toString());
         }},
        {"the folder consent", "folder-consent",
         [&] { view->folderPicked(QUrl::fromLocalFile(folder)); }, [&] { view->cancelFolder(); }},
        {"the new project sheet", "new-project",
         [&] { view->setProperty("showNewProjectSheet", true); },
         [&] { view->setProperty("showNewProjectSheet", false); }},
        {"the project settings", "project-settings",
         [&] { view->setProperty("settingsProjectId", projectId); },
         [&] { view->setProperty("settingsProjectId", QString()); }},
    };
    chatEngine->setAutoApprove(false);
    for (const ModalCase& modal : cases) {
        backTo(start);
        settle();
        modal.open();
        expectOutOfReachBeforeThePicture(
            QString::fromUtf8(modal.state),
            window->findChild<QQuickItem*>(QStringLiteral("mailAction")),
            [&] { return view->property("showCourriel").toBool(); },
            [&] { return window->property("behindPictured").toBool(); });
        view->setProperty("showCourriel", false);
        settle();
        shoot(QString::fromUtf8(modal.picture));
        expectNothingBehind(QString::fromUtf8(modal.state));
        modal.close();
        settle();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window->property("sheetsShown").toInt() == 0; }, limit))
            << modal.state << ": the window is still held once it closed";
        expectFocusShows(QString::fromUtf8(modal.state) + QStringLiteral(" closed"));
    }
    backTo(start);
}

// A sheet that allows or refuses opens as it did the first time, whatever was focused when it
// last closed: after Tab to its refusing button and Return, the next showing has the first
// focus again, and a button it focuses shows its ring.
TEST_F(WindowOverTheBus, TheAllowRefuseSheetsOpenWithTheirFirstFocusAfterARefusalByTab) {
    openProject();
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    const struct {
        const char* state;
        const char* sheet;
        const char* refuse;
        std::function<void()> show;
        std::function<bool()> answered;
    } sheets[] = {
        {"the permission sheet", "permissionSheet", "Refuser",
         [&] {
             granted->reset();
             askConsent(chatEngine, granted);
         },
         [&] { return granted->has_value(); }},
        {"the folder consent", "folderConsentSheet", "Annuler",
         [&] { view->folderPicked(QUrl::fromLocalFile(folder)); },
         [&] { return view->property("pendingFolder").toString().isEmpty(); }},
    };
    const auto opened = [&](const char* name) {
        return QTest::qWaitFor(
            [&] {
                QObject* sheet = window->findChild<QObject*>(QString::fromUtf8(name));
                return sheet && sheet->property("opened").toBool();
            },
            limit);
    };
    const auto focusNow = [&] {
        const QJsonObject focus = client->ask(QStringLiteral("focus")).toObject();
        return focus.value("role").toString() + " \"" + focus.value("name").toString() + "\"";
    };
    const auto expectRing = [&](const QString& state) {
        QQuickItem* focus = window->activeFocusItem();
        if (focus && focus->inherits("QQuickAbstractButton"))
            EXPECT_TRUE(focus->property("visualFocus").toBool())
                << state.toStdString() << ": the focused \""
                << focus->property("text").toString().toStdString() << "\" shows no ring";
    };
    for (const auto& sheet : sheets) {
        const QString state = QString::fromUtf8(sheet.state);
        sheet.show();
        ASSERT_TRUE(opened(sheet.sheet)) << sheet.state;
        settle();
        const QString first = focusNow();
        expectRing(state);
        for (int i = 0; i < 12 && !focusNow().endsWith(QString::fromUtf8(sheet.refuse) + "\""); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_TRUE(focusNow().endsWith(QString::fromUtf8(sheet.refuse) + "\""))
            << sheet.state << ": Tab never reaches \"" << sheet.refuse << "\"";
        expectRing(state);
        shoot(QStringLiteral("%1-refuse-focused").arg(QString::fromUtf8(sheet.sheet)));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(sheet.answered, limit))
            << sheet.state << ": Return on \"" << sheet.refuse << "\" did not answer";
        settle();
        for (int showing = 2; showing <= 3; ++showing) {
            sheet.show();
            ASSERT_TRUE(opened(sheet.sheet)) << sheet.state;
            settle();
            EXPECT_EQ(focusNow(), first)
                << sheet.state << ": showing " << showing << " opens with another focus";
            if (showing == 2)
                shoot(QStringLiteral("%1-shown-again").arg(QString::fromUtf8(sheet.sheet)));
            expectRing(state);
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor(sheet.answered, limit)) << sheet.state;
            settle();
        }
    }
}

// Return on a drop-down of a sheet opens its menu and leaves the sheet shown, and in a text area
// adds a line: the sheet's own Return (create, save) is for when the focus is on nothing that
// takes Return.
TEST_F(WindowOverTheBus, ReturnOnADropdownOfASheetOpensIt) {
    openProject();
    const struct {
        const char* state;
        const char* sheet;
        const char* dropdown;
        const char* textArea;
        std::function<void(bool)> show;
    } dropdowns[] = {
        {"the new project sheet", "newProjectSheet", "projectModel", "projectDescription",
         [&](bool shown) { view->setProperty("showNewProjectSheet", shown); }},
        {"the project settings", "projectSettingsSheet", "settingsModel", "settingsDescription",
         [&](bool shown) {
             view->setProperty("settingsProjectId", shown ? projectId : QString());
         }},
    };
    for (const auto& dropdown : dropdowns) {
        dropdown.show(true);
        QObject* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = window->findChild<QObject*>(QString::fromUtf8(dropdown.sheet));
                return sheet && sheet->property("opened").toBool();
            },
            limit))
            << dropdown.state;
        settle();
        QQuickItem* face = findItem(QString::fromUtf8(dropdown.dropdown));
        ASSERT_TRUE(face) << dropdown.state;
        face->forceActiveFocus(Qt::TabFocusReason);
        // The bus learns of the focus a moment later on a loaded machine.
        QJsonObject focused;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                focused = client->ask(QStringLiteral("focus")).toObject();
                return focused.value("role").toString() == QStringLiteral("push button");
            },
            limit))
            << dropdown.state << ": the focus is on the "
            << focused.value("role").toString().toStdString();
        QObject* menu = face->findChild<QObject*>(QStringLiteral("dropdownMenu"));
        ASSERT_TRUE(menu) << dropdown.state;
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, limit))
            << dropdown.state << ": Return on the drop-down opened nothing";
        EXPECT_TRUE(sheet->property("visible").toBool())
            << dropdown.state << ": Return on the drop-down closed the sheet";
        QJsonObject inMenu;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                inMenu = client->ask(QStringLiteral("focus")).toObject();
                return inMenu.value("role").toString().contains(QStringLiteral("menu"));
            },
            limit))
            << dropdown.state << ": the focus is on the "
            << inMenu.value("role").toString().toStdString() << ", not in the opened menu";
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, limit));
        EXPECT_TRUE(sheet->property("visible").toBool())
            << dropdown.state << ": Escape in the menu closed the sheet";

        QQuickItem* area = findItem(QString::fromUtf8(dropdown.textArea) + "Area");
        ASSERT_TRUE(area && area->inherits("QQuickTextEdit")) << dropdown.state;
        area->forceActiveFocus(Qt::TabFocusReason);
        const int lines = area->property("lineCount").toInt();
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return area->property("lineCount").toInt() == lines + 1; }, limit))
            << dropdown.state << ": Return in the text area added no line";
        EXPECT_TRUE(sheet->property("visible").toBool())
            << dropdown.state << ": Return in the text area closed the sheet";
        dropdown.show(false);
        settle();
    }
}

// A right click on any button of the window does what a left click does nowhere: in the main
// window with a project, and in each sheet over it, every control that shows and that the bus
// reads as a button, whatever it is built on, is right-clicked and none acts (a menu may open,
// and is closed again).
TEST_F(WindowOverTheBus, ARightClickOnAButtonNeverClicksIt) {
    openProject();
    const Shown start = shown();
    // The model server down: its badge reads "Relancer", and a click would start it.
    const struct {
        const char* state;
        std::function<void()> enter;
    } states[] = {
        {"the main window", [&] { view->setProperty("ollamaOnline", false); }},
        {"the kind chooser", [&] { view->dialogs()->kindChooser()->open(); }},
        {"the new project sheet", [&] { view->setProperty("showNewProjectSheet", true); }},
        {"the project settings", [&] { view->setProperty("settingsProjectId", projectId); }},
        {"the folder consent", [&] { view->folderPicked(QUrl::fromLocalFile(folder)); }},
    };
    for (const auto& state : states) {
        backTo(start);
        view->dialogs()->kindChooser()->dismiss();
        settle();
        state.enter();
        settle();
        QList<QPointer<QQuickItem>> buttons;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (!child->isVisible()) continue;
                // Every control the bus reads as a button, whatever it is built on.
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                const QAccessible::Role role = node ? node->role() : QAccessible::NoRole;
                if ((role == QAccessible::Button || role == QAccessible::ButtonMenu ||
                     role == QAccessible::ButtonDropDown || role == QAccessible::CheckBox ||
                     role == QAccessible::RadioButton) &&
                    child->isEnabled() && child->width() > 0 && child->height() > 0)
                    buttons.append(child);
                collect(child);
            }
        };
        collect(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                    : window->contentItem());
        EXPECT_FALSE(buttons.isEmpty()) << state.state;
        for (const QPointer<QQuickItem>& button : buttons) {
            if (!button || !button->isVisible() || !button->window()) continue;
            const QPointF centre =
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            if (!QRectF(0, 0, window->width(), window->height()).contains(centre)) continue;
            const QString name =
                button->property("text").toString() + " (" + button->objectName() + ")";
            // What any button under the point would change as it acts: the files, the sheets
            // and panes shown, the models behind them.
            const QStringList before = steady();
            const bool wasOnline = view->property("ollamaLaunching").toBool();
            QTest::mouseClick(window, Qt::RightButton, {}, centre.toPoint());
            QCoreApplication::processEvents();
            EXPECT_EQ(view->property("ollamaLaunching").toBool(), wasOnline)
                << state.state << ": a right click started the model server";
            // A menu the right click opened is no click; closed for the next one.
            for (QObject* popup : window->findChildren<QObject*>())
                if (popup->inherits("QQuickMenu") && popup->property("visible").toBool())
                    QMetaObject::invokeMethod(popup, "close");
            const QStringList after = steady();
            // Which row's menu was opened last is kept once it closes.
            const auto noMenu = [](QStringList seen) {
                seen.removeIf([](const QString& each) { return each.startsWith("shows menu"); });
                return seen;
            };
            EXPECT_TRUE(noMenu(after) == noMenu(before))
                << state.state << ": a right click on " << name.toStdString()
                << " acted: " << changes(before, after).toStdString();
            settle();
        }
    }
    view->dialogs()->kindChooser()->dismiss();
    backTo(start);
}

// A sheet's buttons act on a press over the bus from the moment the sheet shows on it: the
// guard after a sheet's first frame holds keys only.
TEST_F(WindowOverTheBus, ASheetsButtonsActOnABusPressAtOnce) {
    openProject();
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    const struct {
        const char* state;
        const char* button;
        std::function<void()> show;
        std::function<bool()> answered;
    } sheets[] = {
        {"the permission sheet", "Autoriser",
         [&] {
             granted->reset();
             askConsent(chatEngine, granted);
         },
         [&] { return granted->has_value() && **granted; }},
        {"the folder consent", "J'ai compris — ouvrir ce dossier",
         [&] { view->folderPicked(QUrl::fromLocalFile(folder)); },
         [&] { return view->property("pendingFolder").toString().isEmpty(); }},
    };
    for (const auto& sheet : sheets) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            sheet.show();
            const QString spec =
                QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("push button"),
                                                           QString::fromUtf8(sheet.button), 0})
                                      .toJson(QJsonDocument::Compact));
            // Pressed as soon as it is offered on the bus.
            QJsonObject result;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    result = client->ask(QStringLiteral("pressnow ") + spec).toObject();
                    return result.value("found").toBool();
                },
                limit))
                << sheet.state << ": \"" << sheet.button << "\" never shows on the bus";
            EXPECT_TRUE(QTest::qWaitFor(sheet.answered, 10000))
                << sheet.state << ", showing " << attempt << ": \"" << sheet.button
                << "\" pressed over the bus as the sheet showed did nothing ("
                << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << ")";
            settle();
            if (view->property("selectedProjectId").toString() != projectId)
                view->setProperty("selectedProjectId", projectId);
        }
    }
}

// A modal popup under another is out of reach, whatever its kind: every control of it reads
// disabled, on the bus as in the window, and a press over the bus on one does nothing; once the
// one over it closes, it acts again and holds the focus where it was. Each case opens two
// popups and waits for the bus at each step: about half a minute.
TEST_F(WindowOverTheBus, APopupUnderAnotherIsOutOfReach) {
    openProject();
    const Shown start = shown();
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    QObject* sidebar = view->property("sidebar").value<QObject*>();
    const auto permission = [&] {
        granted->reset();
        askConsent(chatEngine, granted);
    };
    const auto refuse = [&] {
        view->dialogs()->permission()->refuse(
            view->dialogs()->permission()->property("requestId").toString());
    };
    const StackedPopups cases[] = {
        {"the permission sheet over the delete question", "delete-question",
         [&] {
             sidebar->setProperty("onglet", QStringLiteral("agent"));
             settle();
             QQuickItem* row = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return (row = findItem(QStringLiteral("projectRow_") + projectId)); },
                 limit));
             QMetaObject::invokeMethod(row, "confirmDelete");
         },
         permission, refuse,
         [&] { return ProjectManager::shared().project(projectId).has_value(); }},
        {"the permission sheet over the folder picker", "folder-picker",
         [&] { view->setProperty("showFolderOpen", true); }, permission, refuse,
         [&] {
             return view->property("pendingFolder").toString().isEmpty() &&
                    view->property("showFolderOpen").toBool();
         }},
        {"the folder consent over the new project sheet", "new-project",
         [&] { view->setProperty("showNewProjectSheet", true); },
         [&] { view->folderPicked(QUrl::fromLocalFile(folder)); }, [&] { view->cancelFolder(); },
         [&] { return view->property("showNewProjectSheet").toBool(); }},
    };
    for (const auto& each : cases) {
        backTo(start);
        settle();
        expectOutOfReachUnderAnother(each);
        if (HasFatalFailure()) return;
        closePopups();
        view->setProperty("showFolderOpen", false);
        view->setProperty("showNewProjectSheet", false);
        settle();
    }
    backTo(start);
}

// Thirty turns as the disk keeps them, the last answer 20,000 characters long; `code`, when
// given, is the answer of one more turn, as a code block.
Conversation thirtyTurns(const QString& projectId, const QString& code = {}) {
    ProjectManager& pm = ProjectManager::shared();
    Conversation talk = pm.createNewConversation(projectId);
    for (int i = 0; i < 30; ++i) {
        ChatMessage request;
        request.role = QStringLiteral("user");
        request.content = QStringLiteral("Question %1").arg(i);
        ChatMessage answer;
        answer.role = QStringLiteral("assistant");
        const QString paragraph =
            QStringLiteral("Reponse %1 : un paragraphe avec ce qui a ete fait et ce qu'il reste "
                           "a faire.\n\n")
                .arg(i);
        answer.content =
            i < 29 ? paragraph.repeated(3) : paragraph.repeated(20000 / paragraph.size() + 1);
        answer.content.truncate(i < 29 ? answer.content.size() : 20000);
        talk.messages.append(request);
        talk.messages.append(answer);
    }
    if (!code.isEmpty()) {
        ChatMessage request;
        request.role = QStringLiteral("user");
        request.content = QStringLiteral("Et le code ?");
        ChatMessage answer;
        answer.role = QStringLiteral("assistant");
        answer.content = QStringLiteral("```python\n") + code + QStringLiteral("\n```\n");
        talk.messages.append(request);
        talk.messages.append(answer);
    }
    EXPECT_FALSE(pm.saveConversation(talk).has_value());
    return talk;
}

// The transcript scrolls by keys from wherever the focus stands in it: after a click in an
// answer, and from an answer's buttons, PageUp, PageDown, Ctrl+Home, Ctrl+End and the arrows each
// move it. Thirty turns and a last answer of 20,000 characters make it many screens tall.
TEST_F(WindowOverTheBus, TheTranscriptScrollsByKeys) {
    openProject();
    const Conversation talk = thirtyTurns(projectId);
    view->selectConversation(projectId, talk.id);
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    auto* chat = window->findChild<QQuickItem*>(QStringLiteral("chatView"));
    ASSERT_TRUE(list && chat);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->property("contentHeight").toReal() > 10 * list->height(); }, limit))
        << "the conversation never fills the transcript";
    settle();
    const auto at = [&] { return list->property("contentY").toReal(); };
    const struct {
        const char* place;
        std::function<void()> focus;
    } places[] = {
        {"a click in an answer",
         [&] {
             QTest::mouseClick(
                 window, Qt::LeftButton, {},
                 list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
         }},
        {"an answer's copy button",
         [&] {
             QQuickItem* copy = nullptr;
             const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                 for (QQuickItem* child : in->childItems()) {
                     if (!child->isVisible()) continue;
                     const QPointF middle =
                         child->mapToItem(list, QPointF(child->width(), child->height()) / 2);
                     if (child->objectName() == QStringLiteral("copyButton") &&
                         (!copy || (middle.y() > 0 && middle.y() < list->height())))
                         copy = child;
                     look(child);
                 }
             };
             look(list);
             ASSERT_TRUE(copy) << "no answer's copy button in sight";
             copy->forceActiveFocus(Qt::TabFocusReason);
         }},
        {"the last answer's retry button",
         [&] {
             QQuickItem* retry = nullptr;
             const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                 for (QQuickItem* child : in->childItems()) {
                     if (child->objectName() == QStringLiteral("retryButton") &&
                         child->isVisible() && child->isEnabled())
                         retry = child;
                     look(child);
                 }
             };
             look(list);
             ASSERT_TRUE(retry) << "no retry button on the last answer";
             retry->forceActiveFocus(Qt::TabFocusReason);
         }},
    };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int way;
    } keys[] = {
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, -1},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, 1},
        {"Down", Qt::Key_Down, Qt::NoModifier, 1},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, 1},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, -1},
        {"Up", Qt::Key_Up, Qt::NoModifier, -1},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 1},
    };
    // An answer's text drawn across the middle of the transcript's strip: the blocks of a long
    // answer are made a few frames after the transcript jumps to them.
    const auto textAcrossTheMiddle = [&] {
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        const std::function<bool(QQuickItem*)> under = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (!child->isVisible() || child->width() <= 0 || child->height() <= 0) continue;
                const bool here = child->contains(child->mapFromScene(middle));
                if (here && child->inherits("QQuickTextEdit")) return true;
                if ((here || !child->clip()) && under(child)) return true;
            }
            return false;
        };
        return under(list);
    };
    for (const auto& place : places) {
        QMetaObject::invokeMethod(chat, "scrollToEnd");
        settle();
        ASSERT_TRUE(QTest::qWaitFor(textAcrossTheMiddle, limit))
            << place.place << ": the transcript draws no answer across the middle of its strip";
        place.focus();
        const QQuickItem* focus = window->activeFocusItem();
        ASSERT_TRUE(focus && chat->isAncestorOf(focus))
            << place.place << ": the focus is not in the transcript but on "
            << (focus ? focus->metaObject()->className() : "nothing");
        for (const auto& key : keys) {
            const qreal before = at();
            QTest::keyClick(window, key.key, key.modifiers);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return key.way > 0 ? at() > before + 1 : at() < before - 1; }, 5000))
                << place.place << ": " << key.name << " leaves the transcript at " << before;
        }
    }
    shoot(QStringLiteral("transcript-after-ctrl-end"));

    // Read back up a page at a time, the rows made on the way come to a screen reader in the
    // order they are read: the turns named on the bus count up.
    for (int page = 0; page < 6; ++page) {
        const qreal before = at();
        QTest::keyClick(window, Qt::Key_PageUp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return at() < before - 1; }, limit))
            << "PageUp " << page << " leaves the transcript at " << before;
    }
    settle();
    static const QRegularExpression turn(QStringLiteral("^(?:Question|Reponse) (\\d+)\\b"));
    QList<int> read;
    QStringList said;
    for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray()) {
        const QRegularExpressionMatch named = turn.match(node.toArray().at(1).toString());
        if (!named.hasMatch()) continue;
        read.append(named.captured(1).toInt());
        said.append(named.captured(1));
    }
    ASSERT_GE(read.size(), 2) << "no turn named in sight";
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()))
        << "the turns come on the bus out of their order: " << said.join(u',').toStdString();
    shoot(QStringLiteral("transcript-read-back-up"));
}

// Conversations opened one after another from the sidebar, 150 times, each of twenty turns:
// by a click, and every tenth time by the bus's press as a screen reader's user does. Each
// opening makes and drops the rows of a whole transcript in sight; the window lives through
// them and shows the last one opened. About 30 s: each opening waits for the transcript.
TEST_F(WindowOverTheBus, OpeningConversationsOneAfterAnotherLeavesTheWindowAlive) {
    openProject();
    ProjectManager& pm = ProjectManager::shared();
    QStringList ids;
    for (int c = 0; c < 8; ++c) {
        Conversation talk = pm.createNewConversation(projectId);
        talk.titre = QStringLiteral("Conversation %1").arg(c);
        for (int i = 0; i < 20; ++i) {
            ChatMessage request;
            request.role = QStringLiteral("user");
            request.content = QStringLiteral("Question %1 de la conversation %2").arg(i).arg(c);
            ChatMessage answer;
            answer.role = QStringLiteral("assistant");
            answer.content =
                QStringLiteral("Reponse %1 : ce qui a ete fait.\n\n").arg(i).repeated(3);
            talk.messages.append(request);
            talk.messages.append(answer);
        }
        ASSERT_FALSE(pm.saveConversation(talk).has_value());
        ids.append(talk.id);
    }
    const auto rowOf = [&](int c) -> QQuickItem* {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (found) return;
                if (child->isVisible() &&
                    child->property("conversationId").toString() == ids.at(c) &&
                    QByteArray(child->metaObject()->className()).startsWith("ConversationRowView"))
                    found = child;
                else
                    look(child);
            }
        };
        look(window->contentItem());
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(7) != nullptr; }, limit))
        << "the sidebar never listed the conversations";
    // The conversations the sidebar lists in its strip.
    QList<int> listed;
    for (int c = 0; c < 8; ++c)
        if (QQuickItem* row = rowOf(c);
            row && row->mapToScene(QPointF(0, row->height())).y() < window->height())
            listed.append(c);
    ASSERT_GE(listed.size(), 3);
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    for (int opening = 0; opening < 150; ++opening) {
        const int c = listed.at(opening % listed.size());
        if (opening % 10 == 9) {
            const QString spec = QString::fromUtf8(
                QJsonDocument(QJsonArray{QStringLiteral("push button"),
                                         QStringLiteral("Conversation %1").arg(c), 0})
                    .toJson(QJsonDocument::Compact));
            ASSERT_TRUE(
                client->ask(QStringLiteral("pressnow ") + spec).toObject().value("found").toBool())
                << "conversation " << c << " is not on the bus";
        } else {
            QQuickItem* row = rowOf(c);
            ASSERT_TRUE(row) << "conversation " << c << " is not in the sidebar";
            QTest::mouseClick(
                window, Qt::LeftButton, {},
                row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->property("selectedConversationId").toString() == ids.at(c) &&
                       list->property("contentHeight").toReal() > 2 * list->height();
            },
            limit))
            << "opening " << opening << ": conversation " << c << " never showed";
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        window->update();
        ASSERT_TRUE(drawn.wait(limit));
    }
    shoot(QStringLiteral("after-150-openings"));
}

// Writes a conversation of `turns` turns (a thousand unless said), each answer with a read card
// of 100 MB shared among them: over 100 MB in all.
void writeHundredMegabyteConversation(const QString& file, int turns = 1000) {
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    ToolInvocation card;
    card.tool = QStringLiteral("read");
    card.label = QStringLiteral("notes.txt");
    card.output = QStringLiteral("Une ligne du fichier lu, assez longue pour peser.\n")
                      .repeated(2'000'000 / turns);
    ChatMessage answer;
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("Voici ce qu'il contient.");
    answer.tools = QList<ToolInvocation>{card};
    // Serialised once; each turn's answer and card take ids of their own.
    const QByteArray answerText = QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray answerId = StrictJson::uuidText(answer.id).toUtf8();
    const QByteArray cardId = StrictJson::uuidText(card.id).toUtf8();
    written.write("[");
    for (int turn = 0; turn < turns; ++turn) {
        ChatMessage request;
        request.role = QStringLiteral("user");
        request.content = QStringLiteral("Lis notes.txt, tour %1").arg(turn);
        written.write(turn == 0 ? "" : ",");
        written.write(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact) + ',');
        written.write(QByteArray(answerText)
                          .replace(answerId, StrictJson::uuidText(QUuid::createUuid()).toUtf8())
                          .replace(cardId, StrictJson::uuidText(QUuid::createUuid()).toUtf8()));
    }
    written.write("]");
    ASSERT_GT(written.size(), 100'000'000);
}

// A turn in a conversation of 100 MB (1,000 exchanges, each answer with a read card of 100 KB):
// while it runs and as it ends, the window never freezes, whatever the saves of the conversation
// cost. The bound is a freeze's, not a speed, as tests share a loaded machine: how fast the
// window answers is the window benchmarks' figure, printed here too. The conversation's file is
// written here as the store writes it; opening it reads it whole, before the turn. About 20 s on
// a loaded machine: the file is written, read whole as it opens and written again by the turn's
// saves, and the answer streams for a second so that the bus is asked while it runs.
TEST_F(WindowOverTheBus, ATurnInAHundredMegabyteConversationKeepsTheWindowAnswering) {
    openProject();
    const QString id = QStringLiteral("chat_1700000000000");
    const QString file = ProjectManager::rootDir() + "/" + projectId + "/chat/" + id + ".json";
    ASSERT_NO_FATAL_FAILURE(writeHundredMegabyteConversation(file));
    ProjectManager& pm = ProjectManager::shared();
    pm.loadProjects();
    view->selectConversation(projectId, id);
    QObject* chat = view->property("chat").value<QObject*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->property("selectedConversationId").toString() == id; }, limit))
        << "the conversation never opened";
    // The answer streams for a second or so, so that the bus is asked while the turn runs.
    QList<QByteArray> lines;
    for (int i = 0; i < 10; ++i)
        lines.append(ModelStandin::tokenLine(QStringLiteral("Encore une ligne lue. ")));
    lines.append(ModelStandin::doneLine(QStringLiteral("stop"), 120, 300));
    server->route("POST", QStringLiteral("/api/chat"), [lines](const StandinRequest& request) {
        if (!request.json().value("stream").toBool(true))
            return ModelStandin::onceReply(QStringLiteral("Resume"));
        return ModelStandin::stream(lines, 100);
    });

    double slowest = 0;
    int probes = 0;
    const auto probe = [&] {
        const double seconds =
            client->ask(QStringLiteral("probe")).toObject().value("seconds").toDouble();
        slowest = std::max(slowest, seconds);
        ++probes;
    };
    // Opening it is not the turn: the window has drawn it and answers the bus at once first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return client->ask(QStringLiteral("probe")).toObject().value("seconds").toDouble() <
                   0.05;
        },
        limit))
        << "the window never settled on the opened conversation";
    // Sent from the event loop, once the first question is on its way: what the send itself
    // holds the window for counts too.
    bool sent = false;
    QTimer::singleShot(0, view, [&] {
        view->askAgent(QStringLiteral("Et la fin du fichier ?"));
        sent = chat->property("isStreaming").toBool();
    });
    QElapsedTimer turn;
    turn.start();
    do
        probe();
    while (chat->property("isStreaming").toBool() && turn.elapsed() < 4 * limit);
    ASSERT_TRUE(sent) << "the request never started a turn";
    EXPECT_FALSE(chat->property("isStreaming").toBool()) << "the turn never ended";
    // The turn's last save, written meanwhile.
    for (int i = 0; i < 5; ++i)
        probe();
    EXPECT_GE(probes, 10);
    std::cout << "slowest answer of the bus during the turn: " << slowest << " s\n";
    EXPECT_LT(slowest, 2.0) << "the window froze " << slowest << " s during the turn";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pm.conversationWritten(projectId, id).isFinished(); }, limit));
    const std::optional<Conversation> stored = pm.conversation(projectId, id);
    ASSERT_TRUE(stored);
    ASSERT_GE(stored->messages.size(), 2002);
    EXPECT_TRUE(std::any_of(stored->messages.cend() - 4, stored->messages.cend(),
                            [](const ChatMessage& m) {
                                return m.role == QStringLiteral("user") &&
                                       m.content == QStringLiteral("Et la fin du fichier ?");
                            }))
        << "the request was not saved";
    EXPECT_GT(QFileInfo(file).size(), 100'000'000);
}

// A conversation of 100 MB never opened since the start, chosen in the sidebar by the bus's
// press: its file is read and decoded off the window's thread, the transcript in its loading
// state meanwhile, and the window answers the bus throughout. The bound is a freeze's, as tests
// share a loaded machine; the figure is printed (the history benchmark prints it and its memory
// too). Its 100 MB are in a hundred turns: what the transcript makes of each turn it shows is
// not the reading's. About 20 s on a loaded machine: the file is written, then read by the
// start's history and again as it opens.
TEST_F(WindowOverTheBus, OpeningAHundredMegabyteConversationKeepsTheWindowAnswering) {
    openProject();
    const QString id = QStringLiteral("chat_1700000000000");
    const QString file = ProjectManager::rootDir() + "/" + projectId + "/chat/" + id + ".json";
    ASSERT_NO_FATAL_FAILURE(writeHundredMegabyteConversation(file, 100));
    ProjectManager& pm = ProjectManager::shared();
    // As a start finds it: listed, then read with the history for the lists and the search.
    pm.loadProjects();
    ASSERT_FALSE(pm.renommerConversation(*pm.listedConversation(projectId, id),
                                         QStringLiteral("Le grand journal")));
    QSignalSpy read(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    ASSERT_TRUE(pm.allMessagesLoaded() || read.wait(4 * limit)) << "the history was never read";
    ASSERT_FALSE(pm.listedConversation(projectId, id)->messagesLoaded);
    const QString spec =
        QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("push button"),
                                                   QStringLiteral("Le grand journal"), 0})
                              .toJson(QJsonDocument::Compact));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return client->ask(QStringLiteral("probe")).toObject().value("seconds").toDouble() <
                   0.05;
        },
        limit))
        << "the window never settled";

    ASSERT_TRUE(client->ask(QStringLiteral("pressnow ") + spec).toObject().value("found").toBool())
        << "the conversation is not on the bus";
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    double slowest = 0;
    bool waited = false;
    const auto shown = [&] {
        return view->property("selectedConversationId").toString() == id &&
               !view->property("conversationOpening").toBool() &&
               list->property("contentHeight").toReal() > list->height();
    };
    QElapsedTimer opening;
    opening.start();
    while (!shown() && opening.elapsed() < 4 * limit) {
        if (!waited && view->property("conversationOpening").toBool()) {
            waited = true;
            shoot(QStringLiteral("hundred-megabytes-opening"));
        }
        slowest = std::max(
            slowest, client->ask(QStringLiteral("probe")).toObject().value("seconds").toDouble());
    }
    ASSERT_TRUE(shown()) << "the conversation never showed";
    for (int i = 0; i < 5; ++i)
        slowest = std::max(
            slowest, client->ask(QStringLiteral("probe")).toObject().value("seconds").toDouble());
    std::cout << "opened in " << opening.elapsed() / 1000.0
              << " s; slowest answer of the bus meanwhile: " << slowest << " s\n";
    EXPECT_TRUE(waited) << "the transcript never showed it was loading";
    EXPECT_LT(slowest, 2.0) << "the window froze " << slowest << " s while the conversation opened";
    EXPECT_EQ(pm.listedConversation(projectId, id)->messages.size(), 200);
    shoot(QStringLiteral("hundred-megabytes-opened"));
}

// The first item that shows of a kind (its class's name holds `type`) and `fits`, once there is
// one.
QQuickItem* shownOfKind(QQuickWindow* window, const char* type,
                        const std::function<bool(QQuickItem*)>& fits) {
    QQuickItem* found = nullptr;
    const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
        for (QQuickItem* child : in->childItems()) {
            if (!found && child->isVisible() &&
                QString::fromUtf8(child->metaObject()->className()).contains(type) && fits(child))
                found = child;
            look(child);
        }
    };
    (void)QTest::qWaitFor(
        [&] {
            look(window->contentItem());
            return found != nullptr;
        },
        limit);
    return found;
}

// A control removed by the keys leaves the focus on a control that shows, near it, and the next
// key typed lands there: a file removed from the project, a conversation deleted from its menu,
// a question answered, a mission removed; and a tree row whose file went from the disk. A turn
// with the stand-in first, then each removal waits for the window and the bus: about 45 s.
TEST_F(WindowOverTheBus, AControlRemovedByTheKeysLeavesTheFocusOnOneThatShows) {
    openProject();
    converse({QStringLiteral("Bonjour")});
    const Shown start = shown();
    QList<QUrl> files;
    for (int i = 0; i < 3; ++i) {
        QFile file(QDir::home().filePath(QStringLiteral("piece-%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    const auto named = [&](const QString& name, const char* type) -> QQuickItem* {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (!child->isVisible()) continue;
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                if (!found && node && node->text(QAccessible::Name) == name &&
                    child->activeFocusOnTab() &&
                    (!type || QString::fromUtf8(child->metaObject()->className()).contains(type)))
                    found = child;
                look(child);
            }
        };
        look(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
        return found;
    };
    // Every item that shows, sheets and popups included.
    const auto showing = [&] {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (!child->isVisible()) continue;
                found.append(child);
                walk(child);
            }
        };
        walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
        return found;
    };
    // Presses Space on `control`, watched from before the key: the press may destroy it at once.
    const auto spaceOn = [&](QQuickItem* control) -> std::optional<QPointer<QQuickItem>> {
        if (!control) return std::nullopt;
        QPointer<QQuickItem> watched = control;
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        return watched;
    };
    const struct {
        const char* removal;
        // Puts the focus on the control and removes it by the keys; gives it, watched from
        // before the keys since the removal may destroy it at once, or nothing when it was
        // never found.
        std::function<std::optional<QPointer<QQuickItem>>()> remove;
    } removals[] = {
        {"a file removed from the project",
         [&]() -> std::optional<QPointer<QQuickItem>> {
             view->setProperty("settingsProjectId", projectId);
             QQuickItem* list = nullptr;
             (void)QTest::qWaitFor(
                 [&] { return (list = findItem(QStringLiteral("referenceFiles"))); }, limit);
             QObject* form = nullptr;
             for (QQuickItem* up = list; up && !form; up = up->parentItem())
                 form = up->property("form").value<QObject*>();
             EXPECT_TRUE(form &&
                         QMetaObject::invokeMethod(form, "importFiles", Q_ARG(QList<QUrl>, files)));
             QQuickItem* remove = nullptr;
             (void)QTest::qWaitFor(
                 [&] {
                     return (remove =
                                 named(QStringLiteral("Retirer piece-1.txt du projet"), nullptr));
                 },
                 limit);
             settle();
             return spaceOn(remove);
         }},
        {"a conversation deleted from its menu",
         [&]() -> std::optional<QPointer<QQuickItem>> {
             view->property("sidebar").value<QObject*>()->setProperty("onglet", "agent");
             settle();
             // The one conversation's row.
             QQuickItem* row =
                 shownOfKind(window, "ConversationRowView", [](QQuickItem*) { return true; });
             if (!row) return std::nullopt;
             row->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
             QQuickItem* entry = shownItem(QStringLiteral("deleteEntry"));
             settle();
             if (!entry) return std::nullopt;
             QPointer<QQuickItem> watched = row;
             entry->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(window, Qt::Key_Return);
             return watched;
         }},
        {"a question answered",
         [&]() -> std::optional<QPointer<QQuickItem>> {
             const auto answered = std::make_shared<std::optional<ToolResult>>();
             askQuestion(chatEngine, answered);
             QQuickItem* validate = shownItem(QStringLiteral("validateButton"));
             if (!validate) return std::nullopt;
             settle();
             // Once the guard of its first frame lets keys through, as the bus tells.
             (void)QTest::qWaitFor(
                 [&] {
                     return client->ask(QStringLiteral(R"(state ["push button","Valider"])"))
                         .toObject()
                         .value("enabled")
                         .toBool();
                 },
                 limit);
             QQuickItem* option = findItem(QStringLiteral("option1"));
             if (!option) return std::nullopt;
             QPointer<QQuickItem> watched = validate;
             option->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(window, Qt::Key_Space);
             QTest::keyClick(window, Qt::Key_Tab);
             QTest::keyClick(window, Qt::Key_Return);
             EXPECT_TRUE(QTest::qWaitFor([&] { return answered->has_value(); }, limit))
                 << "the question was never answered by the keys";
             return watched;
         }},
        {"a mission removed",
         [&]() -> std::optional<QPointer<QQuickItem>> {
             MissionQueue& queue = MissionQueue::shared();
             // Three finished missions, the newest first.
             for (const char* prompt : {"Mission une", "Mission deux", "Mission trois"}) {
                 EXPECT_FALSE(queue.enqueue(projectId, QString::fromUtf8(prompt),
                                            QDateTime::currentDateTime().addDays(1)));
                 EXPECT_FALSE(queue.update(queue.missions().first().id, [](Mission& mission) {
                     mission.status = Mission::Status::terminee;
                 }));
             }
             view->setProperty("showMissions", true);
             // The middle row's own button.
             QQuickItem* remove = nullptr;
             (void)QTest::qWaitFor(
                 [&] {
                     QList<QQuickItem*> buttons;
                     for (QQuickItem* item : showing())
                         if (item->objectName() == QStringLiteral("removeMission"))
                             buttons.append(item);
                     std::sort(buttons.begin(), buttons.end(), [](QQuickItem* a, QQuickItem* b) {
                         return a->mapToScene({}).y() < b->mapToScene({}).y();
                     });
                     remove = buttons.size() == 3 ? buttons.at(1) : nullptr;
                     return remove != nullptr;
                 },
                 limit);
             settle();
             return spaceOn(remove);
         }},
        // Last: the page is gone from the workspace.
        {"a tree row deleted on disk",
         [&]() -> std::optional<QPointer<QQuickItem>> {
             QQuickItem* row = nullptr;
             (void)QTest::qWaitFor(
                 [&] {
                     for (QQuickItem* item : showing())
                         if (item->objectName().endsWith(QStringLiteral("index.html")) &&
                             QString::fromUtf8(item->metaObject()->className())
                                 .contains("FileNodeRow"))
                             row = item;
                     return row != nullptr;
                 },
                 limit);
             settle();
             if (!row) return std::nullopt;
             QPointer<QQuickItem> watched = row;
             row->forceActiveFocus(Qt::TabFocusReason);
             EXPECT_TRUE(QFile::remove(folder + QStringLiteral("/index.html")));
             QMetaObject::invokeMethod(view->property("workspacePanel").value<QObject*>(),
                                       "reload");
             return watched;
         }},
    };
    for (const auto& each : removals) {
        const std::string removal = each.removal;
        backTo(start);
        settle();
        const std::optional<QPointer<QQuickItem>> found = each.remove();
        ASSERT_TRUE(found) << removal << ": the control was never found";
        const QPointer<QQuickItem> removed = *found;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !removed || !removed->isVisible(); }, limit))
            << removal << ": the control never went";
        settle();
        QQuickItem* focus = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                focus = window->activeFocusItem();
                return focus && focus != removed && focus->isVisible() && focus->isEnabled() &&
                       focus != window->contentItem() &&
                       (focus->activeFocusOnTab() || focus->property("cursorPosition").isValid() ||
                        focus->property("holdsFocus").toBool());
            },
            limit))
            << removal << ": the focus rests on "
            << (focus ? focus->metaObject()->className() : "nothing");
        if (!focus) continue;
        // The next key typed goes there: the window has the keys, and gives them to it.
        EXPECT_EQ(QGuiApplication::focusWindow(), window) << removal;
        EXPECT_EQ(QGuiApplication::focusObject(), focus)
            << removal << ": a typed key lands elsewhere";
        closePopups();
        view->setProperty("settingsProjectId", QString());
        view->setProperty("showMissions", false);
        settle();
    }
    backTo(start);
}

// Whether the whole of `item` lies inside `area` (the window's content when none), as drawn.
bool liesInside(const QQuickItem* item, const QQuickItem* area = nullptr) {
    if (!item || !item->window()) return false;
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF bounds = area ? area->mapRectToScene(QRectF(0, 0, area->width(), area->height()))
                               : QRectF(0, 0, item->window()->width(), item->window()->height());
    return bounds.adjusted(-1, -1, 1, 1).contains(place);
}

std::string describe(const QQuickItem* item) {
    if (!item) return "nothing";
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QAccessibleInterface* node =
        QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(item));
    return std::string(item->metaObject()->className()) + " \"" +
           (node ? node->text(QAccessible::Name) : QString()).toStdString() + "\" at " +
           std::to_string(int(place.x())) + "," + std::to_string(int(place.y())) + " " +
           std::to_string(int(place.width())) + "x" + std::to_string(int(place.height()));
}

// A menu or a picker shows: a popup that is not modal, a tool tip aside. Read from the window's
// overlay, where every popup shows, whoever made it.
QList<QObject*> menusShown(const QQuickWindow* window) {
    QList<QObject*> shown;
    QList<QQuickItem*> tops = window->contentItem()->childItems();
    if (QQuickItem* root = window->contentItem()->parentItem()) tops += root->childItems();
    for (QQuickItem* child : tops)
        if (child->inherits("QQuickOverlay"))
            for (QQuickItem* item : child->childItems())
                if (QObject* popup = item->parent();
                    item->isVisible() && popup && popup->inherits("QQuickPopup") &&
                    !popup->inherits("QQuickToolTip") && !popup->property("modal").toBool())
                    shown.append(popup);
    return shown;
}

// A menu open as a sheet arrives closes, as a press outside it would: while the sheet shows, a
// press as the bus makes it on any of its entries does nothing; once the sheet is answered, no
// menu is open and the focus is on a control in sight, where a typed key lands. A menu left
// open without the focus closes on Escape. Each menu is opened by the keys; each sheet waits for
// the window and the bus: about 30 s.
TEST_F(WindowOverTheBus, AMenuOpenWhenASheetArrivesCloses) {
    openProject();
    converse({QStringLiteral("Bonjour")});
    const Shown start = shown();
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    const auto focusAndKey = [&](QQuickItem* item, Qt::Key key,
                                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_TRUE(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, key, modifiers);
    };
    const auto classed = [&](const char* type, const std::function<bool(QQuickItem*)>& fits) {
        return shownOfKind(window, type, fits);
    };
    // The menus open: the popups, and the folder menu the sidebar draws itself.
    QObject* sidebar = view->property("sidebar").value<QObject*>();
    const auto menusOpen = [&] {
        QList<QObject*> open = menusShown(window);
        if (!sidebar->property("menuProjetId").toString().isEmpty())
            open.append(findItem(QStringLiteral("folderMenuLayer")));
        return open;
    };
    const struct {
        const char* menu;
        std::function<void()> open;
    } menus[] = {
        {"a conversation's menu",
         [&] {
             view->property("sidebar").value<QObject*>()->setProperty("onglet", "agent");
             settle();
             focusAndKey(classed("ConversationRowView", [](QQuickItem*) { return true; }),
                         Qt::Key_F10, Qt::ShiftModifier);
         }},
        {"the mode menu",
         [&] { focusAndKey(findItem(QStringLiteral("modeButton")), Qt::Key_Space); }},
        {"a workspace tree row's menu",
         [&] {
             focusAndKey(classed("FileNodeRow",
                                 [](QQuickItem* item) {
                                     return item->objectName().endsWith(
                                         QStringLiteral("README.md"));
                                 }),
                         Qt::Key_Menu);
         }},
        {"a menu of the menu bar",
         [&] {
             focusAndKey(findItem(QStringLiteral("composerField")), Qt::Key_F10);
             QTest::keyClick(window, Qt::Key_Right);
             QTest::keyClick(window, Qt::Key_Down);
         }},
        {"the model picker",
         [&] { focusAndKey(findItem(QStringLiteral("modelButton")), Qt::Key_Space); }},
        {"a project's folder menu",
         [&] {
             sidebar->setProperty("onglet", "agent");
             settle();
             focusAndKey(findItem(QStringLiteral("projectHeader")), Qt::Key_Menu);
             // Made as it first shows, then faded in.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return findItem(QStringLiteral("folderMenuLayer"))->opacity() == 1; },
                 limit));
         }},
    };
    // What an entry pressed would change: the window's state, the project's files, the
    // composer's mode, the desktop asked to open something, the application asked to quit.
    const auto files = [&] {
        QStringList all;
        for (const QString& under :
             {folder, ProjectManager::rootDir() + QStringLiteral("/") + projectId}) {
            QDirIterator walk(under, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                const QString path = walk.next();
                if (!path.contains(QStringLiteral("/.git/")))
                    all.append(path + QStringLiteral(" ") +
                               QString::number(walk.fileInfo().size()));
            }
        }
        all.sort();
        return all;
    };
    for (const auto& each : menus) {
        const std::string menu = each.menu;
        backTo(start);
        settle();
        each.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menusOpen().isEmpty(); }, limit))
            << menu << " never opened";
        settle();
        // Its entries, as the bus offers them.
        QList<QPointer<QQuickItem>> entries;
        for (QObject* popup : menusOpen()) {
            auto* item = qobject_cast<QQuickItem*>(popup);
            if (!item) {
                item = qobject_cast<QQuickItem*>(popup->property("contentItem").value<QObject*>());
                while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
                    item = item->parentItem();
            }
            const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
                for (QQuickItem* child : in->childItems()) {
                    if (!child->isVisible()) continue;
                    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                    if (node && node->actionInterface() &&
                        node->actionInterface()->actionNames().contains(
                            QAccessibleActionInterface::pressAction()) &&
                        !node->text(QAccessible::Name).isEmpty() && !node->state().disabled)
                        entries.append(child);
                    collect(child);
                }
            };
            if (item) collect(item);
        }
        EXPECT_FALSE(entries.isEmpty()) << menu << ": no entry to press";
        shoot(QStringLiteral("menu-before-sheet-") + QString::number(&each - menus));

        granted->reset();
        askConsent(chatEngine, granted);
        QObject* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = window->findChild<QObject*>(QStringLiteral("permissionSheet"));
                return sheet && sheet->property("opened").toBool();
            },
            limit))
            << menu << ": the permission sheet never showed";
        settle();
        shoot(QStringLiteral("menu-under-sheet-") + QString::number(&each - menus));
        for (QObject* popup : menusOpen())
            ADD_FAILURE() << menu << ": \"" << popup->property("title").toString().toStdString()
                          << "\" (" << popup->objectName().toStdString()
                          << ") stays open over the sheet";
        // A press on each entry, as the bus makes it, does nothing.
        const Shown before = shown();
        const QStringList filesBefore = files();
        const QString mode = view->composer()->property("mode").toString() +
                             view->composer()->property("modelTitle").toString();
        const QString openedBefore = openedByTheDesktop();
        const int quitsBefore = quits->asked;
        for (const QPointer<QQuickItem>& entry : entries) {
            if (!entry) continue;
            const QString name =
                QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name);
            QAccessible::queryAccessibleInterface(entry)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            const bool untouched = shown().root == before.root &&
                                   shown().sidebar == before.sidebar && files() == filesBefore &&
                                   view->composer()->property("mode").toString() +
                                           view->composer()->property("modelTitle").toString() ==
                                       mode &&
                                   openedByTheDesktop() == openedBefore &&
                                   quits->asked == quitsBefore && !granted->has_value() &&
                                   sheet->property("visible").toBool();
            EXPECT_TRUE(untouched)
                << menu << ": a press on \"" << name.toStdString() << "\" under the sheet acted";
            if (!untouched) break;
        }
        // The sheet answered by the bus, as a person answers it.
        EXPECT_TRUE(
            client->ask(R"(press ["push button","Refuser",0])").toObject().value("acted").toBool())
            << menu;
        EXPECT_TRUE(QTest::qWaitFor([&] { return granted->has_value(); }, limit)) << menu;
        settle();
        EXPECT_TRUE(menusOpen().isEmpty()) << menu << ": a menu is open after the sheet";
        QQuickItem* focus = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                focus = window->activeFocusItem();
                return focus && focus != window->contentItem() && focus->isVisible() &&
                       liesInside(focus);
            },
            limit))
            << menu << ": after the sheet the focus is on " << describe(focus);
        EXPECT_EQ(QGuiApplication::focusObject(), focus) << menu << ": a typed key lands elsewhere";
        EXPECT_FALSE(client->ask(QStringLiteral("focus")).toObject().value("role").isNull())
            << menu << ": the bus reads no focus after the sheet";

        // Open again, the focus put back outside it as a closing sheet once did: Escape closes it.
        backTo(start);
        settle();
        each.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menusOpen().isEmpty(); }, limit)) << menu;
        settle();
        findItem(QStringLiteral("composerField"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Escape);
        keysArrived();
        EXPECT_TRUE(QTest::qWaitFor([&] { return menusOpen().isEmpty(); }, limit))
            << menu << ": Escape leaves it open while the focus is outside it";
        closePopups();
        settle();
    }
    backTo(start);
}

// The window's shortcuts work from every focus, a text that is only read included: Ctrl+B,
// Ctrl+N, Ctrl+, and Ctrl+Q from the composer, an answer's text after a click and a code block
// after a click; over a sheet, from its text field, the sheet holds the first three and Ctrl+Q
// quits. Selecting keys and Ctrl+C stay the text's, Ctrl+A the field's.
TEST_F(WindowOverTheBus, TheShortcutsWorkFromEveryFocus) {
    openProject();
    const Conversation talk = thirtyTurns(projectId, QStringLiteral("print('bonjour')"));
    view->selectConversation(projectId, talk.id);
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->property("contentHeight").toReal() > 10 * list->height(); }, limit));
    settle();
    const Shown start = shown();
    // A read-only text in sight in the transcript, inside an item of that kind when named.
    const auto textInSight = [&](const char* inside) -> QQuickItem* {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*, bool)> look = [&](QQuickItem* in, bool within) {
            for (QQuickItem* child : in->childItems()) {
                if (found || !child->isVisible()) continue;
                const bool here =
                    within || QString::fromUtf8(child->metaObject()->className()).contains(inside);
                if (here && child->inherits("QQuickTextEdit") &&
                    child->property("readOnly").toBool() && liesInside(child, list) &&
                    child->height() > 8)
                    found = child;
                look(child, here);
            }
        };
        (void)QTest::qWaitFor(
            [&] {
                look(list, inside == nullptr);
                return found != nullptr;
            },
            limit);
        return found;
    };
    const auto clickOn = [&](QQuickItem* item) {
        ASSERT_TRUE(item);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(8, item->height() / 2)).toPoint());
        // On the text, or the code block that holds its pieces.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* focus = window->activeFocusItem();
                return focus && (focus == item || focus->isAncestorOf(item));
            },
            limit))
            << "a click leaves the focus on " << describe(window->activeFocusItem());
    };
    // What is selected in a text, or in a code block of several pieces.
    const auto selection = [](QObject* text) {
        if (const QVariant own = text->property("selectedText"); own.isValid())
            return own.toString();
        QVariant told;
        QMetaObject::invokeMethod(text, "selectedText", Q_RETURN_ARG(QVariant, told));
        return told.toString();
    };
    // Ctrl+A and Ctrl+C stay the text's: it selects, and its selection is copied.
    const auto selectAndCopy = [&](const char* text) {
        QQuickItem* focus = window->activeFocusItem();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !selection(focus).isEmpty(); }, limit))
            << "Ctrl+A selects nothing in " << text;
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !QGuiApplication::clipboard()->text().isEmpty() &&
                       QGuiApplication::clipboard()->text() == selection(focus);
            },
            limit))
            << "Ctrl+C does not copy the selection of " << text;
    };
    const struct {
        const char* place;
        bool overASheet;
        std::function<void()> focus;
        // The place's own keys: they stay there.
        std::function<void()> ownKeys;
    } places[] = {
        {"the composer", false,
         [&] { findItem(QStringLiteral("composerField"))->forceActiveFocus(Qt::TabFocusReason); },
         [] {}},
        {"an answer's text after a click", false,
         [&] {
             QMetaObject::invokeMethod(view->property("chat").value<QObject*>(), "scrollToEnd");
             settle();
             clickOn(textInSight("InlineText"));
         },
         [&] { selectAndCopy("the answer's text"); }},
        {"a code block after a click", false, [&] { clickOn(textInSight("CodeBlockView")); },
         [&] { selectAndCopy("the code block"); }},
        {"a sheet's text field", true,
         [&] {
             view->setProperty("settingsProjectId", projectId);
             QQuickItem* field = shownItem(QStringLiteral("settingsNameField"));
             ASSERT_TRUE(field);
             settle();
             field->forceActiveFocus(Qt::TabFocusReason);
         },
         [&] {
             QQuickItem* field = window->activeFocusItem();
             QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     return !field->property("text").toString().isEmpty() &&
                            field->property("selectedText") == field->property("text");
                 },
                 limit))
                 << "Ctrl+A does not select the field's text";
         }},
    };
    const struct {
        const char* name;
        Qt::Key key;
        std::function<bool()> acted;
    } shortcuts[] = {
        {"Ctrl+B", Qt::Key_B,
         [&] { return view->property("sidebarVisible") != start.root.value("sidebarVisible"); }},
        {"Ctrl+N", Qt::Key_N, [&] { return view->property("showNewProjectSheet").toBool(); }},
        {"Ctrl+,", Qt::Key_Comma,
         [&] { return !view->property("settingsProjectId").toString().isEmpty(); }},
    };
    for (const auto& place : places) {
        for (const auto& shortcut : shortcuts) {
            backTo(start);
            settle();
            place.focus();
            if (HasFatalFailure()) return;
            QQuickItem* focus = window->activeFocusItem();
            const bool before = shortcut.acted();
            QTest::keyClick(window, shortcut.key, Qt::ControlModifier);
            keysArrived();
            if (place.overASheet) {
                settle();
                EXPECT_EQ(shortcut.acted(), before)
                    << shortcut.name << " from " << place.place << " acts behind the sheet";
                EXPECT_EQ(window->activeFocusItem(), focus)
                    << shortcut.name << " takes the focus from " << place.place;
            } else {
                EXPECT_TRUE(QTest::qWaitFor(shortcut.acted, limit))
                    << shortcut.name << " does nothing from " << place.place;
            }
        }
        backTo(start);
        settle();
        place.focus();
        EXPECT_TRUE(quitsWhen([&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }))
            << "Ctrl+Q does not quit from " << place.place;
        place.focus();
        place.ownKeys();
        shoot(QStringLiteral("shortcuts-") + QString::number(&place - places));
    }
    backTo(start);
}

// The focus lands in sight, inside the window, where a typed key goes, in a conversation of
// thirty turns whose last answer is 20,000 characters long: after a question answered by the
// keys, after the transcript is scrolled by keys from a click in an answer (then Tab goes on
// from there), on the transcript entered by Shift+Tab while an answer streams, after the last
// answer is retried by Return; and a file removed from the project leaves it on the next row.
// Each step waits for the window and the stand-in: about 40 s.
TEST_F(WindowOverTheBus, TheFocusLandsInSight) {
    openProject();
    const Conversation talk = thirtyTurns(projectId);
    view->selectConversation(projectId, talk.id);
    conversationId = talk.id;
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->property("contentHeight").toReal() > 10 * list->height(); }, limit));
    settle();
    const Shown start = shown();
    // The focus rests on a control in sight, inside `area` (the window when none), and a key
    // typed lands there.
    const auto expectFocusInSight = [&](const std::string& step, const QQuickItem* area) {
        QQuickItem* focus = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                focus = window->activeFocusItem();
                return focus && focus != window->contentItem() && focus->isVisible() &&
                       focus->isEnabled() && liesInside(focus) &&
                       (!area || liesInside(focus, area));
            },
            limit))
            << step << ": the focus rests on " << describe(focus);
        EXPECT_EQ(QGuiApplication::focusObject(), focus) << step << ": a typed key lands elsewhere";
        EXPECT_FALSE(client->ask(QStringLiteral("focus")).toObject().value("role").isNull())
            << step << ": the bus reads no focus";
        return focus;
    };

    // A question answered by the keys.
    {
        const auto answered = std::make_shared<std::optional<ToolResult>>();
        askQuestion(chatEngine, answered);
        QQuickItem* validate = shownItem(QStringLiteral("validateButton"));
        ASSERT_TRUE(validate);
        settle();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return client->ask(QStringLiteral(R"(state ["push button","Valider"])"))
                    .toObject()
                    .value("enabled")
                    .toBool();
            },
            limit));
        QQuickItem* option = findItem(QStringLiteral("option1"));
        ASSERT_TRUE(option);
        option->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered->has_value(); }, limit));
        settle();
        expectFocusInSight("a question answered by the keys", nullptr);
        shoot(QStringLiteral("focus-after-question"));
    }

    // The transcript scrolled by keys from a click in an answer: the focus stays in sight, in
    // the transcript, and Tab goes on from there.
    {
        backTo(start);
        settle();
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
        ASSERT_TRUE(window->activeFocusItem() && list->isAncestorOf(window->activeFocusItem()))
            << "a click in an answer leaves the focus on " << describe(window->activeFocusItem());
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
            {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
        };
        QString steps = QStringLiteral("a click in an answer");
        for (const auto& key : keys) {
            QTest::keyClick(window, key.key, key.modifiers);
            keysArrived();
            steps += QStringLiteral(", ") + QString::fromUtf8(key.name);
            QQuickItem* focus = expectFocusInSight(steps.toStdString(), list);
            EXPECT_TRUE(focus && (focus == list || list->isAncestorOf(focus)))
                << steps.toStdString() << ": the focus left the transcript for " << describe(focus);
        }
        shoot(QStringLiteral("focus-after-scrolling-keys"));
        // The next key goes on from there: PageDown still scrolls, Tab stops in sight.
        const qreal at = list->property("contentY").toReal();
        QTest::keyClick(window, Qt::Key_PageDown);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return list->property("contentY").toReal() > at + 1; }, limit))
            << steps.toStdString() << ": PageDown no longer scrolls the transcript";
        QTest::keyClick(window, Qt::Key_Tab);
        keysArrived();
        expectFocusInSight(steps.toStdString() + ", PageDown, Tab", nullptr);
    }

    // The transcript entered by Shift+Tab from the composer while an answer streams.
    {
        backTo(start);
        settle();
        QList<QByteArray> lines;
        for (int i = 0; i < 40; ++i)
            lines.append(ModelStandin::tokenLine(
                QStringLiteral("Une ligne de plus de la reponse qui arrive.\n\n")));
        lines.append(ModelStandin::doneLine(QStringLiteral("stop"), 120, 300));
        server->route("POST", QStringLiteral("/api/chat"), [lines](const StandinRequest& request) {
            if (!request.json().value("stream").toBool(true))
                return ModelStandin::onceReply(QStringLiteral("Mon site"));
            return ModelStandin::stream(lines, 150);
        });
        QObject* chat = view->property("chat").value<QObject*>();
        view->askAgent(QStringLiteral("Encore une page"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->property("isStreaming").toBool(); }, limit));
        findItem(QStringLiteral("composerField"))->forceActiveFocus(Qt::TabFocusReason);
        bool entered = false;
        for (int i = 0; i < 12 && !entered && chat->property("isStreaming").toBool(); ++i) {
            QTest::keyClick(window, Qt::Key_Backtab);
            keysArrived();
            QQuickItem* focus = window->activeFocusItem();
            entered = focus && (focus == list || list->isAncestorOf(focus));
            if (entered) {
                shoot(QStringLiteral("focus-streaming-tab"));
                EXPECT_TRUE(liesInside(focus, list))
                    << "Shift+Tab stops out of sight in the streaming transcript, on "
                    << describe(focus);
            }
        }
        EXPECT_TRUE(entered || !chat->property("isStreaming").toBool())
            << "Shift+Tab never reaches the streaming transcript";
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !chat->property("isStreaming").toBool(); }, limit));
    }

    // The last answer retried by Return on its button.
    {
        backTo(start);
        settle();
        // The last answer's retry button, brought into sight.
        QQuickItem* retry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                    for (QQuickItem* child : in->childItems()) {
                        if (child->objectName() == QStringLiteral("retryButton") &&
                            child->isVisible() && child->isEnabled())
                            retry = child;
                        look(child);
                    }
                };
                look(list);
                if (retry && !liesInside(retry, list))
                    list->setProperty("contentY", list->property("contentY").toReal() +
                                                      retry->mapToItem(list, QPointF()).y() -
                                                      list->height() / 2);
                return retry && liesInside(retry, list);
            },
            limit))
            << "no retry button in sight on the last answer";
        QObject* chat = view->property("chat").value<QObject*>();
        retry->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->property("isStreaming").toBool(); }, limit));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !chat->property("isStreaming").toBool(); }, limit));
        settle();
        expectFocusInSight("the last answer retried by Return", nullptr);
        shoot(QStringLiteral("focus-after-retry"));
    }

    // A file removed from the project by the keys: the focus goes to the row that takes its
    // place, the next one.
    {
        backTo(start);
        settle();
        QList<QUrl> files;
        for (int i = 0; i < 5; ++i) {
            QFile file(QDir::home().filePath(QStringLiteral("piece-%1.txt").arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            files.append(QUrl::fromLocalFile(file.fileName()));
        }
        view->setProperty("settingsProjectId", projectId);
        QQuickItem* rows = shownItem(QStringLiteral("referenceFiles"));
        ASSERT_TRUE(rows);
        QObject* form = nullptr;
        for (QQuickItem* up = rows; up && !form; up = up->parentItem())
            form = up->property("form").value<QObject*>();
        ASSERT_TRUE(form &&
                    QMetaObject::invokeMethod(form, "importFiles", Q_ARG(QList<QUrl>, files)));
        const auto removeButton = [&](const QString& file) -> QQuickItem* {
            QQuickItem* found = nullptr;
            const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                for (QQuickItem* child : in->childItems()) {
                    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                    if (child->isVisible() && node &&
                        node->text(QAccessible::Name) ==
                            QStringLiteral("Retirer %1 du projet").arg(file))
                        found = child;
                    look(child);
                }
            };
            look(rows);
            return found;
        };
        QQuickItem* remove = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (remove = removeButton(QStringLiteral("piece-1.txt"))); }, limit));
        settle();
        QPointer<QQuickItem> removed = remove;
        remove->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !removeButton(QStringLiteral("piece-1.txt")); }, limit));
        settle();
        QQuickItem* focus = expectFocusInSight("a file removed from the project", rows);
        EXPECT_EQ(focus, removeButton(QStringLiteral("piece-2.txt")))
            << "the focus goes to " << describe(focus) << ", not to the next row's button";
        shoot(QStringLiteral("focus-after-file-removed"));
        view->setProperty("settingsProjectId", QString());
        settle();
    }
    backTo(start);
}

// Tab and Shift+Tab go round the window by the same stops, in opposite orders, as the bus reads
// the focus: at rest on a new conversation, from the transcript itself while the one answer of
// a conversation fills it, and after a conversation is opened by Return on its sidebar row. Each
// stop is read over the bus, which waits a moment for the focus to be announced: the rounds of
// the three states take about a minute on two cores.
TEST_F(WindowOverTheBus, TabAndShiftTabGoRoundByTheSameStops) {
    openProject();
    ProjectManager& pm = ProjectManager::shared();
    Conversation talk = pm.createNewConversation(projectId);
    talk.titre = QStringLiteral("Une longue reponse");
    ChatMessage request;
    request.role = QStringLiteral("user");
    request.content = QStringLiteral("Explique tout");
    ChatMessage answer;
    answer.role = QStringLiteral("assistant");
    answer.content = QStringLiteral("Une phrase de la longue reponse, qui en compte beaucoup. ")
                         .repeated(140)
                         .left(7670);
    talk.messages = {request, answer};
    ASSERT_FALSE(pm.saveConversation(talk).has_value());
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("transcriptList"));
    QQuickItem* field = findItem(QStringLiteral("composerField"));
    ASSERT_TRUE(list && field);

    // The stop the focus rests on, as the bus reads it, and the control it is.
    struct Stop {
        QString read;
        const QQuickItem* item;
    };
    const auto stopNow = [&] {
        keysArrived();
        const QJsonObject focus = client->ask(QStringLiteral("focus")).toObject();
        return Stop{focus.value("role").toString() + " \"" + focus.value("name").toString() + "\"",
                    window->activeFocusItem()};
    };
    // Presses `key` from `start` until the focus comes back to a control it rested on: the
    // stops in order, ending with the one it came back to.
    const auto round = [&](Qt::Key key, const QQuickItem* start) {
        QList<Stop> stops;
        for (int press = 0; press < 120; ++press) {
            QTest::keyClick(window, key);
            const Stop stop = stopNow();
            stops.append(stop);
            if (stop.item == start ||
                std::any_of(stops.begin(), stops.end() - 1,
                            [&](const Stop& s) { return s.item == stop.item; }))
                break;
        }
        return stops;
    };
    const auto said = [](const QList<Stop>& stops) {
        QStringList read;
        for (const Stop& stop : stops)
            read.append(stop.read);
        return read.join(QStringLiteral(", ")).toStdString();
    };
    // From the focus `enter` leaves, round forward, then from there again round back.
    const auto expectSameStops = [&](const char* state, const std::function<void()>& enter) {
        enter();
        settle();
        QQuickItem* start = window->activeFocusItem();
        ASSERT_TRUE(start) << state << ": nothing has the focus";
        const QList<Stop> forward = round(Qt::Key_Tab, start);
        shoot(QStringLiteral("tab-round-") + QString::fromLatin1(state).replace(u' ', u'-'));
        enter();
        settle();
        ASSERT_EQ(window->activeFocusItem(), start) << state;
        const QList<Stop> back = round(Qt::Key_Backtab, start);
        EXPECT_EQ(forward.last().item, start)
            << state << ": Tab never comes back to where it started: " << said(forward);
        EXPECT_EQ(back.last().item, start)
            << state << ": Shift+Tab never comes back to where it started: " << said(back);
        for (const Stop& stop : back)
            EXPECT_TRUE(std::any_of(forward.begin(), forward.end(),
                                    [&](const Stop& s) { return s.item == stop.item; }))
                << state << ": Shift+Tab stops on the " << stop.read.toStdString()
                << ", which Tab never reaches: " << said(forward);
        for (const Stop& stop : forward)
            EXPECT_TRUE(std::any_of(back.begin(), back.end(),
                                    [&](const Stop& s) { return s.item == stop.item; }))
                << state << ": Tab stops on the " << stop.read.toStdString()
                << ", which Shift+Tab never reaches: " << said(back);
        // The same round, the other way: each stop's neighbours swap.
        if (forward.last().item != start || back.last().item != start) return;
        QList<const QQuickItem*> ahead, behind;
        for (const Stop& stop : forward)
            ahead.prepend(stop.item);
        for (const Stop& stop : back)
            behind.append(stop.item);
        ahead.removeFirst();
        ahead.append(start);
        EXPECT_EQ(behind, ahead) << state << ": Tab goes " << said(forward) << "; Shift+Tab goes "
                                 << said(back);
    };

    expectSameStops("a new conversation", [&] {
        view->startConversation(projectId);
        field->forceActiveFocus(Qt::TabFocusReason);
    });
    expectSameStops("the transcript filled by one answer", [&] {
        view->selectConversation(projectId, talk.id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return list->property("contentHeight").toReal() > 2 * list->height(); }, limit));
        QMetaObject::invokeMethod(view->property("chat").value<QObject*>(), "scrollToEnd");
        settle();
        FocusKeeper::holdItself(list, Qt::TabFocusReason);
    });
    expectSameStops("a conversation opened by Return on its row", [&] {
        view->startConversation(projectId);
        QQuickItem* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = nullptr;
                const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                    for (QQuickItem* child : in->childItems()) {
                        if (child->isVisible() &&
                            child->property("conversationId").toString() == talk.id &&
                            QByteArray(child->metaObject()->className())
                                .startsWith("ConversationRowView"))
                            row = child;
                        else if (!row)
                            look(child);
                    }
                };
                look(window->contentItem());
                return row != nullptr;
            },
            limit));
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->property("selectedConversationId").toString() == talk.id &&
                       list->property("contentHeight").toReal() > 2 * list->height();
            },
            limit));
    });
}

// A screen reader that puts the focus on a sheet's approving button as the sheet shows, then
// presses Space: while the guard holds, the button reads disabled on the bus, and the press
// does nothing; the first press once it reads enabled acts. A press never does nothing while
// the button reads enabled.
TEST_F(WindowOverTheBus, AButtonTheGuardHoldsReadsDisabled) {
    openProject();
    chatEngine->setAutoApprove(false);
    const auto granted = std::make_shared<std::optional<bool>>();
    const QString approve = QString::fromUtf8(
        QJsonDocument(QJsonArray{QStringLiteral("push button"), QStringLiteral("Autoriser")})
            .toJson(QJsonDocument::Compact));
    // The delay after the sheet's first frame is the case itself.
    for (const int delay : {100, 300, 500, 1000}) {
        granted->reset();
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        askConsent(chatEngine, granted);
        QObject* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = window->findChild<QObject*>(QStringLiteral("permissionSheet"));
                return sheet && sheet->property("visible").toBool();
            },
            limit));
        frames.clear();
        ASSERT_TRUE(frames.wait(limit));
        QTest::qWait(delay);
        QQuickItem* button = nullptr;
        const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                if (child->isVisible() && node &&
                    node->text(QAccessible::Name) == QStringLiteral("Autoriser") &&
                    child->property("approves").toBool())
                    button = child;
                look(child);
            }
        };
        look(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                 : window->contentItem());
        ASSERT_TRUE(button) << delay;
        button->forceActiveFocus(Qt::TabFocusReason);
        const bool enabled =
            client->ask(QStringLiteral("state ") + approve).toObject().value("enabled").toBool();
        QTest::keyClick(window, Qt::Key_Space);
        const bool acted = QTest::qWaitFor([&] { return granted->has_value(); }, 2000);
        EXPECT_TRUE(!enabled || acted)
            << "+" << delay << " ms: Space on \"Autoriser\" read enabled did nothing";
        if (!acted) {
            // Held, and said so: the first press once it reads enabled acts.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return client->ask(QStringLiteral("state ") + approve)
                        .toObject()
                        .value("enabled")
                        .toBool();
                },
                limit))
                << "+" << delay << " ms: \"Autoriser\" never reads enabled";
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor([&] { return granted->has_value(); }, limit))
                << "+" << delay << " ms: the first Space after the guard did nothing";
        }
        if (!granted->has_value())
            view->dialogs()->permission()->refuse(
                view->dialogs()->permission()->property("requestId").toString());
        settle();
    }
}

// Every menu and popup reads on the bus under a name saying what it is, each opened as the
// keyboard opens it; none shows beside it unnamed. Each waits for the bus to read the menu and
// for the keys that close it to arrive: about 20 s.
TEST_F(WindowOverTheBus, EachMenuAndPopupReadsUnderAName) {
    openProject();
    converse({QStringLiteral("Bonjour")});
    const Shown start = shown();
    const auto nameOf = [](QQuickItem* item) {
        QAccessibleInterface* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return node ? node->text(QAccessible::Name) : QString();
    };
    const auto underName = [&](const char* type, const std::function<bool(QQuickItem*)>& fits) {
        return shownOfKind(window, type, fits);
    };
    const auto focusAndKey = [&](QQuickItem* item, Qt::Key key,
                                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (!item) return;
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, key, modifiers);
    };
    const struct {
        const char* popup;
        // Opens it by the keys; gives the name it must read under.
        std::function<QString()> open;
    } popups[] = {
        {"a drop-down's menu",
         [&] {
             view->setProperty("settingsProjectId", projectId);
             QQuickItem* face = nullptr;
             (void)QTest::qWaitFor(
                 [&] { return (face = findItem(QStringLiteral("settingsModel"))); }, limit);
             settle();
             focusAndKey(face, Qt::Key_Return);
             return nameOf(face);
         }},
        {"the mode menu",
         [&] {
             focusAndKey(findItem(QStringLiteral("modeButton")), Qt::Key_Space);
             return QStringLiteral("Mode");
         }},
        {"the model picker",
         [&] {
             focusAndKey(findItem(QStringLiteral("modelButton")), Qt::Key_Space);
             return QStringLiteral("Modele");
         }},
        {"the autonomy picker",
         [&] {
             focusAndKey(findItem(QStringLiteral("autonomyButton")), Qt::Key_Space);
             return QStringLiteral("Autonomie");
         }},
        {"a conversation's menu",
         [&] {
             view->property("sidebar").value<QObject*>()->setProperty("onglet", "agent");
             settle();
             QQuickItem* row = underName("ConversationRowView", [](QQuickItem*) { return true; });
             focusAndKey(row, Qt::Key_F10, Qt::ShiftModifier);
             return QStringLiteral("Actions de ") + nameOf(row);
         }},
        {"a workspace tree row's menu",
         [&] {
             QQuickItem* row = underName("FileNodeRow", [](QQuickItem* item) {
                 return item->objectName().endsWith(QStringLiteral("README.md"));
             });
             focusAndKey(row, Qt::Key_Menu);
             return QStringLiteral("Actions de README.md");
         }},
        {"the menu bar",
         [&] {
             focusAndKey(findItem(QStringLiteral("composerField")), Qt::Key_F10);
             return QStringLiteral("Barre de menus");
         }},
        {"a menu of the menu bar",
         [&] {
             focusAndKey(findItem(QStringLiteral("composerField")), Qt::Key_F10);
             QTest::keyClick(window, Qt::Key_Down);
             return QStringLiteral("Korvu");
         }},
        {"the missions sheet's project menu",
         [&] {
             view->setProperty("showMissions", true);
             QQuickItem* button = shownItem(QStringLiteral("projectMenuButton"));
             settle();
             focusAndKey(button, Qt::Key_Space);
             return QStringLiteral("Projet");
         }},
        {"the missions sheet's recurrence menu",
         [&] {
             view->setProperty("showMissions", true);
             QQuickItem* schedule = shownItem(QStringLiteral("scheduleSwitch"));
             settle();
             // Shown once the mission is to wait for its moment.
             focusAndKey(schedule, Qt::Key_Space);
             QQuickItem* button = shownItem(QStringLiteral("recurrenceButton"));
             focusAndKey(button, Qt::Key_Space);
             return QStringLiteral("Recurrence");
         }},
    };
    const QStringList menuRoles = {QStringLiteral("menu"), QStringLiteral("popup menu"),
                                   QStringLiteral("dialog"), QStringLiteral("menu bar")};
    for (const auto& each : popups) {
        const QString wanted = each.open();
        EXPECT_FALSE(wanted.isEmpty()) << each.popup << ": nothing to open";
        QJsonArray nodes;
        const bool named = QTest::qWaitFor(
            [&] {
                nodes = client->ask(QStringLiteral("roles")).toArray();
                for (const QJsonValue node : nodes)
                    if (menuRoles.contains(node.toArray().at(0).toString()) &&
                        node.toArray().at(1).toString() == wanted)
                        return true;
                return false;
            },
            limit);
        EXPECT_TRUE(named) << each.popup << " does not read as \"" << wanted.toStdString() << "\"";
        for (const QJsonValue node : nodes)
            if (menuRoles.contains(node.toArray().at(0).toString()) &&
                node.toArray().at(1).toString().isEmpty())
                ADD_FAILURE() << each.popup << ": a "
                              << node.toArray().at(0).toString().toStdString() << " reads unnamed";
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Escape);
        // Not left to close the next row's sheet.
        keysArrived();
        closePopups();
        view->setProperty("settingsProjectId", QString());
        settle();
        backTo(start);
    }
}

// The General page's two switches show the same words; each of their segments reads under its
// row's title, so none is mistaken for the other.
TEST_F(WindowOverTheBus, TheSwitchesOfTheSettingsReadApart) {
    view->setProperty("porteVisible", false);
    view->setProperty("showAppSettings", true);
    view->settings()->setTab(SettingsWindow::ongletGeneral);
    settle();
    QStringList segments;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            segments.clear();
            for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
                if (node.toArray().at(0).toString() == QStringLiteral("radio button"))
                    segments.append(node.toArray().at(1).toString());
            return segments.contains(QStringLiteral("Bac a sable des commandes : Actif"));
        },
        limit))
        << "the segments read " << segments.join(", ").toStdString();
    EXPECT_TRUE(segments.contains(QStringLiteral("Replier les longs extraits de code : Actif")))
        << "the segments read " << segments.join(", ").toStdString();
    EXPECT_EQ(QSet<QString>(segments.begin(), segments.end()).size(), segments.size())
        << "two segments read alike: " << segments.join(", ").toStdString();
    view->setProperty("showAppSettings", false);
}

// A failure says why in a line a screen reader hears as an alert, wherever it shows: in a
// sheet, in a picker, in the missions' form. Each row brings its failure about for real and
// waits for the bus to read it: about 15 s.
TEST_F(WindowOverTheBus, AFailureLineReadsAsAnAlert) {
    openProject();
    const Shown start = shown();
    QObject* panel = view->property("workspacePanel").value<QObject*>();
    MissionQueue& queue = MissionQueue::shared();
    const auto pressOnTheBus = [&](const QString& name) {
        client->ask(
            QStringLiteral("press ") +
            QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("push button"), name, 0})
                                  .toJson(QJsonDocument::Compact)));
    };
    QFile heldIndex;
    const auto missionsShown = [&] {
        view->setProperty("showMissions", true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* button = findItem(QStringLiteral("projectMenuButton"));
                return button && button->isVisible();
            },
            limit));
        settle();
    };
    const struct {
        const char* failure;
        const char* line;
        std::function<void()> provoke;
    } failures[] = {
        {"a clone address refused", "addressProblem",
         [&] {
             ProjectKindChooser* chooser = view->dialogs()->kindChooser();
             chooser->open();
             chooser->setChoice(ProjectKindChooser::repository);
             chooser->setRepoURL(QStringLiteral("owner/repo/extra"));
         }},
        {"a typed path to a file in the folder picker", "folderPathRefusal",
         [&] {
             view->setProperty("showFolderOpen", true);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QQuickItem* rows = findItem(QStringLiteral("folderDialogListView"));
                     return rows && rows->isVisible() && rows->height() > 0;
                 },
                 limit));
             settle();
             QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
             QQuickItem* field = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     field = findItem(QStringLiteral("typedPath"));
                     return field && field->hasActiveFocus();
                 },
                 limit));
             QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
             for (const QChar typed : folder + QStringLiteral("/README.md"))
                 QTest::keyClick(window, typed.toLatin1());
             QTest::keyClick(window, Qt::Key_Return);
         }},
        {"a name with a control character, not renamed", "nameRefusal",
         [&] {
             QFile odd(folder + QStringLiteral("/odd\x01name.txt"));
             ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
             odd.close();
             QMetaObject::invokeMethod(panel, "reload");
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QMetaObject::invokeMethod(panel, "rename",
                                               Q_ARG(QString, QStringLiteral("odd\x01name.txt")));
                     return !panel->property("nameSheet").toMap().isEmpty();
                 },
                 limit))
                 << "the odd name never showed in the tree";
         }},
        {"a mission whose project is gone, opened", "missionsNotice",
         [&] {
             ASSERT_FALSE(queue.enqueue(QStringLiteral("projet-disparu"), QStringLiteral("Vieille"),
                                        QDateTime::currentDateTime().addDays(1)));
             const QUuid id = queue.missions().first().id;
             ASSERT_FALSE(queue.update(id, [](Mission& mission) {
                 mission.conversationId = QStringLiteral("conversation-disparue");
             }));
             missionsShown();
             view->missionsSheet()->open(id.toString(QUuid::WithoutBraces));
         }},
        {"an unreadable missions file", "missionsFileNotice",
         [&] {
             QFile stored(queue.storeLocation());
             ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
             stored.write("{ pas du JSON");
             stored.close();
             missionsShown();
             // Read again at the next change, which sets it aside.
             ASSERT_FALSE(queue.removeFinished());
         }},
        {"the folder holding the data folder, chosen with Ctrl+O", "failedLine",
         [&] {
             QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QQuickItem* rows = findItem(QStringLiteral("folderDialogListView"));
                     return rows && rows->isVisible() && rows->height() > 0;
                 },
                 limit));
             settle();
             QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
             QQuickItem* field = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     field = findItem(QStringLiteral("typedPath"));
                     return field && field->hasActiveFocus();
                 },
                 limit));
             QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
             // The home holds the data folder ("Documents/Korvu").
             ASSERT_TRUE(AppPaths::dataDir().startsWith(QDir::homePath() + u'/'));
             for (const QChar typed : QDir::homePath())
                 QTest::keyClick(window, typed.toLatin1());
             QTest::keyClick(window, Qt::Key_Return);
             settle();
             pressOnTheBus(QStringLiteral("Choisir"));
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QQuickItem* line = shownItem(QStringLiteral("failureText"));
                     return line && line->property("text").toString() ==
                                        QStringLiteral("Ce dossier contient le dossier de données "
                                                       "de Korvu (") +
                                            AppPaths::dataDir() +
                                            QStringLiteral(") : il ne peut pas devenir un projet.");
                 },
                 limit))
                 << "the folder was not refused with its line";
             EXPECT_TRUE(view->pendingFolder().isEmpty()) << "the consent was asked all the same";
         }},
        {"a restore while another git holds the repository's index", "checkpointsFailure",
         [&] {
             QObject* checkpoints = panel->property("checkpoints").value<QObject*>();
             // A repository of its own in the folder, made since the point: the question says
             // the restore leaves it.
             ASSERT_EQ(QProcess::execute("/usr/bin/git",
                                         {"init", "-q", folder + QStringLiteral("/vendor/lib")}),
                       0);
             QFile code(folder + QStringLiteral("/vendor/lib/lib.c"));
             ASSERT_TRUE(code.open(QIODevice::WriteOnly));
             code.write("int v = 2;\n");
             code.close();
             EXPECT_TRUE(client->ask(R"(press ["push button","Points de restauration",0])")
                             .toObject()
                             .value("acted")
                             .toBool());
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     return checkpoints->property("loaded").toBool() &&
                            !checkpoints->property("isEmpty").toBool();
                 },
                 limit));
             settle();
             QQuickItem* row = shownItem(QStringLiteral("restorePoint"));
             ASSERT_TRUE(row);
             pressOnTheBus(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name));
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     return checkpoints->property("uncovered").toString() ==
                            QStringLiteral("Ce retour laisse tels quels les depots imbriques "
                                           "modifies depuis ce point : vendor/lib.");
                 },
                 limit))
                 << checkpoints->property("uncovered").toString().toStdString();
             settle();
             shoot(QStringLiteral("restore-question-uncovered"));
             // The person's own git, committing: its lock open in a running process.
             heldIndex.setFileName(ProjectManager::rootDir() + u'/' + projectId +
                                   "/shadow.git/index.lock");
             ASSERT_TRUE(heldIndex.open(QIODevice::WriteOnly));
             QMetaObject::invokeMethod(checkpoints, "confirm");
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     return checkpoints->property("failure").toString().startsWith(
                         QStringLiteral("Restauration impossible : un autre git travaille sur "
                                        "ce depot (verrou "));
                 },
                 limit))
                 << checkpoints->property("failure").toString().toStdString();
         }},
        // Last: the project's record stays a folder.
        {"a project's settings not saved", "settingsSaveError",
         [&] {
             view->setProperty("settingsProjectId", projectId);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QQuickItem* save = findItem(QStringLiteral("settingsSaveError"));
                     return save != nullptr;
                 },
                 limit));
             settle();
             // A folder in the record's place, which no write replaces.
             const QString record = ProjectManager::rootDir() + u'/' + projectId + "/project.json";
             ASSERT_TRUE(QFile::remove(record));
             ASSERT_TRUE(QDir().mkpath(record + "/occupe"));
             pressOnTheBus(QStringLiteral("Enregistrer"));
         }},
    };
    // An export that cannot be written (a file where the exports folder goes): the transcript's
    // failure line says why, as an alert, and nothing is revealed.
    converse({QStringLiteral("Bonjour")});
    if (HasFatalFailure()) return;
    {
        QFile exports(ProjectManager::shared().workspaceURL(projectId) + "/exports");
        ASSERT_TRUE(exports.open(QIODevice::WriteOnly));
    }
    QMetaObject::invokeMethod(view->property("sidebar").value<QObject*>(), "exportConversation",
                              Q_ARG(QString, projectId), Q_ARG(QString, conversationId));
    QString exportSaid;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QJsonValue node : client->ask(QStringLiteral("roles")).toArray())
                if (node.toArray().at(0).toString() == QStringLiteral("alert") &&
                    node.toArray().at(1).toString().startsWith(
                        QStringLiteral("[echec] Conversation non exportee : ")))
                    exportSaid = node.toArray().at(1).toString();
            return !exportSaid.isEmpty();
        },
        limit))
        << "the refused export is not said as an alert";
    EXPECT_TRUE(exportSaid.contains(QStringLiteral("exports/conversation_")))
        << exportSaid.toStdString();
    shoot(QStringLiteral("failure-export"));
    for (const auto& each : failures) {
        const std::string failure = each.failure;
        backTo(start);
        settle();
        each.provoke();
        if (HasFatalFailure()) return;
        expectAnAlert(failure, QString::fromUtf8(each.line));
        if (HasFatalFailure()) return;
        view->dialogs()->kindChooser()->dismiss();
        if (heldIndex.isOpen()) {
            heldIndex.close();
            heldIndex.remove();
        }
        QMetaObject::invokeMethod(panel->property("checkpoints").value<QObject*>(), "close");
        QMetaObject::invokeMethod(panel, "cancelName");
        view->setProperty("showFolderOpen", false);
        view->setProperty("showMissions", false);
        view->setProperty("settingsProjectId", QString());
        settle();
    }
    backTo(start);
}

// Every editable field of the window, in the states where it shows, judges a paste before its
// view takes it: the conversation's (the composer, the sidebar's search, the files' filter),
// the project's settings with its instructions, the missions sheet. Each paste is watched over
// the bus for over a second: the case runs well over 10 s.
TEST_F(WindowOverTheBus, EveryFieldJudgesAPasteBeforeTakingIt) {
    openProject();
    const Shown start = shown();
    expectEachFieldJudgesAPaste(QStringLiteral("the conversation"), [&] { backTo(start); });
    expectEachFieldJudgesAPaste(QStringLiteral("the project settings"), [&] {
        backTo(start);
        view->setProperty("settingsProjectId", projectId);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* save = findItem(QStringLiteral("settingsSaveError"));
                return save != nullptr;
            },
            limit));
    });
    expectEachFieldJudgesAPaste(QStringLiteral("the missions sheet"), [&] {
        backTo(start);
        view->setProperty("showMissions", true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* button = findItem(QStringLiteral("projectMenuButton"));
                return button && button->isVisible();
            },
            limit));
    });
    backTo(start);
}

// The same in the pages of the settings that hold fields.
TEST_F(WindowOverTheBus, EveryFieldOfTheSettingsJudgesAPasteBeforeTakingIt) {
    view->setProperty("porteVisible", false);
    for (const auto& [tab, name] : {std::pair{SettingsWindow::ongletGeneral, "General"},
                                    std::pair{SettingsWindow::ongletConnecteurs, "Connecteurs"},
                                    std::pair{SettingsWindow::ongletCourriel, "Courriel"}})
        expectEachFieldJudgesAPaste(QStringLiteral("the settings' page ") + QString::fromUtf8(name),
                                    [&, tab = tab] {
                                        closePopups();
                                        view->setProperty("showAppSettings", false);
                                        view->setProperty("showAppSettings", true);
                                        view->settings()->setTab(tab);
                                    });
    view->setProperty("showAppSettings", false);
}

// Every button that approves reads disabled on the bus while its guard holds, a Space on it
// then does nothing, and the first Space once it reads enabled acts: the permission sheet's,
// the folder consent's, the project delete question's, the question card's and the workspace
// delete confirmation's. Each waits for its guard and the bus: about 10 s.
TEST_F(WindowOverTheBus, EveryApprovingButtonReadsDisabledWhileItsGuardHolds) {
    openProject();
    chatEngine->setAutoApprove(false);
    const Shown start = shown();
    const auto granted = std::make_shared<std::optional<bool>>();
    const auto answered = std::make_shared<std::optional<ToolResult>>();
    QObject* panel = view->property("workspacePanel").value<QObject*>();
    const QString doomed = folder + QStringLiteral("/brouillon.txt");
    QString throwaway;
    const struct {
        const char* state;
        const char* button;
        std::function<void()> show;
        std::function<bool()> acted;
        // Whether a Space once the guard ended is pressed too.
        bool pressedAfter = true;
    } guarded[] = {
        {"the permission sheet", "Autoriser", [&] { askConsent(chatEngine, granted); },
         [&] { return granted->has_value() && **granted; }},
        {"the folder consent", "J'ai compris — ouvrir ce dossier",
         [&] { view->folderPicked(QUrl::fromLocalFile(folder)); },
         [&] { return view->pendingFolder().isEmpty(); }},
        {"the project delete question", "Supprimer",
         [&] {
             const auto made =
                 ProjectManager::shared().createProject(QStringLiteral("Jetable"), QString());
             ASSERT_TRUE(made.ok());
             throwaway = made->id;
             view->property("sidebar").value<QObject*>()->setProperty("onglet", "agent");
             QQuickItem* header = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     for (QQuickItem* item : everyItem())
                         if (item->objectName() == QStringLiteral("projectHeader") &&
                             item->isVisible() &&
                             QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name) ==
                                 QStringLiteral("Jetable"))
                             header = item;
                     return header != nullptr;
                 },
                 limit));
             settle();
             header->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(window, Qt::Key_Delete);
         },
         // The question goes as its button acts; the project goes once it is gone, which the
         // question's own flow does from the list behind it.
         [&] {
             bool asking = false;
             for (QObject* popup : window->findChildren<QObject*>())
                 if (popup->objectName() == QStringLiteral("deleteProjectDialog") &&
                     popup->property("visible").toBool())
                     asking = true;
             return !asking && ProjectManager::shared().isGone(throwaway);
         }},
        {"the question card", "Valider",
         [&] {
             askQuestion(chatEngine, answered);
             QQuickItem* card = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     card = findItem(QStringLiteral("validateButton"));
                     while (card && !QString::fromUtf8(card->metaObject()->className())
                                         .contains("QuestionCardView"))
                         card = card->parentItem();
                     return card && card->isVisible();
                 },
                 limit));
             // A choice made, as by a click: "Valider" can be pressed.
             card->setProperty("selected", QVariantList{0});
         },
         [&] { return answered->has_value(); }},
        {"the workspace delete confirmation", "Supprimer",
         [&] {
             QFile file(doomed);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             QMetaObject::invokeMethod(panel, "reload");
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QMetaObject::invokeMethod(panel, "requestDelete",
                                               Q_ARG(QString, QStringLiteral("brouillon.txt")));
                     return !panel->property("deleting").toMap().isEmpty();
                 },
                 limit));
         },
         [&] { return !QFile::exists(doomed); }},
    };
    for (const auto& each : guarded) {
        const std::string state = each.state;
        backTo(start);
        settle();
        each.show();
        // The approving button, as soon as it shows.
        QQuickItem* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QQuickItem* item : everyItem())
                    if (item->isVisible() && item->property("approves").toBool() &&
                        QAccessible::queryAccessibleInterface(item) &&
                        QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name) ==
                            QString::fromUtf8(each.button))
                        button = item;
                return button != nullptr;
            },
            limit))
            << state << ": \"" << each.button << "\" never shows";
        EXPECT_TRUE(KeyPresses::holds(button)) << state << ": no guard as it shows";
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().disabled)
            << state << ": \"" << each.button << "\" reads enabled as it shows";
        const QString spec = QString::fromUtf8(
            QJsonDocument(QJsonArray{QStringLiteral("push button"), QString::fromUtf8(each.button)})
                .toJson(QJsonDocument::Compact));
        const bool busEnabled =
            client->ask(QStringLiteral("state ") + spec).toObject().value("enabled").toBool();
        EXPECT_FALSE(busEnabled && KeyPresses::holds(button))
            << state << ": \"" << each.button << "\" reads enabled on the bus while held";
        button->forceActiveFocus(Qt::TabFocusReason);
        if (KeyPresses::holds(button)) {
            QTest::keyClick(window, Qt::Key_Space);
            keysArrived();
            EXPECT_FALSE(each.acted()) << state << ": a Space within the guard acted";
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return client->ask(QStringLiteral("state ") + spec)
                    .toObject()
                    .value("enabled")
                    .toBool();
            },
            limit))
            << state << ": \"" << each.button << "\" never reads enabled";
        if (each.pressedAfter && !each.acted()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !KeyPresses::holds(button); }, limit))
                << state << ": the guard never ends";
            button->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor(each.acted, limit))
                << state << ": the first Space after the guard did nothing";
        }
        settle();
        if (view->property("selectedProjectId").toString() != projectId)
            view->setProperty("selectedProjectId", projectId);
    }
    backTo(start);
}

// Keys held down on the window's controls as X repeats a held key: a press, then releases and
// presses flagged as repeats, each sent once the window has taken the one before and drawn.
class HeldKeysOverTheBus : public WindowOverTheBus {
protected:
    // Counts the presses and releases of one key that reach the window.
    struct Arrivals : QObject {
        int key = 0;
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
                static_cast<QKeyEvent*>(event)->key() == key)
                ++seen;
            return false;
        }
    };

    // One press or release of the key, once the window has taken it and drawn.
    static void send(Arrivals& arrivals, bool press, bool repeat) {
        const int before = arrivals.seen;
        QTest::simulateEvent(
            window, press, arrivals.key, Qt::NoModifier,
            arrivals.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"), repeat);
        // Paced as X repeats a key: the next one once this one has arrived, or a moment later.
        (void)QTest::qWaitFor([&] { return arrivals.seen > before; }, 2000);
        nextFrame();
    }

    // Every control inside `scope` the bus lists with a press action: showing, enabled, named.
    static QList<QQuickItem*> pressableIn(QQuickItem* scope) {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
            for (QQuickItem* child : in->childItems()) {
                if (!child->isVisible()) continue;
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
                if (node && node->actionInterface() && !node->state().disabled &&
                    child->isEnabled() && !node->text(QAccessible::Name).isEmpty() &&
                    node->actionInterface()->actionNames().contains(
                        QAccessibleActionInterface::pressAction()))
                    found.append(child);
                collect(child);
            }
        };
        if (scope) collect(scope);
        return found;
    }
    static QString nameOf(QQuickItem* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    }

    // The item of the popup shown on top, which holds its header, content and footer: an open
    // menu, else the modal popup shown last, else any popup open.
    static QQuickItem* topPopup() {
        QObject* top = nullptr;
        for (QObject* popup : window->findChildren<QObject*>())
            if (popup->inherits("QQuickPopup") && popup->property("opened").toBool() &&
                (!top || popup->inherits("QQuickMenu")))
                top = popup;
        if (!top || !top->inherits("QQuickMenu")) {
            auto* modals = window->property("modals").value<QObject*>();
            const auto shownModals = modals->property("shown").value<QList<QObject*>>();
            if (!shownModals.isEmpty()) top = shownModals.last();
        }
        return itemOf(top);
    }
    // The item of `popup` in the window's overlay, which holds its header, content and footer.
    static QQuickItem* itemOf(QObject* popup) {
        if (!popup) return nullptr;
        auto* item = qobject_cast<QQuickItem*>(popup->property("contentItem").value<QObject*>());
        while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
            item = item->parentItem();
        return item;
    }
    // How long a state takes to show again once its views are made: one that does not show
    // within it fails at once instead of waiting out each hold's bound.
    static constexpr int entering = 5000;

    struct HeldState {
        const char* state;
        // Brings the state afresh; gives the item whose controls are held.
        std::function<QQuickItem*()> enter;
        // What its own controls change, beyond what every press may.
        std::function<QStringList()> own = [] { return QStringList(); };
    };

    // Holds Return, Space and Enter on each control of the state, from the state afresh: the
    // press acts, or its release does, once; none of the repeats does anything more, nor does
    // the release once the press acted. The controls are listed once; each hold enters the state
    // once and takes the control by its name and rank among those of that name.
    void holdEach(const HeldState& each) {
        const std::string state = each.state;
        QList<std::pair<QString, int>> controls;
        for (QQuickItem* control : pressableIn(each.enter())) {
            const QString name = nameOf(control);
            controls.append(
                {name, int(std::count_if(controls.begin(), controls.end(),
                                         [&](const auto& c) { return c.first == name; }))});
        }
        EXPECT_FALSE(controls.isEmpty()) << state << ": no control to hold a key on";
        for (const auto& [name, nth] : controls)
            for (const auto& [key, keyName] :
                 {std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Space, "Space"},
                  std::pair{Qt::Key_Enter, "Enter"}}) {
                const std::string held =
                    state + ", " + keyName + " held on \"" + name.toStdString() + "\"";
                QQuickItem* control = nullptr;
                int rank = 0;
                QStringList shownNames;
                QQuickItem* scope = each.enter();
                if (!scope) {
                    ADD_FAILURE() << held << ": the state does not show again";
                    return;
                }
                for (QQuickItem* found : pressableIn(scope)) {
                    shownNames.append(nameOf(found));
                    if (nameOf(found) == name && rank++ == nth && !control) control = found;
                }
                if (!control) {
                    ADD_FAILURE() << held << ": the control is gone, among \""
                                  << shownNames.join(QStringLiteral("\", \"")).toStdString()
                                  << "\"";
                    continue;
                }
                control->forceActiveFocus(Qt::TabFocusReason);
                const QStringList before = steady(each.own);
                Arrivals arrivals;
                arrivals.key = key;
                window->installEventFilter(&arrivals);
                send(arrivals, true, false);
                const QStringList pressed = steady(each.own);
                // A few repeats as X sends them, a frame apart at least.
                for (int repeat = 0; repeat < 3; ++repeat) {
                    send(arrivals, false, true);
                    send(arrivals, true, true);
                }
                const QStringList repeated = steady(each.own);
                send(arrivals, false, false);
                const QStringList released = steady(each.own);
                window->removeEventFilter(&arrivals);
                EXPECT_TRUE(repeated == pressed)
                    << held << ": the repeats acted: " << changes(pressed, repeated).toStdString();
                EXPECT_TRUE(pressed == before || released == repeated)
                    << held << ": the press acted (" << changes(before, pressed).toStdString()
                    << "), then its release too (" << changes(repeated, released).toStdString()
                    << ")";
            }
    }

    // Return, Space and Enter held on every control of the states named in `which`, in one
    // window: a held key presses one control once, and what its press opened or focused takes
    // none of its repeats, nor its release.
    void holdStates(const QStringList& which) {
        openProject();
        chatEngine->setAutoApprove(false);
        for (const char* sub : {"images", "styles"})
            ASSERT_TRUE(QDir(folder).mkpath(QString::fromLatin1(sub)));
        const QUrl here = QUrl::fromLocalFile(folder);
        const Shown start = shown();
        QList<QUrl> references;
        for (int i = 1; i <= 3; ++i) {
            QFile file(QDir::home().filePath(QStringLiteral("ref-%1.txt").arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            references.append(QUrl::fromLocalFile(file.fileName()));
        }
        const auto shownItem = [&](const std::function<bool(QQuickItem*)>& wanted,
                                   int bound = limit) {
            QQuickItem* found = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    const std::function<void(QQuickItem*)> look = [&](QQuickItem* in) {
                        for (QQuickItem* child : in->childItems()) {
                            if (!child->isVisible() || found) continue;
                            if (wanted(child)) found = child;
                            look(child);
                        }
                    };
                    look(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                             : window->contentItem());
                    return found != nullptr;
                },
                bound);
            return found;
        };
        const auto ofClass = [](const char* type) {
            return [type](QQuickItem* item) {
                return QString::fromUtf8(item->metaObject()->className()).contains(type);
            };
        };
        const auto named = [](const char* name) {
            return [name](QQuickItem* item) { return item->objectName() == QLatin1String(name); };
        };
        // The conversation the sidebar's menus act on, made again once deleted.
        const auto aConversation = [&] {
            if (!ProjectManager::shared().conversationsOf(projectId).isEmpty()) return;
            Conversation conversation = ProjectManager::shared().createNewConversation(projectId);
            ChatMessage said;
            said.role = QStringLiteral("user");
            said.content = QStringLiteral("Bonjour");
            conversation.messages.append(said);
            EXPECT_FALSE(ProjectManager::shared().saveConversation(conversation));
        };
        // A state's first showing makes its views, which takes its time on a loaded machine;
        // after that, one that does not show fails at once.
        QSet<QString> shownBefore;
        const auto within = [&](const char* state) {
            if (shownBefore.contains(QString::fromUtf8(state))) return entering;
            shownBefore.insert(QString::fromUtf8(state));
            return limit;
        };
        // An approving button reads disabled while its guard holds, and a press on it does
        // nothing: held once the guard has ended, as a person who waits for it would.
        const auto guardEnded = [&](QQuickItem* button, int bound) {
            return button && QTest::qWaitFor([&] { return !KeyPresses::holds(button); }, bound);
        };
        // The conversation row whose menu was opened last, and that menu.
        QPointer<QQuickItem> conversationRow;
        QPointer<QObject> conversationMenu;
        // Going back closes the window's popups; the row's menu is the row's own.
        const auto closeRowMenu = [&](int bound) {
            if (!conversationMenu) return true;
            QMetaObject::invokeMethod(conversationMenu, "close");
            return QTest::qWaitFor(
                [&] {
                    return !conversationMenu || !conversationMenu->property("visible").toBool();
                },
                bound);
        };
        const auto granted = std::make_shared<std::optional<bool>>();
        const auto answered = std::make_shared<std::optional<ToolResult>>();
        bool asked = false;
        QObject* filesLoader = window->findChild<QObject*>(QStringLiteral("attachChooser"));
        ASSERT_TRUE(filesLoader);
        // A chooser's own state: where it is, what it holds chosen, and whether it shows.
        struct Chooser {
            const char* name;
            const char* kind;
            const char* firstRow;
            const char* picture;
            QPointer<QObject> dialog;
            // Once it cannot be entered, its later holds fail at once.
            bool lost = false;
        };
        Chooser folderChooser{"the folder chooser", "QQuickFolderDialogImpl",
                              "folderDialogDelegate0", "held-keys-folder-chooser"};
        Chooser filesChooser{"the files chooser", "QQuickFileDialogImpl", "fileDialogDelegate0",
                             "held-keys-files-chooser"};
        const auto picker = [](const Chooser& chooser) -> QStringList {
            if (!chooser.dialog) return {};
            return {QStringLiteral("in ") + chooser.dialog->property("currentFolder").toString(),
                    QStringLiteral("chose ") +
                        chooser.dialog->property("selectedFolder").toString() +
                        chooser.dialog->property("selectedFile").toString() + " " +
                        chooser.dialog->property("chosen").toStringList().join(' '),
                    QStringLiteral("opened ") +
                        QString::number(chooser.dialog->property("opened").toBool())};
        };
        // A chooser opened on the project's folder, its rows listed. It opens where it was left,
        // which a held key may have changed (into "images", up to "/"), so it is taken back there
        // before its rows are read. A chooser that does not open again fails within seconds, and
        // its later holds at once, rather than each waiting out the bound.
        const auto inFolder = [&](Chooser& chooser) -> QQuickItem* {
            const std::string name = chooser.name;
            if (chooser.lost) return nullptr;
            chooser.lost = true;
            const auto opened = [&] {
                for (QObject* popup : window->findChildren<QObject*>())
                    if (popup->inherits(chooser.kind) && popup->property("opened").toBool())
                        chooser.dialog = popup;
                return chooser.dialog && chooser.dialog->property("opened").toBool();
            };
            if (!QTest::qWaitFor(opened, 10000)) {
                ADD_FAILURE() << name << " does not open again";
                return nullptr;
            }
            if (chooser.dialog->property("currentFolder").toUrl() != here)
                chooser.dialog->setProperty("currentFolder", here);
            if (!QTest::qWaitFor(
                    [&] {
                        QQuickItem* first = findItem(QString::fromLatin1(chooser.firstRow));
                        return first && first->isVisible() &&
                               first->property("fileName").toString() == QStringLiteral("images");
                    },
                    10000)) {
                ADD_FAILURE() << name << " does not list the project's folder";
                return nullptr;
            }
            settle();
            if (chooser.picture) {
                shoot(QString::fromLatin1(chooser.picture));
                chooser.picture = nullptr;
            }
            chooser.lost = false;
            return topPopup();
        };
        const HeldState states[] = {
            {"the project settings",
             [&]() -> QQuickItem* {
                 backTo(start);
                 view->setProperty("settingsProjectId", projectId);
                 QQuickItem* list = shownItem(named("referenceFiles"));
                 QObject* form = nullptr;
                 for (QQuickItem* up = list; up && !form; up = up->parentItem())
                     form = up->property("form").value<QObject*>();
                 if (!form) return nullptr;
                 if (form->property("referenceCount").toInt() != references.size()) {
                     for (const QVariant& file : form->property("referenceFiles").toList())
                         QMetaObject::invokeMethod(
                             form, "removeFile",
                             Q_ARG(QString, file.toMap().value("name").toString()));
                     QMetaObject::invokeMethod(form, "importFiles", Q_ARG(QList<QUrl>, references));
                     (void)QTest::qWaitFor(
                         [&] {
                             return form->property("referenceCount").toInt() == references.size();
                         },
                         limit);
                 }
                 settle();
                 return topPopup();
             }},
            {"the new project sheet",
             [&]() -> QQuickItem* {
                 backTo(start);
                 view->setProperty("showNewProjectSheet", true);
                 settle();
                 return topPopup();
             }},
            {"the missions sheet",
             [&]() -> QQuickItem* {
                 backTo(start);
                 MissionQueue& queue = MissionQueue::shared();
                 // The same two missions each time, whatever a press removed.
                 for (const QString title :
                      {QStringLiteral("Mission 1"), QStringLiteral("Mission 2")}) {
                     const auto made = [&] {
                         for (const Mission& mission : queue.missions())
                             if (mission.prompt == title) return mission.id;
                         return decltype(Mission::id)();
                     };
                     if (!made().isNull()) continue;
                     EXPECT_FALSE(
                         queue.enqueue(projectId, title, QDateTime::currentDateTime().addDays(1)));
                     aConversation();
                     const QString conversation =
                         ProjectManager::shared().conversationsOf(projectId).first().id;
                     EXPECT_FALSE(queue.update(made(), [&](Mission& mission) {
                         mission.status = Mission::Status::terminee;
                         mission.conversationId = conversation;
                     }));
                 }
                 const int bound = within("the missions sheet");
                 view->setProperty("showMissions", true);
                 settle();
                 // A mission queued while the sheet was closed gets its row at the list's next
                 // layout, a frame or more after the sheet shows.
                 QQuickItem* sheet = topPopup();
                 const auto listed = [&] {
                     return std::all_of(
                         queue.missions().begin(), queue.missions().end(),
                         [&](const Mission& mission) {
                             QQuickItem* row =
                                 findUnder(sheet, QStringLiteral("mission:") +
                                                      mission.id.toString(QUuid::WithoutBraces));
                             return row && row->isVisible();
                         });
                 };
                 return sheet && QTest::qWaitFor(listed, bound) ? sheet : nullptr;
             }},
            {"a conversation row's menu",
             [&]() -> QQuickItem* {
                 backTo(start);
                 const int bound = within("a conversation row's menu");
                 if (!closeRowMenu(bound)) return nullptr;
                 aConversation();
                 QObject* sidebar = view->property("sidebar").value<QObject*>();
                 sidebar->setProperty("onglet", "agent");
                 // Unpinned, as "Epingler" found it.
                 const QString conversation =
                     ProjectManager::shared().conversationsOf(projectId).first().id;
                 bool pinned = false;
                 QMetaObject::invokeMethod(sidebar, "isPinned", Q_RETURN_ARG(bool, pinned),
                                           Q_ARG(QString, projectId), Q_ARG(QString, conversation));
                 if (pinned)
                     QMetaObject::invokeMethod(sidebar, "togglePin", Q_ARG(QString, projectId),
                                               Q_ARG(QString, conversation));
                 QQuickItem* row = shownItem(
                     [&](QQuickItem* item) {
                         return ofClass("ConversationRowView")(item) &&
                                item->property("conversationId").toString() == conversation &&
                                !item->property("pinned").toBool();
                     },
                     bound);
                 conversationRow = row;
                 if (!row) return nullptr;
                 row->setProperty("enEdition", false);
                 settle();
                 row->forceActiveFocus(Qt::TabFocusReason);
                 QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
                 // The row makes its menu as it first opens it; the menu is the row's, not the
                 // window's, so the window's popups do not list it.
                 const bool opened = QTest::qWaitFor(
                     [&] {
                         conversationMenu = row->property("menu").value<QObject*>();
                         return conversationMenu && conversationMenu->property("opened").toBool();
                     },
                     bound);
                 return opened ? itemOf(conversationMenu) : nullptr;
             },
             [&] {
                 // What the menu's entries change that the window's state does not show: the
                 // menu itself, a title being edited, a pin.
                 QQuickItem* row = conversationRow;
                 return QStringList{
                     QStringLiteral("menu ") +
                         (conversationMenu && conversationMenu->property("visible").toBool()
                              ? QStringLiteral("open")
                              : QString()),
                     QStringLiteral("renaming ") +
                         (row ? row->property("enEdition").toString() : QString()),
                     QStringLiteral("pinned ") +
                         (row ? row->property("pinned").toString() : QString())};
             }},
            {"a project row's menu",
             [&]() -> QQuickItem* {
                 backTo(start);
                 const int bound = within("a project row's menu");
                 if (!closeRowMenu(bound)) return nullptr;
                 QObject* sidebar = view->property("sidebar").value<QObject*>();
                 sidebar->setProperty("onglet", "agent");
                 // The menu closed by going back fades out: gone before it is asked again.
                 QQuickItem* layer = findItem(QStringLiteral("folderMenuLayer"));
                 if (!layer || !QTest::qWaitFor([&] { return !layer->isVisible(); }, bound))
                     return nullptr;
                 // The project's own row: the rows move as a press changes them.
                 QQuickItem* project = shownItem(
                     [&](QQuickItem* item) {
                         return item->objectName() == QStringLiteral("projectRow_") + projectId;
                     },
                     bound);
                 QQuickItem* header =
                     project ? findUnder(project, QStringLiteral("projectHeader")) : nullptr;
                 if (!header) return nullptr;
                 settle();
                 header->forceActiveFocus(Qt::TabFocusReason);
                 QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
                 // The folder menu is a layer of the sidebar, not a popup: it holds the menu
                 // once the key has reached the row and the menu has faded in.
                 const bool shows = QTest::qWaitFor(
                     [&] {
                         return sidebar->property("menuProjetId").toString() == projectId &&
                                layer->opacity() == 1 && !pressableIn(layer).isEmpty();
                     },
                     bound);
                 return shows ? layer : nullptr;
             },
             [&] {
                 // The colour a swatch gives the project, which only its record keeps.
                 const std::optional<Project> project = ProjectManager::shared().project(projectId);
                 return QStringList{QStringLiteral("colour ") +
                                    (project ? project->couleur.value_or(QString()) : QString())};
             }},
            {"the question card",
             [&]() -> QQuickItem* {
                 backTo(start);
                 if (!asked || answered->has_value()) {
                     answered->reset();
                     asked = true;
                     askQuestion(chatEngine, answered);
                 }
                 const int bound = within("the question card");
                 QQuickItem* button = shownItem(named("validateButton"), bound);
                 if (!guardEnded(button, bound)) return nullptr;
                 QQuickItem* card = button;
                 while (card && !ofClass("QuestionCardView")(card))
                     card = card->parentItem();
                 settle();
                 return card;
             },
             [&] {
                 return QStringList{QStringLiteral("answered ") +
                                    (answered->has_value() ? (*answered)->output : QString())};
             }},
            {"the permission sheet",
             [&]() -> QQuickItem* {
                 // The sheet stays while its question waits.
                 if (!view->dialogs()->permission()->property("visible").toBool() ||
                     granted->has_value()) {
                     const QString waiting =
                         view->dialogs()->permission()->property("requestId").toString();
                     if (!granted->has_value() && !waiting.isEmpty())
                         view->dialogs()->permission()->refuse(waiting);
                     backTo(start);
                     granted->reset();
                     askConsent(chatEngine, granted);
                 }
                 const int bound = within("the permission sheet");
                 // The sheet is a popup, not an item: its button tells it shows.
                 if (!guardEnded(shownItem(named("allowPermission"), bound), bound)) return nullptr;
                 settle();
                 return topPopup();
             },
             [&] {
                 return QStringList{QStringLiteral("granted ") + (granted->has_value()
                                                                      ? QString::number(**granted)
                                                                      : QString())};
             }},
            {"the folder chooser",
             [&]() -> QQuickItem* {
                 backTo(start);
                 view->setProperty("showFolderOpen", true);
                 return inFolder(folderChooser);
             },
             [&] { return picker(folderChooser); }},
            {"the files chooser",
             [&]() -> QQuickItem* {
                 backTo(start);
                 QMetaObject::invokeMethod(filesLoader, "close");
                 filesLoader->setProperty("currentFolder", here);
                 QMetaObject::invokeMethod(filesLoader, "open");
                 return inFolder(filesChooser);
             },
             [&] { return picker(filesChooser); }},
        };
        for (const HeldState& each : states)
            if (which.contains(QString::fromUtf8(each.state))) holdEach(each);
        if (!granted->has_value() && view->dialogs()->permission()->property("visible").toBool())
            view->dialogs()->permission()->refuse(
                view->dialogs()->permission()->property("requestId").toString());
        backTo(start);
    }
};

// Each test below starts its own window and holds the keys on every control of a few states,
// each control three times (Return, Space, Enter) from its state afresh, each repeat a frame
// apart and each state read steady: well over 10 s (the project sheets, 75 to 90 s on a heavily
// loaded machine).
TEST_F(HeldKeysOverTheBus, OnTheProjectSheets) {
    holdStates({QStringLiteral("the project settings"), QStringLiteral("the new project sheet")});
}

// Two missions, each with its three buttons, and the sheet's own controls: 25 to 30 s.
TEST_F(HeldKeysOverTheBus, OnTheMissionsSheet) {
    holdStates({QStringLiteral("the missions sheet")});
}

// The two menus in one window, each opened by its keys for every hold: the folder menu's ten
// colours make it the longest of these, 50 to 60 s.
TEST_F(HeldKeysOverTheBus, OnTheRowMenus) {
    holdStates(
        {QStringLiteral("a conversation row's menu"), QStringLiteral("a project row's menu")});
}

// Each hold that answers asks again, and waits out the guard of the new question: about 35 s.
TEST_F(HeldKeysOverTheBus, OnTheQuestionAndPermission) {
    holdStates({QStringLiteral("the question card"), QStringLiteral("the permission sheet")});
}

// Every crumb of the path, "Dossier parent", each row and both buttons of the two choosers:
// about 40 s, a minute on a loaded two-core machine.
TEST_F(HeldKeysOverTheBus, OnTheChoosers) {
    holdStates({QStringLiteral("the folder chooser"), QStringLiteral("the files chooser")});
}

struct SettingsPage {
    int tab;
    const char* name;
    QStringList outside;
};

void PrintTo(const SettingsPage& page, std::ostream* out) {
    *out << page.name;
}

// Each page of the settings, each in a test of its own.
class SettingsPageOverTheBus : public WindowOverTheBus,
                               public testing::WithParamInterface<SettingsPage> {};

TEST_P(SettingsPageOverTheBus, EachControlActs) {
    const SettingsPage& page = GetParam();
    const QString state = QStringLiteral("the settings' page ") + QString::fromUtf8(page.name);
    view->setProperty("porteVisible", false);
    // The settings opened afresh on the page: a sheet a press opened over them (the sign-in
    // form) closes, and a press that closed them is undone.
    const auto enter = [&] {
        closePopups();
        view->settings()->property("account").value<QObject*>()->setProperty("showConnexion",
                                                                             false);
        view->setProperty("showCourriel", false);
        view->setProperty("showAppSettings", false);
        view->setProperty("showAppSettings", true);
        view->settings()->setTab(page.tab);
    };
    enter();
    settle();
    shoot(QStringLiteral("settings-") + QString::fromUtf8(page.name));
    expectNothingBehind(state);
    expectTabStaysInside(state, 20);
    expectNoSecretShown(state);
    pressEach(state, enter, page.outside);
}

INSTANTIATE_TEST_SUITE_P(
    WindowOverTheBus, SettingsPageOverTheBus,
    testing::Values(
        // The package installer.
        SettingsPage{SettingsWindow::ongletGeneral, "General", {"Installer Blender"}},
        SettingsPage{SettingsWindow::ongletModeles, "Modeles", {}},
        // The file in the desktop's editor.
        SettingsPage{SettingsWindow::ongletConnecteurs, "Connecteurs", {"Ouvrir"}},
        // The browser; deleting is offered only once mail is set up.
        SettingsPage{SettingsWindow::ongletCourriel, "Courriel", {"Créer la clé", "Supprimer"}},
        SettingsPage{SettingsWindow::ongletUtilisation, "Utilisation", {}},
        SettingsPage{SettingsWindow::ongletCompte, "Compte", {}},
        SettingsPage{SettingsWindow::ongletMiseAJour, "MiseAJour", {}}),
    [](const testing::TestParamInfo<SettingsPage>& page) { return std::string(page.param.name); });

} // namespace
