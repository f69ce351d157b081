#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// The Modeles tab: the default model ("defaultModel") and the escalation model
/// ("escalationModel", absent for the automatic choice), their choice lists from the models the
/// main window offers, and the snapping of both onto what is offered. Written at once; owned by
/// the settings window. Main thread.
class ModelSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString defaultModel READ defaultModel NOTIFY changed)
    Q_PROPERTY(QString escalation READ escalation NOTIFY changed)
    Q_PROPERTY(QStringList defaultChoices READ defaultChoices NOTIFY changed)
    Q_PROPERTY(QStringList escalationChoices READ escalationChoices NOTIFY changed)
    // Why the last choice was not stored; empty when it was.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY changed)

public:
    /// What snapping changes: the new value of each model that moves.
    struct Snap {
        std::optional<QString> defaultModel;
        std::optional<QString> escalation;
        bool operator==(const Snap&) const = default;
    };

    explicit ModelSettings(QObject* parent = nullptr);

    /// Reads both models from the settings.
    void load();
    void setAvailableModels(const QStringList& models);

    [[nodiscard]] QString defaultModel() const { return m_defaultModel; }
    [[nodiscard]] QString escalation() const { return m_escalation; }
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }
    /// The offered cloud models, then the current default when it is not among them.
    [[nodiscard]] QStringList defaultChoices() const;
    /// The automatic choice (""), then the offered cloud models.
    [[nodiscard]] QStringList escalationChoices() const;

    /// "Automatique (conseille)" for "", else the model's display name.
    Q_INVOKABLE static QString label(const QString& model);
    Q_INVOKABLE void chooseDefault(const QString& model);
    /// "" removes "escalationModel".
    Q_INVOKABLE void chooseEscalation(const QString& model);

    /// Brings both models back among the offered ones and stores what moved.
    void normaliserModeles();
    /// The moves of normaliserModeles() for these values.
    static Snap snap(const QStringList& available, const QString& defaultModel,
                     const QString& escalation);

signals:
    void changed();

private:
    void saved(const std::optional<QString>& failure, QString& field, const QString& model);

    QString m_saveFailure;
    QStringList m_available;
    QString m_defaultModel;
    QString m_escalation;
};
