/*
 * Words the followed engine's pending permission request for the sheet and carries the answer
 * back. No part of the request is kept here: each getter reads it from the engine again, and
 * requestChanged tells the bindings to do so. accept() and refuse() both pass through isPending()
 * before they reach the engine.
 */
#include "ui/dialogs/PermissionPrompt.h"

#include "agent/ToolPresentation.h"
#include "engine/ChatViewModel.h"

PermissionPrompt::PermissionPrompt(QObject* parent)
    : QObject(parent) {}

void PermissionPrompt::follow(ChatViewModel* engine) {
    if (m_engine == engine) return;
    // The former engine must stop signalling here, or its requests would refresh a sheet that
    // shows another's. On the first call the connection is empty and this does nothing.
    disconnect(m_following);
    m_engine = engine;
    if (engine)
        m_following = connect(engine, &ChatViewModel::pendingPermissionChanged, this,
                              &PermissionPrompt::requestChanged);
    // The new engine may already have a request waiting, which its own signal would not announce
    // again.
    emit requestChanged();
}

bool PermissionPrompt::shown() const {
    // m_engine is a QPointer and turns null when the engine is destroyed. The other getters check
    // shown() before they dereference the engine or its request.
    return m_engine && m_engine->hasPendingPermission();
}

QString PermissionPrompt::requestId() const {
    return shown() ? m_engine->pendingPermission()->id.toString(QUuid::WithoutBraces) : QString();
}

QString PermissionPrompt::tool() const {
    return shown() ? m_engine->pendingPermission()->tool : QString();
}

QString PermissionPrompt::symbol() const {
    return shown() ? toolIconName(tool()) : QString();
}

QString PermissionPrompt::title() const {
    return shown() ? titleFor(tool()) : QString();
}

QString PermissionPrompt::explanation() const {
    return shown() ? explanationFor(tool()) : QString();
}

QString PermissionPrompt::detail() const {
    if (!shown()) return {};
    const PermissionRequest& request = *m_engine->pendingPermission();
    // The label may be cut short for the transcript; consent is given to the whole call.
    const QString whole = request.details.isEmpty() ? request.label : request.details;
    // An empty call is shown as such, so the user does not face a blank space.
    return whole.isEmpty() ? QStringLiteral("(vide)") : whole;
}

// Names are matched exactly, and an unlisted tool gets the general sentence at the end.
QString PermissionPrompt::explanationFor(const QString& tool) {
    if (tool == QLatin1String("execute"))
        return QStringLiteral("L'agent veut lancer cette commande dans le workspace :");
    if (tool == QLatin1String("lancer"))
        return QStringLiteral("L'agent veut demarrer ce serveur en arriere-plan :");
    if (tool == QLatin1String("delete")) return QStringLiteral("L'agent veut supprimer ceci :");
    if (tool == QLatin1String("naviguer"))
        return QStringLiteral("L'agent veut ouvrir ce site dans son navigateur invisible :");
    if (tool == QLatin1String("check"))
        return QStringLiteral("L'agent veut tester cette adresse dans un navigateur :");
    if (tool == QLatin1String("write") || tool == QLatin1String("edit") ||
        tool == QLatin1String("move"))
        return QStringLiteral("L'agent veut modifier ce fichier de ton dossier :");
    return QStringLiteral("L'agent demande l'autorisation pour :");
}

QString PermissionPrompt::titleFor(const QString& tool) {
    return QStringLiteral("Autorisation — ") + toolFrenchVerb(tool);
}

bool PermissionPrompt::isPending(const QString& requestId) const {
    // If the sheet was drawn for request A and B is now pending, an answer naming A returns false
    // and B keeps waiting.
    return shown() && !requestId.isEmpty() && this->requestId() == requestId;
}

bool PermissionPrompt::accept(const QString& requestId) {
    if (!isPending(requestId)) return false;
    m_engine->acceptPermission();
    return true;
}

bool PermissionPrompt::refuse(const QString& requestId) {
    if (!isPending(requestId)) return false;
    m_engine->refusePermission();
    return true;
}
