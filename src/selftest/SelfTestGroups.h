#pragma once

#include <QCoroTask>
#include <QString>

// What the groups of the self-tests share with the harness: the line printer, the check
// primitive, the skip line, and one function per group. Main thread only.
namespace SelfTest {

/// What a check's detail shows for a value that is absent.
inline const QString nil = QStringLiteral("nil");

/// Prints `text` and a line feed on standard output, at once.
void printLine(const QString& text);

/// A value from outside (a server's address, a model's name, a tool's answer) on one line: its
/// line breaks, each run of them, become " | ", so it never reads as a line of its own.
[[nodiscard]] QString oneLine(const QString& value);

/// Reports one check: "  ok   <label>", or "  FAIL <label>" followed by " — <detail>" when
/// there is a detail, counted as a failure; label and detail each on one line (oneLine()).
void expect(bool condition, const QString& label, const QString& detail = QString());

/// "  skip <reason>": a check that cannot run here, counted neither way; on one line.
void skip(const QString& reason);

/// "Analyse des appels d'outils": how tool calls are read out of a model's text.
void testParser();
/// "Routage cloud (compte puis cle BYOK)": routes, cloud error texts, model names, keyring.
void testBYOKRouting();
/// "Workspace et outils": the agent's tools run for real on one temporary project.
QCoro::Task<> testWorkspace();
/// "Connecteurs (...)": device-code replies, remote MCP replies, remote servers of mcp.json.
void testConnecteurs();
/// "Compte Korvu (<serveur>)": a throw-away account on the account server named for the run.
QCoro::Task<> testCompte(const QString& serveur);
/// "Boucle agent reelle (Ollama)": the real engine against the model server, with "--live".
QCoro::Task<> testLiveAgent();

} // namespace SelfTest
