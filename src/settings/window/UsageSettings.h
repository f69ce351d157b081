#pragma once

#include "models/UsageStore.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

/// The Utilisation tab's figures over the usage ledger: the chosen period, the four summary
/// cards and the per-model rows (grouped by display name, the six largest). Follows the
/// ledger: an answer recorded while the tab is shown changes them at once. Owned by the
/// settings window; main thread.
class UsageSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    // 0 "Aujourd'hui", 1 "7 jours", 2 "Tout".
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY changed)
    // Each {title, value, symbol}.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // Each {key, detail, fraction}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // What went wrong with the ledger's file: unreadable and kept aside, a line not added.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    explicit UsageSettings(UsageStore& store, Clock now = {}, QObject* parent = nullptr);

    /// A new window: the last seven days.
    void load();

    [[nodiscard]] int period() const { return int(m_period); }
    void setPeriod(int index);
    [[nodiscard]] QList<UsageEvent> filtered() const;
    [[nodiscard]] QVariantList cards() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool empty() const { return filtered().isEmpty(); }
    [[nodiscard]] QString problem() const { return m_store.problem(); }

signals:
    void changed();

private:
    UsageStore& m_store;
    Clock m_now;
    UsagePeriod::Value m_period = UsagePeriod::week;
};
