#pragma once

#include "mail/engine/Courriel.h"

#include <QAbstractListModel>

class CourrielStore;

/// The ribbon's rows: the store's fetched mails in its order, narrowed by the search text to
/// those whose sender or subject holds it (lower-cased, untrimmed; the preview and the bodies
/// are not searched). Follows the store's mails and the search text. Owned by the mail area's
/// controller.
class RubanModele : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString recherche READ recherche WRITE setRecherche NOTIFY rechercheChanged)

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        ExpediteurRole,
        SujetRole,
        DateRole,
        ImportanceRole,
    };

    explicit RubanModele(CourrielStore& store, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString recherche() const { return m_recherche; }
    void setRecherche(const QString& recherche);
    /// The rows' mails, in order.
    [[nodiscard]] const QList<Courriel>& mails() const { return m_mails; }
    /// The store's mails that a search text keeps.
    static QList<Courriel> filtrer(const QList<Courriel>& mails, const QString& recherche);

signals:
    void rechercheChanged();

private:
    void recharger();

    CourrielStore& m_store;
    QString m_recherche;
    QList<Courriel> m_mails;
};
