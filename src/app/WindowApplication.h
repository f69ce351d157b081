#pragma once

/// The window application: the main window, its delegate and its QML views.
namespace WindowApplication {

/// Opens the main window and runs until it closes; the exit status. Refuses at once, with a
/// message naming the fix, when there is no display to open it on.
int run(int& argc, char** argv);

} // namespace WindowApplication
