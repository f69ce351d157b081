#pragma once

#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>

/// What the accessibility bus reads of a field that holds a secret (a text input whose echo
/// mode hides what is typed): a password field named by its `Accessible.name`, that takes the
/// focus, and whose text is never given. Qt Quick's own node for a text input hands its clear
/// text to any client of the bus and loses the field's name in password mode.
///
/// `install()` puts its factory before Qt Quick's; the node is made for each password input the
/// bus asks for, and lives in Qt's accessibility cache as Qt Quick's own nodes do.
class SecretFieldAccessible : public QAccessibleObject,
                              public QAccessibleTextInterface,
                              public QAccessibleActionInterface {
public:
    explicit SecretFieldAccessible(QQuickItem* field);
    ~SecretFieldAccessible();
    SecretFieldAccessible(const SecretFieldAccessible&) = delete;
    SecretFieldAccessible& operator=(const SecretFieldAccessible&) = delete;

    // Idempotent; to be called once Qt Quick is loaded, so that this factory is asked first.
    static void install();
    // Whether the item hides what is typed into it.
    [[nodiscard]] static bool holdsSecret(const QObject* object);

    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QString text(QAccessible::Text type) const override;
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface: an empty text with the caret where it is.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    [[nodiscard]] int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    [[nodiscard]] int cursorPosition() const override;
    void setCursorPosition(int position) override;
    [[nodiscard]] QString text(int startOffset, int endOffset) const override;
    [[nodiscard]] int characterCount() const override;
    [[nodiscard]] QRect characterRect(int offset) const override;
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    [[nodiscard]] QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The actions: the focus, as Qt Quick's own nodes offer it.
    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    [[nodiscard]] QQuickItem* field() const;
    // A property of the field's Accessible attached object (name, description).
    [[nodiscard]] QVariant attached(const char* property) const;

    QMetaObject::Connection m_enabledWatch;
};
