#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>

class OllamaClient;

/// The window's view of the local model server: whether it answered the last check, whether a
/// relaunch is under way, and the models offered to the user (local and cloud). The root view
/// refreshes it at start and on its periodic tick, and relaunches the server when the first
/// check finds it offline or when the user clicks the offline badge. Main thread; reads the
/// model client it is given, which must outlive it.
class OllamaServerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ollamaOnline READ ollamaOnline NOTIFY ollamaOnlineChanged)
    Q_PROPERTY(bool ollamaLaunching READ ollamaLaunching NOTIFY ollamaLaunchingChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY availableModelsChanged)

public:
    /// Waits before check number `check` (from 1) of a relaunch.
    using Pause = std::function<QCoro::Task<>(int check)>;

    static constexpr int maxChecks = 12;
    static constexpr std::chrono::milliseconds checkInterval{750};

    explicit OllamaServerState(OllamaClient& client, std::function<void()> launch = defaultLaunch(),
                               Pause pause = waitInterval, QObject* parent = nullptr);

    [[nodiscard]] bool ollamaOnline() const { return m_ollamaOnline; }
    [[nodiscard]] bool ollamaLaunching() const { return m_ollamaLaunching; }
    [[nodiscard]] QStringList availableModels() const { return m_availableModels; }

    /// Starts the server and waits for it in the background; ignored while one is under way.
    Q_INVOKABLE void relaunchOllama();
    /// Checks the server and reloads the models in the background.
    Q_INVOKABLE void refreshOllama();

    /// relaunchOllama() as a task that ends with the relaunch: at most maxChecks checks, each
    /// after a pause, then one refresh. Ends at once while another relaunch is under way.
    QCoro::Task<> relaunch();
    /// refreshOllama() as a task that ends once the results are published.
    QCoro::Task<> refresh();

    /// The local and cloud names together, without duplicates, in plain ascending order.
    [[nodiscard]] static QStringList mergedModels(const QStringList& local,
                                                  const QStringList& cloud);
    /// The pause of the window: checkInterval, whatever the check.
    static QCoro::Task<> waitInterval(int check);
    /// OllamaLauncher::launch.
    static std::function<void()> defaultLaunch();

signals:
    void ollamaOnlineChanged();
    void ollamaLaunchingChanged();
    void availableModelsChanged();

private:
    void setLaunching(bool launching);

    QPointer<OllamaClient> m_client;
    std::function<void()> m_launch;
    Pause m_pause;
    bool m_ollamaOnline = false;
    bool m_ollamaLaunching = false;
    QStringList m_availableModels;
};
