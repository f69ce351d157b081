/*
 * Keeps the chosen call and the refreshed copy a re-run brings back; shownValue(), canRerun() and
 * rerun() all read through shown(), which prefers the copy. rerun() does the checks and starts the
 * coroutine runAgain(), which waits on the function given to setRerun(). Until that function is
 * set, nothing can run.
 */
#include "ui/main/chat/ToolInspector.h"

#include "ui/main/chat/ChatItemsModel.h"

#include <QPointer>

void ToolInspector::setInvocation(const std::optional<ToolInvocation>& invocation) {
    if (invocation == m_invocation) return;
    // New data under the same id keeps an earlier re-run's result on show; only another call, or
    // none, drops it.
    const bool otherCall = !invocation || !m_invocation || invocation->id != m_invocation->id;
    m_invocation = invocation;
    if (otherCall) m_refreshed.reset();
    emit shownChanged();
}

void ToolInspector::setRerun(Rerun rerun, CanRerun canRerun) {
    m_rerun = std::move(rerun);
    m_canRerun = std::move(canRerun);
    emit shownChanged();
}

std::optional<ToolInvocation> ToolInspector::shown() const {
    return m_refreshed ? m_refreshed : m_invocation;
}

QVariantMap ToolInspector::shownValue() const {
    const std::optional<ToolInvocation> call = shown();
    return call ? ChatItemsModel::toolValue(*call, false) : QVariantMap();
}

bool ToolInspector::canRerun() const {
    const std::optional<ToolInvocation> call = shown();
    return call && m_rerun && (!m_canRerun || m_canRerun(*call));
}

void ToolInspector::rerun() {
    const std::optional<ToolInvocation> call = shown();
    if (m_running || !call || !canRerun()) return;
    runAgain(*call);
}

QCoro::Task<> ToolInspector::runAgain(ToolInvocation call) {
    m_running = true;
    emit runningChanged();
    // The call the user is looking at when the re-run starts; the result belongs to it alone.
    const QUuid chosen = m_invocation ? m_invocation->id : QUuid();
    QPointer<ToolInspector> self(this);
    // Kept in this frame: the call may outlive a later setRerun().
    const Rerun again = m_rerun;
    const std::optional<ToolInvocation> result = co_await again(call);
    // The panel may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) co_return;
    // Cleared even when the result is dropped below, or rerun() would refuse from then on.
    m_running = false;
    emit runningChanged();
    if (!result || !m_invocation || m_invocation->id != chosen) co_return;
    m_refreshed = result;
    emit shownChanged();
}
