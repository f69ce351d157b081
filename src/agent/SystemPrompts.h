#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The system prompts of the agent and discussion modes, the text documentation of the tools
// and the French date they carry. Each prompt is a plain function of its inputs, of the user
// memory file and of the moment given (now by default), all read when it is built.

/// The date as "samedi 12 décembre 2026, 09h05" in French (the locale's own month and day
/// names), in the system's time zone.
QString frenchNow(const QDateTime& date = QDateTime::currentDateTime());

/// "DATE ET HEURE REELLES : ..." with the warning that the model's knowledge may be dated;
/// with `canSearch`, the advice to check with the search tools.
QString dateBanner(bool canSearch, const QDateTime& now = QDateTime::currentDateTime());

/// The agent-mode prompt: identity, date, native-call notes, environment, user memory, project
/// instructions, tool documentation, skills, MCP tools, project memory, workspace and
/// references, joined by blank lines (optional parts left out when empty).
QString agentSystemPrompt(const QString& projectInstructions, const QString& workspaceOutline,
                          const QString& referenceText, const QString& environment,
                          const std::optional<QString>& projectMemory, const QString& skills,
                          const QString& mcpTools, bool nativeTools,
                          const QDateTime& now = QDateTime::currentDateTime());

/// The discussion and capture prompt: plain conversation, no tools.
QString chatSystemPrompt(const QString& projectInstructions, const QString& referenceText,
                         const QDateTime& now = QDateTime::currentDateTime());

/// The text documentation of every tool, built once on first use.
const QString& AGENT_TOOLS_DOC();
