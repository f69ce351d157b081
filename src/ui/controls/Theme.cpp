#include "ui/controls/Theme.h"

#include <QVariantMap>

Theme::Theme(QObject* parent)
    : QObject(parent) {}

const QList<Theme::DossierCouleur>& Theme::dossierCouleurs() {
    static const QList<DossierCouleur> palette{
        {QStringLiteral("turquoise"), QColor(0x4E, 0xCD, 0xC4)},
        {QStringLiteral("vert"), QColor(0x7B, 0xC9, 0x8A)},
        {QStringLiteral("ambre"), QColor(0xDD, 0xB0, 0x60)},
        {QStringLiteral("corail"), QColor(0xE0, 0x8E, 0x85)},
        {QStringLiteral("rose"), QColor(0xD9, 0x90, 0xB4)},
        {QStringLiteral("violet"), QColor(0xA7, 0x94, 0xE8)},
        {QStringLiteral("indigo"), QColor(0x8A, 0xA0, 0xE8)},
        {QStringLiteral("bleu"), QColor(0x74, 0xB3, 0xDC)},
    };
    return palette;
}

QVariantList Theme::dossierCouleursForViews() {
    QVariantList entries;
    for (const DossierCouleur& entry : dossierCouleurs())
        entries.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                   {QStringLiteral("color"), entry.color}});
    return entries;
}
