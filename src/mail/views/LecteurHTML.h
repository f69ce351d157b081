#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

class LockedDocument;

/// The mail reader's document: the mail's HTML purified (off the main thread, bounded in size
/// and time) into a document that a locked profile serves at `url`; the web view loads it with
/// scripts off and goes nowhere else. When the purifier cannot finish in time, or the HTML is
/// too large, or the web engine cannot start, `repli` turns true and the folder shows the
/// plain-text body instead. Making one starts the web engine. One per shown mail; owned by its
/// view.
class LecteurHTML : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QObject* profil READ profil CONSTANT)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(bool repli READ repli NOTIFY repliChanged)

public:
    /// The largest HTML body purified, in UTF-16 units.
    static constexpr qsizetype tailleMax = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds delaiMax{15000};

    explicit LecteurHTML(QObject* parent = nullptr);
    ~LecteurHTML() override;

    [[nodiscard]] QString html() const { return m_html; }
    /// The first value is the document; later ones change nothing.
    void setHtml(const QString& html);
    [[nodiscard]] QObject* profil() const;
    [[nodiscard]] QUrl url() const { return m_url; }
    [[nodiscard]] bool repli() const { return m_repli; }
    /// Whether a load's address is the document (every other navigation is refused).
    Q_INVOKABLE bool estLeDocument(const QUrl& adresse) const;
    [[nodiscard]] int refusees() const;

signals:
    void htmlChanged();
    void urlChanged();
    void repliChanged();

private:
    void replier();

    std::unique_ptr<LockedDocument> m_profil;
    QString m_html;
    bool m_charge = false;
    QUrl m_url;
    bool m_repli = false;
    QFutureWatcher<QByteArray> m_purification;
    QTimer m_delai;
};
