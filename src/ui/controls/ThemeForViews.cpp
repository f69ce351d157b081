#include "ui/controls/ThemeForViews.h"

#include "ui/controls/ButtonClicks.h"
#include "ui/controls/ModalPopups.h"
#include "ui/controls/QuickItemAccessible.h"
#include "ui/controls/ReadOnlyTextKeys.h"
#include "ui/controls/SecretFieldAccessible.h"
#include "ui/controls/TextIntake.h"
#include "ui/controls/Theme.h"

#include <QVariantMap>

ThemeForViews::ThemeForViews(QObject* parent)
    : QObject(parent) {
    // Every view reads the theme before it shows a field, and Qt Quick is loaded by then.
    SecretFieldAccessible::install();
    // Already installed as the library loaded; named here so that it is linked in.
    QuickItemAccessible::install();
    // Every window holds what lies behind its modal popups and gives the focus back after them.
    ModalPopups::followEveryWindow();
    // A right click never acts as a left click on a button.
    ButtonClicks::install();
    // The window's shortcuts work with the focus in a text that is only read.
    ReadOnlyTextKeys::install();
    // Every editable field measures a paste, a drop or a text typed in at once before taking it.
    TextIntake::install();
}

QVariant ThemeForViews::couleurDossier(const QVariant& name) const {
    std::optional<QString> given;
    if (name.isValid() && !name.isNull()) given = name.toString();
    const std::optional<QColor> color = Theme::couleurDossier(given);
    return color ? QVariant(*color) : QVariant();
}

QColor ThemeForViews::bg() const {
    return Theme::bg();
}
QColor ThemeForViews::panel() const {
    return Theme::panel();
}
QColor ThemeForViews::surface() const {
    return Theme::surface();
}
QColor ThemeForViews::surfaceHover() const {
    return Theme::surfaceHover();
}
QColor ThemeForViews::border() const {
    return Theme::border();
}
QColor ThemeForViews::borderStrong() const {
    return Theme::borderStrong();
}
QColor ThemeForViews::text() const {
    return Theme::text();
}
QColor ThemeForViews::textSecondary() const {
    return Theme::textSecondary();
}
QColor ThemeForViews::textTertiary() const {
    return Theme::textTertiary();
}
QColor ThemeForViews::accent() const {
    return Theme::accent();
}
QColor ThemeForViews::accentSoft() const {
    return Theme::accentSoft();
}
QColor ThemeForViews::success() const {
    return Theme::success();
}
QColor ThemeForViews::warning() const {
    return Theme::warning();
}
QColor ThemeForViews::danger() const {
    return Theme::danger();
}
QColor ThemeForViews::diffAdd() const {
    return Theme::diffAdd();
}
QColor ThemeForViews::diffRemove() const {
    return Theme::diffRemove();
}
QColor ThemeForViews::accentGradientTop() const {
    return Theme::accentGradient().first().second;
}
QColor ThemeForViews::accentGradientBottom() const {
    return Theme::accentGradient().last().second;
}

QVariantMap ThemeForViews::radii() const {
    return {{QStringLiteral("sm"), Theme::R::sm},
            {QStringLiteral("md"), Theme::R::md},
            {QStringLiteral("lg"), Theme::R::lg},
            {QStringLiteral("xl"), Theme::R::xl}};
}

QFont ThemeForViews::sectionLabel() const {
    return Theme::sectionLabel();
}

QVariantList ThemeForViews::dossierCouleurs() const {
    QVariantList entries;
    for (const Theme::DossierCouleur& entry : Theme::dossierCouleurs())
        entries.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                   {QStringLiteral("color"), entry.color}});
    return entries;
}
