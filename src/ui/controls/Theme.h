#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/// The visual theme's fixed values, read by C++ through the static functions and by every view
/// as the `Theme` singleton of the Korvu.Controls module.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    // Each entry is a map with "name" and "color", in palette order.
    Q_PROPERTY(QVariantList dossierCouleurs READ dossierCouleursForViews CONSTANT)

public:
    struct DossierCouleur {
        QString name;
        QColor color;
    };

    // Window background.
    static QColor bg() { return QColor(0x12, 0x13, 0x16); }

    // The folder-colour palette, in the order the pickers show it.
    static const QList<DossierCouleur>& dossierCouleurs();

    explicit Theme(QObject* parent = nullptr);

private:
    static QVariantList dossierCouleursForViews();
};
