/*
 * Keeps the server's online state and the merged model list up to date through coroutines.
 * relaunch() starts the server, polls until it answers or the checks run out, then hands over to
 * refresh(), which alone publishes the online state and the models. Either object may be destroyed
 * during a wait, so guarded pointers are tested after suspensions before members are used. Signals
 * go out only when a value changes.
 */
#include "models/OllamaServerState.h"

#include "models/OllamaClient.h"
#include "models/OllamaLauncher.h"

#include <QCoroTimer>
#include <algorithm>

OllamaServerState::OllamaServerState(OllamaClient& client, std::function<void()> launch,
                                     Pause pause, QObject* parent)
    : QObject(parent)
    , m_client(&client)
    , m_launch(std::move(launch))
    , m_pause(std::move(pause)) {}

std::function<void()> OllamaServerState::defaultLaunch() {
    return &OllamaLauncher::launch;
}

QCoro::Task<> OllamaServerState::waitInterval(int /*check*/) {
    co_await QCoro::sleepFor(checkInterval);
}

QStringList OllamaServerState::mergedModels(const QStringList& local, const QStringList& cloud) {
    QStringList names = local + cloud;
    // Sorting first is required: std::unique removes only neighbouring duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void OllamaServerState::setLaunching(bool launching) {
    if (m_ollamaLaunching == launching) return;
    m_ollamaLaunching = launching;
    emit ollamaLaunchingChanged();
}

void OllamaServerState::relaunchOllama() {
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    relaunch();
}

void OllamaServerState::refreshOllama() {
    refresh();
}

QCoro::Task<> OllamaServerState::relaunch() {
    if (m_ollamaLaunching) co_return;
    // Set before the first suspension, so a second call made during the wait returns at the guard
    // above.
    setLaunching(true);
    if (m_launch) m_launch();

    QPointer<OllamaServerState> self(this);
    for (int check = 1; check <= maxChecks; ++check) {
        // With the default pause, twelve checks wait 12 × 750 ms, 9 seconds in all, plus the time
        // the checks take.
        co_await m_pause(check);
        if (!self || !m_client) co_return;
        const bool answered = co_await m_client->checkStatus();
        if (!self) co_return;
        if (answered) break;
    }
    // Reached after an answer and after the last failed check alike, so a server that stayed
    // silent is also published as such.
    co_await refresh();
    // The relaunch itself never says the server is online: the refresh it ends with does.
    if (self) setLaunching(false);
}

QCoro::Task<> OllamaServerState::refresh() {
    QPointer<OllamaServerState> self(this);
    QPointer<OllamaClient> client = m_client;
    if (!client) co_return;
    const bool online = co_await client->checkStatus();
    if (!self || !client) co_return;
    // Copied before the next suspension, so the local names no longer depend on the client.
    const QStringList local = client->models();
    const QStringList cloud = co_await client->cloudCatalog();
    if (!self) co_return;

    // Two refreshes may overlap; the last to finish wins.
    if (m_ollamaOnline != online) {
        m_ollamaOnline = online;
        emit ollamaOnlineChanged();
    }
    const QStringList models = mergedModels(local, cloud);
    if (m_availableModels != models) {
        m_availableModels = models;
        emit availableModelsChanged();
    }
}
