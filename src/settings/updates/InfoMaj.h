#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

/// The update feed's record: the published version, its package's address and SHA-256 digest,
/// its size, free notes, and the release key's signature over the digest.
struct InfoMaj {
    QString version;
    QString url;
    QString sha256; // hexadecimal, either case
    std::optional<qint64> taille;
    std::optional<QString> notes;
    std::optional<QString> signature; // Ed25519 over the raw digest, base64

    [[nodiscard]] QJsonObject toJson() const;
    // Nothing unless "version", "url" and "sha256" are texts; optional keys may be null.
    static std::optional<InfoMaj> fromJson(const QJsonObject& object);
    bool operator==(const InfoMaj&) const = default;
};
