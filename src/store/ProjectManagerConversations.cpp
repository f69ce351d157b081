/*
 * Answers every project id, even an unknown one, with an empty conversation list.
 */
#include "ProjectManager.h"

QList<Conversation> ProjectManager::loadConversations(const QString& projectId) {
    Q_UNUSED(projectId);
    return {};
}
