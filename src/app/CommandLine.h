#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The program's headless modes, in the order their flags are tested.
enum class HeadlessMode {
    mission,
    missionPlan,
    check,
    npmtest,
    chrono,
    lire,
    escalade,
    selftest
};

/// A headless mode asked for on the command line, with its two arguments (defaults filled in;
/// empty for modes without arguments) and, for the self-tests, whether "--live" was given.
struct ModeRequest {
    HeadlessMode mode = HeadlessMode::mission;
    QString argument1;
    QString argument2;
    bool live = false;

    bool operator==(const ModeRequest&) const = default;
};

/// The reading of the command line: which mode runs, whatever the order of the arguments.
namespace CommandLine {

/// The flag of a mode ("--mission", "--mission-plan"...).
[[nodiscard]] QString flag(HeadlessMode mode);

/// The first mode of the table whose flag is one of `arguments` (the process arguments after
/// the program's name), matched whole; nothing when the window application should start.
/// Values are the elements right after the flag's first occurrence, taken as they stand (a
/// flag among them included).
[[nodiscard]] std::optional<ModeRequest> selectMode(const QStringList& arguments);

} // namespace CommandLine
