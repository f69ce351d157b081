#pragma once

#include <QCoroTask>
#include <QUuid>

class MissionQueue;

/// Runs one due mission to its end for the queue: the conversation engine implements it. The
/// queue calls `run` from its worker, one mission at a time, and `stop` when the user stops the
/// running mission; the runner records every outcome through the queue.
class MissionRunner {
public:
    virtual ~MissionRunner() = default;
    virtual QCoro::Task<> run(MissionQueue* queue, QUuid missionId) = 0;
    virtual void stop() = 0;
};
