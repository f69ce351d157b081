#pragma once

#include <QColor>
#include <QList>
#include <QString>

/// The visual theme's fixed values.
namespace Theme {

struct DossierCouleur {
    QString name;
    QColor color;
};

// The folder-colour palette, in the order the pickers show it.
const QList<DossierCouleur>& dossierCouleurs();

} // namespace Theme
