#include "ui/controls/SecretFieldAccessible.h"

#include "ui/controls/AccessibleSwap.h"
#include "ui/controls/QuickItemAccessible.h"

#include <QMetaMethod>
#include <QQuickWindow>

namespace {

// TextInput.Password and TextInput.PasswordEchoOnEdit.
constexpr int passwordEcho = 2;
constexpr int passwordEchoOnEdit = 3;

// A field's node is made as the field is built, often before its echo mode is set: when the
// mode turns to a password one, the node made for plain text is dropped, and the next query
// makes the secret field's.
class EchoModeWatch : public QObject {
    Q_OBJECT
public:
    static EchoModeWatch& instance() {
        static EchoModeWatch watch;
        return watch;
    }
    void follow(QObject* field) {
        static const char* followed = "_korvuEchoModeFollowed";
        if (field->property(followed).toBool()) return;
        field->setProperty(followed, true);
        const QMetaObject* type = field->metaObject();
        const QMetaMethod changed = type->method(type->indexOfSignal(
            QMetaObject::normalizedSignature("echoModeChanged(QQuickTextInput::EchoMode)")));
        if (changed.isValid())
            connect(field, changed, this,
                    metaObject()->method(metaObject()->indexOfSlot("changed()")));
    }

public slots:
    void changed() {
        QObject* field = sender();
        if (!SecretFieldAccessible::holdsSecret(field)) return;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field);
        if (node && !dynamic_cast<SecretFieldAccessible*>(node))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    }
};

// Qt's text events carry the text itself (a field's events, what was typed): none leaves for
// the bus from a field that holds a secret. The others go on to the bus as before.
bool carriesText(QAccessible::Event type) {
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextAttributeChanged:
    case QAccessible::TextColumnChanged:
    case QAccessible::ValueChanged:
        return true;
    default:
        return false;
    }
}

void secretUpdateHandler(QAccessibleEvent* event);

void sendOn(QAccessibleEvent* event) {
    // Qt's own way to the bus is the one taken without a handler.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(secretUpdateHandler);
}

void secretUpdateHandler(QAccessibleEvent* event) {
    // A view swapping its rows wholesale tells the bus once, when it is done.
    if (AccessibleSwap::holds(event)) return;
    if (carriesText(event->type()) && SecretFieldAccessible::holdsSecret(event->object())) return;
    sendOn(event);
}

QAccessibleInterface* secretFieldFactory(const QString& /*className*/, QObject* object) {
    if (!object || !object->inherits("QQuickTextInput")) return nullptr;
    if (!SecretFieldAccessible::holdsSecret(object)) {
        EchoModeWatch::instance().follow(object);
        return nullptr;
    }
    return new SecretFieldAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

SecretFieldAccessible::SecretFieldAccessible(QQuickItem* field)
    : QAccessibleObject(field)
    , m_enabledWatch(QuickItemAccessible::announceEnabledChanges(field)) {}

SecretFieldAccessible::~SecretFieldAccessible() {
    QObject::disconnect(m_enabledWatch);
}

void SecretFieldAccessible::install() {
    // Qt asks the factories installed last first.
    static const bool installed = (QAccessible::installFactory(secretFieldFactory),
                                   QAccessible::installUpdateHandler(secretUpdateHandler), true);
    (void)installed;
}

bool SecretFieldAccessible::holdsSecret(const QObject* object) {
    if (!object || !object->inherits("QQuickTextInput")) return false;
    const int echo = object->property("echoMode").toInt();
    return echo == passwordEcho || echo == passwordEchoOnEdit;
}

QQuickItem* SecretFieldAccessible::field() const {
    return static_cast<QQuickItem*>(object());
}

QVariant SecretFieldAccessible::attached(const char* property) const {
    // The Accessible attached object is a child of the item it describes.
    for (QObject* child : object()->children())
        if (child->inherits("QQuickAccessibleAttached")) return child->property(property);
    return {};
}

QWindow* SecretFieldAccessible::window() const {
    return field()->window();
}

QAccessibleInterface* SecretFieldAccessible::parent() const {
    // The nearest item on the bus above the field, or the window under its content item.
    QQuickWindow* window = field()->window();
    for (QQuickItem* up = field()->parentItem(); up; up = up->parentItem()) {
        if (window && up == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(up)) return node;
    }
    return nullptr;
}

QAccessibleInterface* SecretFieldAccessible::child(int /*index*/) const {
    return nullptr;
}

int SecretFieldAccessible::childCount() const {
    return 0;
}

int SecretFieldAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
    return -1;
}

QString SecretFieldAccessible::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name: {
        // Qt Quick empties the field's Accessible.name as the field turns to a password one:
        // then the label its component declares (`name` in the settings, `nom` in the mail
        // views), else its placeholder.
        const QString named = attached("name").toString();
        if (!named.isEmpty()) return named;
        for (const char* label : {"name", "nom", "placeholderText"}) {
            const QString declared = object()->property(label).toString();
            if (!declared.isEmpty()) return declared;
        }
        return {};
    }
    case QAccessible::Description:
        return attached("description").toString();
    default:
        // Never the value: that is the secret.
        return {};
    }
}

QRect SecretFieldAccessible::rect() const {
    QQuickItem* item = field();
    if (!item->window() || !item->isVisible()) return {};
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(item->window()->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
}

QAccessible::Role SecretFieldAccessible::role() const {
    return QAccessible::EditableText;
}

QAccessible::State SecretFieldAccessible::state() const {
    QQuickItem* item = field();
    QAccessible::State state;
    state.passwordEdit = true;
    state.editable = !item->property("readOnly").toBool();
    state.readOnly = item->property("readOnly").toBool();
    state.focusable = item->activeFocusOnTab() || item->isEnabled();
    state.focused = item->hasActiveFocus();
    state.disabled = !item->isEnabled();
    state.invisible = !item->window() || !item->window()->isVisible() || !item->isVisible() ||
                      qFuzzyIsNull(item->opacity());
    return state;
}

void* SecretFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
}

void SecretFieldAccessible::selection(int /*selectionIndex*/, int* startOffset,
                                      int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

int SecretFieldAccessible::selectionCount() const {
    return 0;
}

void SecretFieldAccessible::addSelection(int /*startOffset*/, int /*endOffset*/) {}

void SecretFieldAccessible::removeSelection(int /*selectionIndex*/) {}

void SecretFieldAccessible::setSelection(int /*selectionIndex*/, int /*startOffset*/,
                                         int /*endOffset*/) {}

int SecretFieldAccessible::cursorPosition() const {
    return 0;
}

void SecretFieldAccessible::setCursorPosition(int /*position*/) {}

QString SecretFieldAccessible::text(int /*startOffset*/, int /*endOffset*/) const {
    return {};
}

int SecretFieldAccessible::characterCount() const {
    return 0;
}

QRect SecretFieldAccessible::characterRect(int /*offset*/) const {
    return {};
}

int SecretFieldAccessible::offsetAtPoint(const QPoint& /*point*/) const {
    return -1;
}

void SecretFieldAccessible::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

QString SecretFieldAccessible::attributes(int /*offset*/, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    return {};
}

QStringList SecretFieldAccessible::actionNames() const {
    return {setFocusAction()};
}

void SecretFieldAccessible::doAction(const QString& actionName) {
    if (actionName == setFocusAction()) field()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList SecretFieldAccessible::keyBindingsForAction(const QString& /*actionName*/) const {
    return {};
}

#include "SecretFieldAccessible.moc"
