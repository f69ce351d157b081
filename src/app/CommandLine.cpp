/*
 * One constant table ties each mode to its flag, to whether it reads values and to their
 * fallbacks; both functions walk it. The first row whose flag is present decides the request, and
 * flags of later rows are then ignored.
 */
#include "app/CommandLine.h"

#include <array>

namespace {

// The two defaults are read only when takesArguments is true; other modes get null strings.
struct ModeFlag {
    HeadlessMode mode;
    const char* flag;
    bool takesArguments;
    const char* default1;
    const char* default2;
};

// Tested in this order; the order on the command line does not matter.
constexpr std::array<ModeFlag, 8> modeFlags{{
    {HeadlessMode::mission, "--mission", true, "mission", "Dis bonjour."},
    {HeadlessMode::missionPlan, "--mission-plan", true, "mission_plan", "Dis bonjour."},
    {HeadlessMode::check, "--check", true, "", "index.html"},
    {HeadlessMode::npmtest, "--npmtest", false, "", ""},
    {HeadlessMode::chrono, "--chrono", true, "", ""},
    {HeadlessMode::lire, "--lire", true, "", ""},
    {HeadlessMode::escalade, "--escalade", false, "", ""},
    {HeadlessMode::selftest, "--selftest", false, "", ""},
}};

} // namespace

QString CommandLine::flag(HeadlessMode mode) {
    for (const ModeFlag& entry : modeFlags) {
        if (entry.mode == mode) return QString::fromLatin1(entry.flag);
    }
    return {};
}

std::optional<ModeRequest> CommandLine::selectMode(const QStringList& arguments) {
    for (const ModeFlag& entry : modeFlags) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(entry.flag));
        if (at < 0) continue;
        ModeRequest request;
        request.mode = entry.mode;
        if (entry.takesArguments) {
            // Each value falls back on its own: with {"--mission", "p1"}, at is 0, so argument1 is
            // "p1", while index 2 is past the end and argument2 becomes "Dis bonjour.".
            request.argument1 = at + 1 < arguments.size() ? arguments.at(at + 1)
                                                          : QString::fromUtf8(entry.default1);
            request.argument2 = at + 2 < arguments.size() ? arguments.at(at + 2)
                                                          : QString::fromUtf8(entry.default2);
        }
        // "--live" has no row, so alone it selects no mode.
        request.live =
            entry.mode == HeadlessMode::selftest && arguments.contains(QStringLiteral("--live"));
        return request;
    }
    return std::nullopt;
}
