/*
 * Converts the feed's record to and from JSON. Reading refuses the whole record when a known key
 * has the wrong type, but does not judge the texts themselves. Unset optional fields are left out
 * on writing and read back as unset.
 */
#include "settings/updates/InfoMaj.h"

#include <QJsonValue>

QJsonObject InfoMaj::toJson() const {
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("sha256"), sha256}};
    // JSON numbers are doubles here, exact for whole sizes up to 2^53.
    if (taille) object.insert(QStringLiteral("taille"), double(*taille));
    if (notes) object.insert(QStringLiteral("notes"), *notes);
    if (signature) object.insert(QStringLiteral("signature"), *signature);
    return object;
}

std::optional<InfoMaj> InfoMaj::fromJson(const QJsonObject& object) {
    const QJsonValue version = object.value(u"version");
    const QJsonValue url = object.value(u"url");
    const QJsonValue sha256 = object.value(u"sha256");
    if (!version.isString() || !url.isString() || !sha256.isString()) return std::nullopt;
    InfoMaj info{version.toString(), url.toString(), sha256.toString(), {}, {}, {}};
    const QJsonValue taille = object.value(u"taille");
    if (taille.isDouble()) {
        const double value = taille.toDouble();
        // A fraction is refused: 1234.5 converts to 1234 and no longer matches. Zero and negative
        // sizes pass; telecharger then uses the server's announced size.
        if (value != double(qint64(value))) return std::nullopt;
        info.taille = qint64(value);
    } else if (!taille.isNull() && !taille.isUndefined()) {
        return std::nullopt;
    }
    // The pointers lead into info, so both optional texts are filled in place under one rule.
    for (const auto& [key, field] :
         {std::pair{u"notes", &info.notes}, std::pair{u"signature", &info.signature}}) {
        const QJsonValue value = object.value(key);
        if (value.isString())
            *field = value.toString();
        else if (!value.isNull() && !value.isUndefined())
            return std::nullopt;
    }
    return info;
}
