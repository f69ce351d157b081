#include "ui/controls/ModalPopups.h"

#include "core/TextCuts.h"
#include "ui/controls/FocusKeeper.h"
#include "ui/controls/MenuLayer.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>
#include <QtQuickTemplates2/private/qquickpopupitem_p_p.h>

namespace {

// The focus a popup had as it first opened, kept on it: null where it opened on itself.
constexpr char firstFocus[] = "_korvuFirstFocus";
constexpr char firstFocusKept[] = "_korvuFirstFocusKept";
// The focus a popup held as another covered it, and whether the cover disabled it.
constexpr char coveredFocus[] = "_korvuCoveredFocus";
constexpr char coveredFocusVisual[] = "_korvuCoveredFocusVisual";
constexpr char disabledByCover[] = "_korvuDisabledByCover";

// How far along the focus chain a control that shows is looked for.
constexpr int chainLength = 400;

bool within(const QQuickItem* item, const QQuickItem* around) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up == around) return true;
    return false;
}

bool reachable(const QQuickItem* item) {
    return item && item->isVisible() && item->isEnabled();
}

// A menu or a picker: not modal, gone at a press outside it or at Escape. A tool tip only tells.
bool isTransient(const QQuickPopup* popup) {
    if (!popup || popup->isModal() || popup->inherits("QQuickToolTip")) return false;
    return popup->inherits("QQuickMenu") ||
           popup->closePolicy().testAnyFlags(QQuickPopup::CloseOnEscape |
                                             QQuickPopup::CloseOnPressOutside |
                                             QQuickPopup::CloseOnPressOutsideParent);
}

// Gives each Qt Quick window its follower, and its focus keeper, as it shows.
class WindowsShown : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
                ModalPopups::of(window);
                FocusKeeper::of(window);
            }
        return false;
    }
};

} // namespace

ModalPopups* ModalPopups::of(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* own = window->findChild<ModalPopups*>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    auto* made = new ModalPopups(window);
    made->setWindow(window);
    return made;
}

void ModalPopups::followEveryWindow() {
    static WindowsShown* shown = nullptr;
    if (shown || !QCoreApplication::instance()) return;
    shown = new WindowsShown;
    shown->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(shown);
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) {
            of(quick);
            FocusKeeper::of(quick);
        }
}

ModalPopups::ModalPopups(QObject* parent)
    : QObject(parent) {}

void ModalPopups::setWindow(QQuickWindow* window) {
    if (window == m_window) return;
    if (m_overlay) disconnect(m_overlay, nullptr, this, nullptr);
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
    }
    m_window = window;
    m_overlay = nullptr;
    if (m_window) m_window->installEventFilter(this);
    if (m_window)
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
            QQuickItem* focus = m_window->activeFocusItem();
            if (m_shown.isEmpty() && focus && focus != m_window->contentItem() &&
                !within(focus, m_overlay))
                m_lastOutside = focus;
        });
    followOverlay();
    emit windowChanged();
    recount();
}

QList<QObject*> ModalPopups::shown() const {
    QList<QObject*> popups;
    for (const QPointer<QQuickPopup>& popup : m_shown)
        if (popup) popups.append(popup);
    return popups;
}

int ModalPopups::levelOf(QObject* popup) const {
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        if (m_shown.at(i) == popup) return static_cast<int>(i) + 1;
    return 0;
}

void ModalPopups::followLayer(MenuLayer* layer) {
    m_layers.removeAll(nullptr);
    if (!layer || m_layers.contains(layer)) return;
    m_layers.append(layer);
    connect(layer, &MenuLayer::openChanged, this, [this, layer = QPointer<MenuLayer>(layer)] {
        if (!layer || !layer->isOpen()) return;
        m_layers.removeAll(layer);
        m_layers.append(layer);
    });
}

QList<MenuLayer*> ModalPopups::layersOpen() const {
    QList<MenuLayer*> open;
    for (const QPointer<MenuLayer>& layer : m_layers)
        if (layer && layer->isOpen() && layer->item() && layer->item()->window() == m_window)
            open.append(layer);
    return open;
}

void ModalPopups::closeLayers(const QQuickPopup* arriving) {
    const QList<MenuLayer*> open = layersOpen();
    for (auto layer = open.rbegin(); layer != open.rend(); ++layer) {
        // One the arriving popup was asked from stays, as a popup menu does.
        if (arriving && within(arriving->parentItem(), (*layer)->item())) continue;
        emit(*layer)->closeRequested();
    }
}

void ModalPopups::followOverlay() {
    if (!m_window) return;
    m_overlay = QQuickOverlay::overlay(m_window);
    if (!m_overlay) return;
    // A popup's item joins the overlay as the popup starts to open, before it says so.
    const auto scan = [this] {
        for (QQuickItem* child : m_overlay->childItems())
            if (child->inherits("QQuickPopupItem"))
                follow(static_cast<QQuickPopupItemPrivate*>(QQuickItemPrivate::get(child))->popup);
    };
    connect(m_overlay, &QQuickItem::childrenChanged, this, scan);
    scan();
}

