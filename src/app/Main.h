#pragma once

/// The program's entry: the headless mode the command line names, else the window.
namespace Main {

/// Starts the window application; its exit status.
using WindowEntry = int (*)(int& argc, char** argv);

/// Runs the first headless mode whose flag is among the arguments (on an application without a
/// window), else `window`; the process's exit status.
int main(int& argc, char** argv, WindowEntry window);

/// Sets the names under which settings and data are kept; the same in every mode.
void setApplicationIdentity();

} // namespace Main
