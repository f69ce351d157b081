#pragma once

#include <QString>
#include <optional>

// A stable identity for this machine that is safe to hand to a server: a keyed hash of the
// system's machine id (/etc/machine-id), so the raw id never leaves the machine and other
// applications cannot link their ids to ours.
namespace MachineIdentity {

// Upper-case UUID text derived from the machine id and `application`; absent when the machine
// id file is missing, unreadable or empty.
std::optional<QString>
appSpecificId(const QString& application,
              const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

} // namespace MachineIdentity
