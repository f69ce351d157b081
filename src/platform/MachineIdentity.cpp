#include "platform/MachineIdentity.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace MachineIdentity {

std::optional<QString> appSpecificId(const QString& application, const QString& machineIdFile) {
    QFile file(machineIdFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray machineId = file.readAll().trimmed();
    if (machineId.isEmpty()) return std::nullopt;

    // HMAC-SHA256 keyed by the machine id over the application's name, cut to 128 bits and
    // marked as a version 4 UUID: one-way, and different for every application.
    QByteArray digest = QMessageAuthenticationCode::hash(application.toUtf8(), machineId,
                                                         QCryptographicHash::Sha256)
                            .left(16);
    digest[6] = char((quint8(digest[6]) & 0x0F) | 0x40);
    digest[8] = char((quint8(digest[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace MachineIdentity
