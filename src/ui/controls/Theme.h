#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QList>
#include <QString>
#include <optional>

/// The design tokens of the whole window (dark only): colours, the accent gradient, corner
/// radii, the section-label font and the project folder palette. Views read them through the
/// `Theme` singleton of the Korvu.Controls module (ThemeForViews); C++ reads them here.
namespace Theme {

QColor bg();
QColor panel();
QColor surface();
QColor surfaceHover();
QColor border();
QColor borderStrong();
QColor text();
QColor textSecondary();
QColor textTertiary();
QColor accent();
QColor accentSoft();
QColor success();
QColor warning();
QColor danger();
QColor diffAdd();
QColor diffRemove();

// Top to bottom, both stops opaque.
QGradientStops accentGradient();

// Corner radii in points.
namespace R {
inline constexpr qreal sm = 6;
inline constexpr qreal md = 9;
inline constexpr qreal lg = 13;
inline constexpr qreal xl = 18;
} // namespace R

QFont sectionLabel();

struct DossierCouleur {
    QString name;
    QColor color;
};

// The folder-colour palette, in the order the pickers show it.
const QList<DossierCouleur>& dossierCouleurs();

// The palette colour of a folder-colour name (exact, case-sensitive); nothing for no name,
// an empty name or a name outside the palette.
std::optional<QColor> couleurDossier(const std::optional<QString>& name);

} // namespace Theme
