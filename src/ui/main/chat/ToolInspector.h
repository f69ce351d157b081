#pragma once

#include "store/ToolInvocation.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

/// The side panel's state for one inspected tool call: the call the window chose, or the
/// result of its last re-run, and whether a re-run is in flight. A re-run that ends after
/// another call was chosen is dropped, so the panel never shows a result for a call the user
/// has left. Owned by the chat controller; the window's root view chooses the call.
class ToolInspector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat controller")
    Q_PROPERTY(bool hasInvocation READ hasInvocation NOTIFY shownChanged)
    Q_PROPERTY(QVariantMap shown READ shownValue NOTIFY shownChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool canRerun READ canRerun NOTIFY shownChanged)

public:
    // Runs the call again; its new invocation, or none when there is nothing to show.
    using Rerun = std::function<QCoro::Task<std::optional<ToolInvocation>>(ToolInvocation)>;
    // Which calls can run again.
    using CanRerun = std::function<bool(const ToolInvocation&)>;

    using QObject::QObject;

    /// The call chosen for inspection; another id drops the result of an earlier re-run.
    void setInvocation(const std::optional<ToolInvocation>& invocation);
    void setRerun(Rerun rerun, CanRerun canRerun);

    [[nodiscard]] bool hasInvocation() const { return m_invocation.has_value(); }
    /// The re-run's result when there is one, else the chosen call.
    [[nodiscard]] std::optional<ToolInvocation> shown() const;
    [[nodiscard]] QVariantMap shownValue() const;
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool canRerun() const;

    /// Runs the shown call again; nothing while a re-run is in flight.
    Q_INVOKABLE void rerun();
    Q_INVOKABLE void close() { emit closeRequested(); }

signals:
    void shownChanged();
    void runningChanged();
    void closeRequested();

private:
    QCoro::Task<> runAgain(ToolInvocation call);

    std::optional<ToolInvocation> m_invocation;
    std::optional<ToolInvocation> m_refreshed;
    bool m_running = false;
    Rerun m_rerun;
    CanRerun m_canRerun;
};
