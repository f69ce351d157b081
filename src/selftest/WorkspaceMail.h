#pragma once

#include <QByteArray>

// The mail checks of the workspace group: header words and addresses, a raw message, the IMAP
// host rule, the triage prompt, the HTML purifier, the tolerant JSON parser and the recipient
// address. No network, no tool.
namespace WorkspaceMail {

/// The raw message the checks decode: a payment notice, lines ended by CR LF.
QByteArray rawMessage();

/// Runs the checks with `raw` as the raw message; false, after one failed check, when it does
/// not decode, and the checks after it are not made.
bool run(const QByteArray& raw);

} // namespace WorkspaceMail
