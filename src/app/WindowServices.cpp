#include "app/WindowServices.h"

#include "missions/MissionQueue.h"
#include "models/OllamaClient.h"

AppView::Services WindowServices::services() {
    AppView::Services services;
    services.checkStatus = []() -> QCoro::Task<bool> {
        co_return co_await OllamaClient::shared().checkStatus();
    };
    // The model server's status refresh and relaunch come with the server's launcher; until
    // then the window starts none and shows the server as offline.
    services.relaunchOllama = nullptr;
    services.refreshOllama = nullptr;
    services.pumpMissions = [] { MissionQueue::shared().pump(); };
    return services;
}
