#pragma once

#include <QString>

/// The program's built-in self-tests, run by "--selftest": a banner, the checks of each group
/// (one line each), the totals, and the exit status 1 when any check failed. The groups join
/// this harness one by one; the harness itself is complete. Main thread; stateless apart from
/// its two counters.
namespace SelfTest {

/// Runs every group on the running application's event loop, stops the preview servers and
/// prints the totals; answers the exit status (0 when no check failed). `live` adds the live
/// agent group. Needs the application object, and returns only when the run has ended.
int run(bool live);

/// Reports one check: "  ok   <label>", or "  FAIL <label>" followed by " — <detail>" when
/// there is a detail, counted as a failure.
void expect(bool condition, const QString& label, const QString& detail = QString());

} // namespace SelfTest
