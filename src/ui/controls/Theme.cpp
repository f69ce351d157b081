/*
 * Supplies the window's colours, gradient stops, section font and folder palette. Some tokens are
 * drawn from others: a change to accent() also reaches accentSoft() and the first palette entry,
 * and one to diffAdd() or diffRemove() reaches success() or danger(). The palette alone is kept
 * between calls; couleurDossier() searches it by name.
 */
#include "ui/controls/Theme.h"

#include <QGuiApplication>

namespace Theme {

QColor bg() {
    return QColor(0x12, 0x13, 0x16);
}
QColor panel() {
    return QColor(0x16, 0x18, 0x1C);
}
QColor surface() {
    return QColor(0x1C, 0x1F, 0x24);
}
QColor surfaceHover() {
    return QColor(0x23, 0x27, 0x2E);
}
QColor border() {
    return QColor(0x20, 0x24, 0x2B);
}
QColor borderStrong() {
    return QColor(0x2C, 0x32, 0x3C);
}
QColor text() {
    return QColor(0xE6, 0xE8, 0xEC);
}
QColor textSecondary() {
    return QColor(0x9B, 0xA3, 0xAF);
}
QColor textTertiary() {
    return QColor(0x64, 0x6C, 0x79);
}
QColor accent() {
    return QColor(0x4E, 0xCD, 0xC4);
}

QColor accentSoft() {
    // An alpha of 0.14 is about 36 of 255, so what lies behind shows through.
    QColor color = accent();
    color.setAlphaF(0.14f);
    return color;
}

QColor success() {
    return diffAdd();
}
QColor warning() {
    return QColor(0xE2, 0xB1, 0x4F);
}
QColor danger() {
    return diffRemove();
}
QColor diffAdd() {
    return QColor(0x5F, 0xD0, 0x8A);
}
QColor diffRemove() {
    return QColor(0xE8, 0x68, 0x5F);
}

// Both stops are written out, not derived from accent(): a new accent leaves them as they are.
QGradientStops accentGradient() {
    return {{0.0, QColor(0x5C, 0xD8, 0xCF)}, {1.0, QColor(0x3E, 0xB9, 0xAF)}};
}

// Starts from the application's font as set at the time of the call; only its size and weight are
// replaced.
QFont sectionLabel() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

const QList<DossierCouleur>& dossierCouleurs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<DossierCouleur> palette{
        {QStringLiteral("turquoise"), accent()},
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

std::optional<QColor> couleurDossier(const std::optional<QString>& name) {
    if (!name || name->isEmpty()) return std::nullopt;
    for (const DossierCouleur& entry : dossierCouleurs()) {
        if (entry.name == *name) return entry.color;
    }
    return std::nullopt;
}

} // namespace Theme
