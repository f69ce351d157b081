#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// The `Theme` singleton that every view imports from Korvu.Controls: the tokens of the Theme
/// namespace as constant properties, and the folder-colour lookup.
class ThemeForViews : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceHover READ surfaceHover CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor borderStrong READ borderStrong CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor diffAdd READ diffAdd CONSTANT)
    Q_PROPERTY(QColor diffRemove READ diffRemove CONSTANT)
    // The two stops of the accent gradient, top then bottom (see AccentGradient.qml).
    Q_PROPERTY(QColor accentGradientTop READ accentGradientTop CONSTANT)
    Q_PROPERTY(QColor accentGradientBottom READ accentGradientBottom CONSTANT)
    // Corner radii: Theme.R.sm, .md, .lg, .xl.
    Q_PROPERTY(QVariantMap R READ radii CONSTANT)
    Q_PROPERTY(QFont sectionLabel READ sectionLabel CONSTANT)
    // Each entry is a map with "name" and "color", in palette order.
    Q_PROPERTY(QVariantList dossierCouleurs READ dossierCouleurs CONSTANT)

public:
    explicit ThemeForViews(QObject* parent = nullptr);

    // The palette colour of a folder-colour name, or undefined.
    Q_INVOKABLE QVariant couleurDossier(const QVariant& name) const;

    [[nodiscard]] QColor bg() const;
    [[nodiscard]] QColor panel() const;
    [[nodiscard]] QColor surface() const;
    [[nodiscard]] QColor surfaceHover() const;
    [[nodiscard]] QColor border() const;
    [[nodiscard]] QColor borderStrong() const;
    [[nodiscard]] QColor text() const;
    [[nodiscard]] QColor textSecondary() const;
    [[nodiscard]] QColor textTertiary() const;
    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QColor accentSoft() const;
    [[nodiscard]] QColor success() const;
    [[nodiscard]] QColor warning() const;
    [[nodiscard]] QColor danger() const;
    [[nodiscard]] QColor diffAdd() const;
    [[nodiscard]] QColor diffRemove() const;
    [[nodiscard]] QColor accentGradientTop() const;
    [[nodiscard]] QColor accentGradientBottom() const;
    [[nodiscard]] QVariantMap radii() const;
    [[nodiscard]] QFont sectionLabel() const;
    [[nodiscard]] QVariantList dossierCouleurs() const;
};
