#pragma once

#include <QString>
#include <optional>

/// Starts the local model server when the window finds it offline. The server is not ours
/// once started: nothing keeps a handle on it and nothing stops it when the application ends.
namespace OllamaLauncher {

/// The folders searched for the server: the inherited PATH, when there is one, followed by the
/// usual program folders.
[[nodiscard]] QString searchPath(const std::optional<QString>& inherited);

/// The `ollama` program on searchPath(), absolute folders only (a relative or empty entry
/// would make the working folder decide what runs); empty when there is none.
[[nodiscard]] QString serverProgram(const QString& searchPath);

/// Starts `ollama serve` detached, in its own session, with its output discarded and PATH set
/// to searchPath(); does nothing when no such program exists. Never waits, never reports.
void launch();

} // namespace OllamaLauncher