namespace {

// A popup's name reads as an item's does: a title made of a text from outside (a project's name,
// isolated where it is drawn) carries no embedding, override or isolate on the bus.
void cleanName(QQuickPopup* popup) {
    QQuickItem* item = popup->popupItem();
    if (!item) return;
    auto* attached = qobject_cast<QQuickAccessibleAttached*>(
        qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, true));
    if (!attached) return;
    const auto clean = [attached] {
        const QString name = attached->name();
        const QString plain = TextCuts::withoutBidiControls(name);
        if (plain == name) return;
        if (attached->wasNameExplicitlySet())
            attached->setName(plain);
        else
            attached->setNameImplicitly(plain);
    };
    QObject::connect(attached, &QQuickAccessibleAttached::nameChanged, attached, clean);
    clean();
}

} // namespace

void ModalPopups::follow(QQuickPopup* popup) {
    if (!popup || m_followed.contains(popup)) return;
    m_followed.append(popup);
    cleanName(popup);
    connect(popup, &QQuickPopup::aboutToShow, this, [this, popup] { aboutToShow(popup); });
    connect(popup, &QQuickPopup::visibleChanged, this, &ModalPopups::recount);
    connect(popup, &QQuickPopup::modalChanged, this, &ModalPopups::recount);
    // Made again by its owner at times, over the one it replaces: counted out once gone.
    connect(popup, &QObject::destroyed, this, [this] {
        m_followed.removeAll(nullptr);
        QMetaObject::invokeMethod(this, &ModalPopups::recount, Qt::QueuedConnection);
    });
    // Found as it opens: the showing under way is its first.
    if (popup->isVisible() && !popup->property(firstFocusKept).toBool()) aboutToShow(popup);
    recount();
}

void ModalPopups::aboutToShow(QQuickPopup* popup) {
    if (!popup->isModal()) {
        m_transientOrder.removeAll(nullptr);
        m_transientOrder.removeAll(popup);
        if (isTransient(popup)) m_transientOrder.append(popup);
        return;
    }
    // The one it covers keeps where its focus was, for when it is uncovered.
    if (!m_shown.isEmpty() && m_shown.last() && m_shown.last() != popup && m_window) {
        QQuickPopup* below = m_shown.last();
        QQuickItem* focus = m_window->activeFocusItem();
        const bool inBelow = focus && below->popupItem() && within(focus, below->popupItem());
        below->setProperty(coveredFocus, QVariant::fromValue<QObject*>(inBelow ? focus : nullptr));
        below->setProperty(coveredFocusVisual, inBelow && focus->property("visualFocus").toBool());
    }
    // A menu layer hands the focus back to its opener as it closes, which is then where the focus
    // stood.
    closeLayers(popup);
    if (m_shown.isEmpty() && m_window) {
        QQuickItem* focus = m_window->activeFocusItem();
        const bool inPopup = focus && within(focus, m_overlay);
        m_opener = inPopup ? m_lastOutside.data() : focus;
        m_openerVisual = m_opener && !inPopup && m_opener->property("visualFocus").toBool();
        m_openerAround.clear();
        for (QQuickItem* up = m_opener ? m_opener->parentItem() : nullptr; up;
             up = up->parentItem())
            m_openerAround.append(up);
    }
    // Once where the focus stood is read: a menu that closes may hand it to its opener.
    closeTransient(popup);
    // It opens on the focus of its first showing: a control reached in an earlier showing and
    // kept by its focus scope would take keys unseen, with no ring around it.
    QQuickItem* item = popup->popupItem();
    if (!item) return;
    if (!popup->property(firstFocusKept).toBool()) {
        popup->setProperty(firstFocusKept, true);
        popup->setProperty(firstFocus, QVariant::fromValue<QObject*>(item->scopedFocusItem()));
        return;
    }
    auto* first = qobject_cast<QQuickItem*>(popup->property(firstFocus).value<QObject*>());
    if (first && within(first, item)) {
        first->setFocus(true, Qt::PopupFocusReason);
    } else if (QQuickItem* kept = item->scopedFocusItem()) {
        kept->setFocus(false, Qt::PopupFocusReason);
    }
}

QList<QQuickPopup*> ModalPopups::transientShown() const {
    QList<QQuickPopup*> open;
    // One found open as it was followed first, then the others as they opened.
    for (const QPointer<QQuickPopup>& popup : m_followed)
        if (popup && popup->isVisible() && popup->window() == m_window && isTransient(popup) &&
            !m_transientOrder.contains(popup))
            open.append(popup);
    for (const QPointer<QQuickPopup>& popup : m_transientOrder)
        if (popup && popup->isVisible() && popup->window() == m_window && isTransient(popup))
            open.append(popup);
    return open;
}

