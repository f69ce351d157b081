#pragma once

#include "engine/ChatViewModel.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <chrono>
#include <memory>

/// The wait of whoever lets an engine go after its turn: the title its closing step asked of
/// the model is written only while the engine exists.
namespace TitleWait {

/// How long a title is waited for: a model that gives none by then is not worth holding on.
inline constexpr std::chrono::seconds limit{60};

/// Waits until every title `engine` asked for is written, or the deadline; whether they are.
/// Holds the engine meanwhile.
QCoro::Task<bool> until(std::shared_ptr<ChatViewModel> engine, QDeadlineTimer deadline);

} // namespace TitleWait
