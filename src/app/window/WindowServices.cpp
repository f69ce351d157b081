/*
 * Binds the root view's hooks to the application's shared objects, so that the view calls through
 * an AppView::Services value. Most hooks run their target when called. The mail desk hook opens a
 * library at that point and gives back null when its entry is not found.
 */
#include "app/window/WindowServices.h"

#include "engine/ChatViewModel.h"
#include "mail/desk/MailDesk.h"
#include "missions/EngineMissionRunner.h"
#include "missions/MissionQueue.h"
#include "models/AccountStore.h"
#include "models/OllamaClient.h"
#include "models/OllamaServerState.h"
#include "platform/OnDemandLibrary.h"
#include "settings/updates/GestionnaireMaj.h"

#include <QDebug>
#include <memory>

AppView::Services WindowServices::services() {
    AppView::Services services;
    services.checkStatus = []() -> QCoro::Task<bool> {
        co_return co_await OllamaClient::shared().checkStatus();
    };
    // One server state for the window, alive as long as the services that reach it.
    auto server = std::make_shared<OllamaServerState>(OllamaClient::shared());
    services.relaunchOllama = [server] { server->relaunchOllama(); };
    services.refreshOllama = [server] { server->refreshOllama(); };
    services.ollamaServer = server;
    services.pumpMissions = [] { MissionQueue::shared().pumpWhenDue(); };
    services.refreshAccount = [] { AccountStore::refresh(); };
    services.checkUpdates = [] { GestionnaireMaj::shared().verifier(true); };
    services.missions = &MissionQueue::shared();
    // Looked up afresh at each call, as the runner may not exist yet; null stands for no runner,
    // and callers must expect it.
    services.runningEngine = []() -> QObject* {
        const auto* runner = MissionQueue::shared().findChild<EngineMissionRunner*>();
        return runner ? runner->runningEngine().get() : nullptr;
    };
    services.mailDesk = mailDesk;
    return services;
}

QObject* WindowServices::mailDesk(QObject* parent) {
    QString error;
    // The cast is unchecked: the library's exported function must keep the exact signature of
    // MailDesk::Entry.
    const auto entry = reinterpret_cast<MailDesk::Entry>(
        OnDemandLibrary::entry(MailDesk::libraryFile, MailDesk::entryName, &error));
    if (!entry) {
        qWarning().noquote() << "The mail desk cannot open:" << error;
        return nullptr;
    }
    return entry(parent);
}
