#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The pieces of the Blender tool: where Blender is, how its output is read, and the command
// lines of a local and of a remote run.
namespace BlenderTool {

// The local Blender: "blenderPath" (an application bundle through its executable), else the
// first of the fixed locations that is an executable file.
std::optional<QString> blenderBinaryPath();
QStringList fixedLocations();

// "blenderRemote" trimmed of spaces and tabs: "user@host", empty when none.
QString blenderRemoteHost();

// Whether a script's file name is plain: letters, digits, "_", "." and "-", not starting with
// "." or "-", ending in ".py". It is the name Blender runs on the remote machine.
bool isPlainScriptName(const QString& name);

// The line of the script where a Python traceback in `output` points: the last
// File "…<script name>…", line <n> of the traceback.
std::optional<int> pythonErrorLine(const QString& output, const QString& scriptPath);

// The text as a JSON string literal, quotes included, "/" written "\/".
QString jsonString(const QString& text);

// Runs the workspace script with the local Blender, in the workspace.
QString localCommandLine(const QString& blender, const QString& script);

// Copies the script into a run folder of the remote machine, runs Blender there, copies back
// what the run left into the workspace root, and removes the folder whatever happened.
// `remoteCommand` is the user's own command line for the remote shell; every other value is
// quoted once for each shell it passes through.
QString remoteCommandLine(const QString& host, const QString& script, const QString& runFolder,
                          const QString& remoteCommand);

} // namespace BlenderTool
