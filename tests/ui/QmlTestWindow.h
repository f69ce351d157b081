#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

/// A shown window holding one QML item built from source text, for tests of views: the scene
/// is drawn by Qt Quick's software renderer, so grabs work offscreen and under Xvfb alike.
///
///     QmlTestWindow window;
///     QQuickItem* button = window.load("import Korvu.Controls\nIconButton {}");
///     QTest::mouseMove(window.window(), window.centreOf(button));
///     EXPECT_TRUE(button->property("hovering").toBool());
class QmlTestWindow {
public:
    // Once per process, before the first engine or window.
    static void setUpRendering() {
        static const bool done = [] {
            QQuickStyle::setStyle(QStringLiteral("Basic"));
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        }();
        Q_UNUSED(done);
    }

    QmlTestWindow(int width = 400, int height = 300) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window->resize(width, height);
        // The window's size reaches its content item only once it is shown: items anchored to
        // it would be laid out at no size first, and a view that scrolls to its end when it is
        // made would aim at an end that is not there.
        m_window->contentItem()->setSize(QSizeF(width, height));
        m_window->setColor(Qt::black);
        // A binding loop is a layout that never settles: any view shown here fails on one.
        QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& warning : list)
                if (warning.description().contains(QLatin1String("Binding loop detected")))
                    m_bindingLoops.append(warning.toString());
        });
    }

    // The window and its items go before their engine, and so do the objects they left to be
    // deleted later (a web view among them may otherwise call into the engine when the page's
    // process ends).
    ~QmlTestWindow() {
        EXPECT_TRUE(m_bindingLoops.isEmpty()) << m_bindingLoops.join('\n').toStdString();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QmlTestWindow(const QmlTestWindow&) = delete;
    QmlTestWindow& operator=(const QmlTestWindow&) = delete;

    // Builds the item, puts it in the window and waits until the window is on screen; null
    // (with the errors reported) when the source does not build.
    QQuickItem* load(const QByteArray& source) {
        QQmlComponent component(&m_engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/tests/Item.qml")));
        QObject* object = component.create();
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            ADD_FAILURE() << "the root object is not an item";
            delete object;
            return nullptr;
        }
        item->setParent(m_window.get());
        item->setParentItem(m_window->contentItem());
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return item;
    }

    [[nodiscard]] QQuickWindow* window() const { return m_window.get(); }
    [[nodiscard]] QQmlEngine& engine() { return m_engine; }

    // Waits for two more frames, so that every change made before the call is laid out: items
    // are placed when the next frame is prepared, and a click aimed at an item's centre needs
    // its placed geometry (on a loaded machine that frame can come after the click).
    [[nodiscard]] bool waitForFrames() const {
        QSignalSpy drawn(m_window.get(), &QQuickWindow::frameSwapped);
        for (int frame = 0; frame < 2; ++frame) {
            m_window->update();
            if (!drawn.wait(10000)) return false;
        }
        return true;
    }

    // The point at the centre of an item, in window coordinates.
    static QPoint centreOf(const QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // The first item of that name in the visual tree under an item (Repeater delegates are
    // found here, not through QObject children).
    static QQuickItem* findItem(QQuickItem* under, const QString& name) {
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* found = findItem(child, name)) return found;
        }
        return nullptr;
    }

    // The first item of that name under an item that is drawn (it and all its ancestors
    // visible): a view that keeps a hidden twin of a part finds the one on screen.
    static QQuickItem* findVisibleItem(QQuickItem* under, const QString& name) {
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName() == name) return child;
            if (QQuickItem* found = findVisibleItem(child, name)) return found;
        }
        return nullptr;
    }

    // The window as drawn now.
    QImage grab() { return m_window->grabWindow(); }

private:
    // Before the engine and the window exist.
    [[maybe_unused]] bool m_rendering = (setUpRendering(), true);
    QQmlEngine m_engine;
    QStringList m_bindingLoops;
    std::unique_ptr<QQuickWindow> m_window = std::make_unique<QQuickWindow>();
};
