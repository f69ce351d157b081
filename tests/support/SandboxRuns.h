#pragma once

// For the cases that need the sandbox: where bubblewrap cannot run, each fails on the one line
// that names the cause, not on the symptom of a command that ran unconfined.

#include "platform/Sandbox.h"

#include <gtest/gtest.h>

/// Use as ASSERT_TRUE(sandboxRuns()) at the start of the case or in its set-up.
inline testing::AssertionResult sandboxRuns() {
    if (const auto cause = Sandbox::unusableReason())
        return testing::AssertionFailure()
               << "bubblewrap cannot run here: " << cause->toStdString();
    return testing::AssertionSuccess();
}
