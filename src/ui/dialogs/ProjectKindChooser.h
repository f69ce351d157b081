#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>

/// The kind chooser's state: which of the three kinds of project is chosen and, for a clone,
/// the address typed. It creates nothing: confirming closes it and, once it is gone, starts
/// the chosen road through the shell's notifications (the new project sheet, the folder
/// picker, or a clone). Each presentation opens on the first kind with an empty address.
/// Main thread.
class ProjectKindChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the project dialogs")

    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int choice READ choice WRITE setChoice NOTIFY choiceChanged)
    Q_PROPERTY(QString repoURL READ repoURL WRITE setRepoURL NOTIFY repoURLChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY formChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY choiceChanged)
    // Why a typed address cannot be cloned; empty while there is nothing to say.
    Q_PROPERTY(QString addressProblem READ addressProblem NOTIFY formChanged)

public:
    enum Kind {
        newWorkspace = 0,
        existingFolder = 1,
        repository = 2
    };
    Q_ENUM(Kind)

    // The sheet is gone by then: the next sheet or the picker opens over a clear window.
    static constexpr std::chrono::milliseconds roadDelay{300};

    explicit ProjectKindChooser(QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] int choice() const { return m_choice; }
    void setChoice(int choice);
    [[nodiscard]] QString repoURL() const { return m_repoURL; }
    void setRepoURL(const QString& text);
    [[nodiscard]] bool canConfirm() const;
    [[nodiscard]] QString confirmLabel() const;
    [[nodiscard]] QString addressProblem() const;

    Q_INVOKABLE void open();
    Q_INVOKABLE void dismiss();
    // Closes the sheet, then starts the chosen road; nothing while the button is disabled.
    Q_INVOKABLE void confirm();

signals:
    void shownChanged();
    void choiceChanged();
    void repoURLChanged();
    void formChanged();

private:
    bool m_shown = false;
    int m_choice = newWorkspace;
    QString m_repoURL;
};
