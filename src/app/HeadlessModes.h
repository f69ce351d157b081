#pragma once

#include "app/CommandLine.h"
#include "app/MissionEngine.h"
#include "app/ModeSeams.h"
#include "app/ModeSupport.h"
#include "engine/TitleWait.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

/// The bodies of the headless modes. Each prints its report with `print` and answers the
/// process's exit code; run() picks the body of a request and hands it what the program holds.
namespace HeadlessModes {

using ModeSupport::Print;

/// How long the agent modes wait: for each run, then for the closing step of a run they stop,
/// then, before the exit, for the title asked of the model as the run's turn closed.
struct MissionLimits {
    std::chrono::milliseconds run;
    std::chrono::milliseconds closing{std::chrono::minutes(2)};
    std::chrono::milliseconds title{TitleWait::limit};
};

inline constexpr std::chrono::seconds missionRunLimit{1500};
inline constexpr std::chrono::seconds planPhaseLimit{900};

/// The body of every mode but the self-tests.
QCoro::Task<int> run(ModeRequest request, Print print);

/// "--mission": one agent request at the autonomous level.
QCoro::Task<int> mission(QString projectId, QString request, std::unique_ptr<MissionEngine> engine,
                         Print print, MissionLimits limits = {missionRunLimit});
/// "--mission-plan": one request in plan-first mode, its plan approved automatically.
QCoro::Task<int> missionPlan(QString projectId, QString request,
                             std::unique_ptr<MissionEngine> engine, Print print,
                             MissionLimits limits = {planPhaseLimit});
/// "--check": one page check.
QCoro::Task<int> check(QString projectId, QString page, Print print);
/// "--npmtest": node and npm in a temporary project.
QCoro::Task<int> npmtest(Print print);
/// "--chrono": one timed outline.
QCoro::Task<int> chrono(QString projectId, QString path, Print print);
/// "--lire": one media reading.
QCoro::Task<int> lire(QString projectId, QString path, Print print);
/// "--escalade": the choice of a stronger model for two fixed local models.
QCoro::Task<int> escalade(ModeSeams::EscalationChoice choice, Print print);

} // namespace HeadlessModes