void ModalPopups::closeTransient(const QQuickPopup* arriving) {
    const QQuickItem* arrivingItem = arriving ? arriving->popupItem() : nullptr;
    const QList<QQuickPopup*> open = transientShown();
    for (auto popup = open.rbegin(); popup != open.rend(); ++popup) {
        // One the arriving popup lies in stays: it holds what the arriving one asks about.
        if (arrivingItem && (*popup)->popupItem() &&
            within(arriving->parentItem(), (*popup)->popupItem()))
            continue;
        (*popup)->close();
    }
}

bool ModalPopups::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A menu that holds the focus closes itself; one left open without it (its opener took the
    // focus back) is closed here, the topmost first, before anything behind takes the key.
    const QQuickItem* focus = m_window->activeFocusItem();
    const QList<QQuickPopup*> open = transientShown();
    if (!open.isEmpty()) {
        for (QQuickPopup* popup : open)
            if (focus && popup->popupItem() && within(focus, popup->popupItem())) return false;
        open.last()->close();
        return true;
    }
    const QList<MenuLayer*> layers = layersOpen();
    if (layers.isEmpty()) return false;
    for (MenuLayer* layer : layers)
        if (focus && within(focus, layer->item())) return false;
    emit layers.last()->closeRequested();
    return true;
}

void ModalPopups::recount() {
    QList<QPointer<QQuickPopup>> shown;
    for (const QPointer<QQuickPopup>& popup : m_shown)
        if (popup && popup->isVisible() && popup->isModal() && popup->window() == m_window)
            shown.append(popup);
    for (const QPointer<QQuickPopup>& popup : m_followed)
        if (popup && popup->isVisible() && popup->isModal() && popup->window() == m_window &&
            !shown.contains(popup))
            shown.append(popup);
    if (shown == m_shown) return;
    const bool closed = !m_shown.isEmpty() && shown.isEmpty();
    m_shown = shown;
    // A popup another covers takes no keys, clicks or presses, the bus's included: all of it
    // reads disabled until the one over it closes.
    for (const QPointer<QQuickPopup>& popup : m_followed)
        if (popup)
            cover(popup, shown.size() > 1 && shown.indexOf(popup) >= 0 && shown.last() != popup);
    emit changed();
    if (closed) giveFocusBack();
}

void ModalPopups::cover(QQuickPopup* popup, bool covered) {
    QQuickItem* item = popup->popupItem();
    if (!item) return;
    const bool was = popup->property(disabledByCover).toBool();
    if (covered == was) return;
    if (covered) {
        // One its owner disabled stays so once uncovered.
        if (!item->isEnabled()) return;
        popup->setProperty(disabledByCover, true);
        item->setEnabled(false);
        return;
    }
    popup->setProperty(disabledByCover, false);
    item->setEnabled(true);
    // The top one again: its focus back where it was, once the one over it has finished closing.
    QMetaObject::invokeMethod(
        this,
        [this, popup = QPointer<QQuickPopup>(popup)] {
            if (!popup || !popup->isVisible() || m_shown.isEmpty() || m_shown.last() != popup)
                return;
            auto* focus =
                qobject_cast<QQuickItem*>(popup->property(coveredFocus).value<QObject*>());
            const Qt::FocusReason reason = popup->property(coveredFocusVisual).toBool()
                                               ? Qt::TabFocusReason
                                               : Qt::PopupFocusReason;
            popup->setProperty(coveredFocus, QVariant());
            if (focus && reachable(focus) && within(focus, popup->popupItem()))
                focus->forceActiveFocus(reason);
            else
                popup->forceActiveFocus(Qt::PopupFocusReason);
        },
        Qt::QueuedConnection);
}

void ModalPopups::giveFocusBack() {
    if (!m_window) return;
    const Qt::FocusReason reason = m_openerVisual ? Qt::TabFocusReason : Qt::PopupFocusReason;
    QQuickItem* opener = m_opener;
    m_opener = nullptr;
    const QList<QPointer<QQuickItem>> around = std::exchange(m_openerAround, {});
    if (reachable(opener) && opener->window() == m_window) {
        opener->forceActiveFocus(reason);
        return;
    }
    // The opener is gone or hidden (a menu's item, a deleted row): the first control that shows
    // in the nearest part of the window around it.
    for (const QPointer<QQuickItem>& part : around) {
        if (!reachable(part) || part->window() != m_window) continue;
        QQuickItem* next = part->nextItemInFocusChain(true);
        for (int i = 0; next && next != part && i < chainLength; ++i) {
            if (within(next, part) && reachable(next) && next != part) {
                next->forceActiveFocus(reason);
                return;
            }
            next = next->nextItemInFocusChain(true);
        }
    }
    if (m_window->contentItem()) m_window->contentItem()->forceActiveFocus(Qt::PopupFocusReason);
}
