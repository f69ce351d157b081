#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChatViewModel;

/// The permission sheet's state: the request the followed conversation engine has pending
/// (its own or a sub-agent's, which asks through its parent), worded for the sheet, and the
/// two answers. An answer names the request it was given for, so a sheet that outlived its
/// request answers nothing. Follows one engine, which the root view owns. Main thread.
class PermissionPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the project dialogs")

    Q_PROPERTY(bool shown READ shown NOTIFY requestChanged)
    Q_PROPERTY(QString requestId READ requestId NOTIFY requestChanged)
    Q_PROPERTY(QString tool READ tool NOTIFY requestChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY requestChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY requestChanged)

public:
    explicit PermissionPrompt(QObject* parent = nullptr);

    // The engine whose pending request the sheet shows; none shows nothing.
    void follow(ChatViewModel* engine);

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString requestId() const;
    [[nodiscard]] QString tool() const;
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString explanation() const;
    // Everything the call will run with, whole: the command, or every argument of the call.
    [[nodiscard]] QString detail() const;

    // The sentence that says what the agent is about to do, by the tool's name.
    static QString explanationFor(const QString& tool);
    static QString titleFor(const QString& tool);

    // Each answers the pending request only when it is the one named; false otherwise.
    Q_INVOKABLE bool accept(const QString& requestId);
    Q_INVOKABLE bool refuse(const QString& requestId);

signals:
    void requestChanged();

private:
    [[nodiscard]] bool isPending(const QString& requestId) const;

    QPointer<ChatViewModel> m_engine;
    QMetaObject::Connection m_following;
};
