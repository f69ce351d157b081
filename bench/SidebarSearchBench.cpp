// The sidebar over a home of real size (51 projects of 100 conversations, about 34 MB of
// messages, all read): for each tab, the time from each key of a search typed into the field
// to the frame that shows it, then erased key by key, and the frames drawn in the two seconds
// after the last key (a window that settles draws none). The sidebar is the real view in a
// window of its own, drawn by the software renderer as the tests draw it.
//
// Run it under build/tests/env/korvu-test-env: it writes the home into $HOME.
//
//   SidebarSearchBench [projects] [conversations a project] [messages a conversation]

#include "missions/MissionQueue.h"
#include "store/ChatMessage.h"
#include "store/ProjectManager.h"
#include "ui/main/sidebar/SidebarController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>

// Generated projects go to disk first, then the shared ProjectManager loads them, and only then is
// a SidebarView built from inline QML and given a SidebarController over that manager. Key events
// go through the window to the search field, and the window's frameSwapped signal marks the end of
// each timing. Each tab's run erases what it typed, so the next one starts from an empty search.
// The plugin imports pull statically linked QML modules into the executable, so that the engine
// can resolve them.
Q_IMPORT_QML_PLUGIN(Korvu_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Korvu_SidebarPlugin)

namespace {

// A file that cannot be opened is skipped without a word, and QFile creates no missing folder, so
// the parent folder must exist before the call.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// A conversation of long exchanges; a few name a word found nowhere else.
QByteArray conversationBytes(int project, int conversation, int messages) {
    QJsonArray array;
    for (int i = 0; i < messages; ++i) {
        ChatMessage message;
        message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        message.content =
            QStringLiteral("Message %1 du projet %2 : peux-tu regarder le fichier main.cpp et "
                           "me dire ce que fait la fonction qui charge la fenetre principale ? "
                           "Voici la reponse : le fichier cree l'application, charge la vue, "
                           "puis attend les evenements de la boucle. ")
                .arg(i)
                .arg(project);
        // Message 1 carries the searched word in every 17th conversation: with 100 conversations
        // these are 0, 17, 34, 51, 68 and 85, six a project. With one message a conversation the
        // word appears nowhere.
        if (i == 1 && conversation % 17 == 0)
            message.content += QStringLiteral("Il faut aussi un formulaire de contact.");
        array.append(message.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Returns the size of the conversation files alone; project.json and titres.json are not counted.
qint64 makeHome(int projects, int conversations, int messages) {
    const QString root = ProjectManager::rootDir();
    qint64 bytes = 0;
    for (int p = 0; p < projects; ++p) {
        const QString project = QStringLiteral("%1/projet%2").arg(root).arg(p);
        for (const char* sub : {"files", "chat", "workspace"})
            QDir().mkpath(project + u'/' + QLatin1String(sub));
        const QString name = p == 0 ? QStringLiteral("Discussions")
                                    : QStringLiteral("Projet numero %1").arg(p);
        writeFile(project + QStringLiteral("/project.json"),
                  QJsonDocument(QJsonObject{{"name", name},
                                            {"description", ""},
                                            {"model", "gemma4:12b"},
                                            {"created", "2026-01-01T10:00:00Z"}})
                      .toJson());
        QJsonObject titles;
        for (int c = 0; c < conversations; ++c) {
            // The number added to the base keeps ids distinct within a project; the same ids come
            // back in the next project.
            const QString id = QStringLiteral("chat_%1").arg(1700000000000LL + c);
            const QByteArray content = conversationBytes(p, c, messages);
            bytes += content.size();
            writeFile(project + QStringLiteral("/chat/") + id + QStringLiteral(".json"), content);
            // Only even conversations get a title, so the ones holding the searched word are of
            // both kinds: 0, 34 and 68 titled, 17, 51 and 85 not.
            if (c % 2 == 0) titles.insert(id, QStringLiteral("Conversation %1").arg(c));
        }
        writeFile(project + QStringLiteral("/chat/titres.json"),
                  QJsonDocument(titles).toJson(QJsonDocument::Compact));
    }
    return bytes;
}

struct Typing {
    // One entry per key, the query's letters first and then as many erasures; -1 stands for a key
    // that no frame followed within five seconds.
    QList<double> keyMs;
    int framesAfter = 0;
};

// Types the query into the focused field, then erases it, timing each key to its frame.
Typing type(QQuickWindow& window, const QString& query) {
    Typing typing;
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    const auto key = [&](int code, QChar text) {
        // Frames left from the previous key must not count as the answer to this one.
        swapped.clear();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&window, Qt::Key(code), Qt::NoModifier);
        Q_UNUSED(text);
        // The frame may already have been swapped while keyClick handled the event. wait() returns
        // only on a further emission, so the spy is checked first.
        if (swapped.isEmpty() && !swapped.wait(5000)) {
            typing.keyMs.append(-1);
            return;
        }
        typing.keyMs.append(clock.nsecsElapsed() / 1e6);
    };
    // Qt's codes for letter keys are those of the capitals: 'f' becomes 'F', 0x46, which is
    // Qt::Key_F. The query must therefore keep to characters whose capital is a key code.
    for (const QChar c : query)
        key(c.toUpper().unicode(), c);
    for (qsizetype i = 0; i < query.size(); ++i)
        key(Qt::Key_Backspace, {});
    swapped.clear();
    // qWait keeps the event loop running, so frames still asked for are drawn and counted.
    QTest::qWait(2000);
    typing.framesAfter = int(swapped.size());
    return typing;
}

// The query must not be empty, since the median and the worst are read from the sorted list.
// Entries past the query's length are erasures, shown as "<". For "formulaire" there are 20
// entries, and the median is the one at index 10, the upper of the middle two.
void print(const char* tab, const QString& query, const Typing& typing) {
    std::printf("%-6s", tab);
    for (qsizetype i = 0; i < typing.keyMs.size(); ++i) {
        const QString label = i < query.size() ? QString(query[i]) : QStringLiteral("<");
        std::printf(" %s:%.0f", qPrintable(label), typing.keyMs[i]);
    }
    QList<double> sorted = typing.keyMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("\n       median %.1f ms, worst %.1f ms, frames in the 2 s after: %d\n",
                sorted[sorted.size() / 2], sorted.last(), typing.framesAfter);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The graphics API has to be chosen before the first QQuickWindow is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Text that is not a number gives 0 from atoi, which max raises to 1.
    const int projects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    const int conversations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int messages = argc > 3 ? std::max(1, std::atoi(argv[3])) : 24;

    // The files must be there before loadProjects reads the home.
    const qint64 bytes = makeHome(projects, conversations, messages);
    ProjectManager& pm = ProjectManager::shared();
    pm.loadProjects();
    // The spy is connected before the load starts, so the signal cannot come before anyone
    // listens.
    QSignalSpy loaded(&pm, &ProjectManager::messagesLoaded);
    pm.loadMessagesInBackground();
    if (!loaded.wait(120000)) {
        std::printf("the messages were not read\n");
        return 1;
    }
    std::printf("%d projects of %d conversations of %d messages (%.1f MB on disk)\n", projects,
                conversations, messages, double(bytes) / 1e6);

    MissionQueue queue(QDir::temp().filePath(QStringLiteral("missions.json")));
    SidebarController controller(pm, &queue);
    // As the window has it on the Chat tab: the folder of plain chats unfolded.
    controller.setExpandedProjects({controller.discussionsProjectId()});

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(248, 840);
    window.contentItem()->setSize(QSizeF(248, 840));
    QQmlComponent component(&engine);
    component.setData("import Korvu.Sidebar\nSidebarView { width: 248; height: 840 }",
                      QUrl(QStringLiteral("qrc:/bench/Sidebar.qml")));
    // create() returns null when the QML fails to load, and the cast keeps it null, so one test
    // covers both a load error and a root that is not an item.
    auto* view = qobject_cast<QQuickItem*>(component.create());
    if (!view) {
        std::printf("%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The visual parent is what puts the item in the window's scene; without it nothing of the
    // view would be drawn.
    view->setParentItem(window.contentItem());
    view->setProperty("controller", QVariant::fromValue(&controller));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    const QString query = QStringLiteral("formulaire");
    // With this variable set, setSearch is also timed alone for each prefix, from "f" to the whole
    // word, with no key event or wait for a frame in the figure.
    if (qEnvironmentVariableIsSet("KORVU_BENCH_LISTS")) {
        for (int n = 1; n <= query.size(); ++n) {
            QElapsedTimer clock;
            clock.start();
            controller.setSearch(query.left(n));
            std::printf("lists for %s: %.1f ms\n", qPrintable(query.left(n)),
                        clock.nsecsElapsed() / 1e6);
        }
        // Back to an empty search, so the typing below does not start from a filtered list.
        controller.setSearch({});
    }
    for (const char* tab : {"chat", "agent"}) {
        controller.setOnglet(QString::fromLatin1(tab));
        // Gives the tab change time to be drawn, so its frames do not fall into the first key's
        // timing.
        QTest::qWait(500);
        QQuickItem* field = nullptr;
        // The field is looked up again for each tab; if several items bear the name, the last one
        // found is kept.
        for (QQuickItem* item : view->findChildren<QQuickItem*>())
            if (item->objectName() == QLatin1String("searchField")) field = item;
        if (!field) return 1;
        // keyClick sends to the window, which passes keys to the item with active focus.
        field->forceActiveFocus();
        print(tab, query, type(window, query));
    }
    return 0;
}
