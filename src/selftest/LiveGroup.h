#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

class ChatViewModel;

namespace SelfTest {

/// What the sections of the live agent group share: the models the local server lists, the
/// model under test, the temporary project and the engine and conversation of the site-building
/// turn, which the open request continues. Made and ended by testLiveAgent().
struct LiveGroup {
    QStringList installedModels;
    QString testModel;
    /// The temporary project's id, "__autotest_live__".
    QString projectId;
    /// The engine of the site-building turn, at the autonomous level.
    std::shared_ptr<ChatViewModel> siteEngine;
    QString siteConversationId;
};

/// Streaming, stop reasons and the site-building turn.
QCoro::Task<> liveStreamingAndSite(LiveGroup& group);
/// Vision, export, dropped files, audio slicing and listening by proxy.
QCoro::Task<> liveMedia(LiveGroup& group);
/// Escalation, sub-agent, unattended mission and the open request.
QCoro::Task<> liveEscalationAndMissions(LiveGroup& group);

} // namespace SelfTest
