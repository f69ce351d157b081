/*
 * Keeps the chosen kind and the typed address, and on confirm() posts the matching notification
 * once the sheet has had time to close. formChanged follows a change of either, since canConfirm
 * and addressProblem depend on both.
 */
#include "ui/dialogs/ProjectKindChooser.h"

#include "store/NotificationCenter.h"
#include "store/ProjectManager.h"

#include <QTimer>

ProjectKindChooser::ProjectKindChooser(QObject* parent)
    : QObject(parent) {}

void ProjectKindChooser::setChoice(int choice) {
    // The range test relies on the kinds being numbered 0 to 2 without a gap: -1 or 3 is ignored.
    if (choice < newWorkspace || choice > repository || choice == m_choice) return;
    m_choice = choice;
    emit choiceChanged();
    emit formChanged();
}

void ProjectKindChooser::setRepoURL(const QString& text) {
    if (text == m_repoURL) return;
    m_repoURL = text;
    emit repoURLChanged();
    emit formChanged();
}

bool ProjectKindChooser::canConfirm() const {
    return m_choice != repository || ProjectManager::normalizedGitURL(m_repoURL).has_value();
}

QString ProjectKindChooser::confirmLabel() const {
    return m_choice == repository ? QStringLiteral("Cloner") : QStringLiteral("Suivant");
}

QString ProjectKindChooser::addressProblem() const {
    // An address not yet typed disables the button without being called invalid.
    if (m_choice != repository || m_repoURL.trimmed().isEmpty() || canConfirm()) return {};
    return QStringLiteral("Adresse invalide. Donne une URL https, git@…, ou owner/repo.");
}

void ProjectKindChooser::open() {
    setChoice(newWorkspace);
    setRepoURL(QString());
    if (m_shown) return;
    m_shown = true;
    emit shownChanged();
}

void ProjectKindChooser::dismiss() {
    if (!m_shown) return;
    m_shown = false;
    emit shownChanged();
}

void ProjectKindChooser::confirm() {
    if (!m_shown || !canConfirm()) return;
    dismiss();
    const int kind = m_choice;
    // The address goes on as typed: the clone normalises it again.
    const QString address = m_repoURL;
    // Kind and address are captured by value, since open() may reset the members during the delay.
    // With this as context, the call is dropped if the chooser is destroyed first.
    QTimer::singleShot(roadDelay, this, [kind, address] {
        NotificationCenter& centre = NotificationCenter::shared();
        switch (kind) {
        case newWorkspace:
            centre.post(NotificationName::newProject);
            break;
        case existingFolder:
            centre.post(NotificationName::openExistingFolder);
            break;
        // setChoice() lets only three values in, so what remains is the repository.
        default:
            centre.post(NotificationName::cloneRepo, address);
            break;
        }
    });
}
