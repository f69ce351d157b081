/*
 * Blocks each request that the given policy refuses; with an empty policy, nothing is blocked.
 */
#include "backends/web/engine/PilotRequestFilter.h"

PilotRequestFilter::PilotRequestFilter(Policy policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_policy(std::move(policy)) {}

void PilotRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (m_policy && !m_policy(info.requestUrl())) info.block(true);
}
