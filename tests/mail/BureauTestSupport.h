/*
 * Gives the desk tests a fresh store and desk, plus helpers that build mails, serve them over a
 * scripted IMAP server and read the desk back. The server's address reaches the fetch through an
 * environment variable, so servirIMAP has to run before the fetch it is meant for.
 */
#pragma once

#include "EnvironnementCourriel.h"
#include "ServeurScripte.h"
#include "fixtures/TestCertificate.h"
#include "mail/engine/BureauModel.h"
#include "mail/engine/CourrielStore.h"

#include <memory>

/// A desk over its own store, with a configured account and the model stand-in.
class BureauTest : public EnvironnementCourriel {
protected:
    void SetUp() override {
        // The base prepares the account first, because building the desk already reads the
        // settings.
        EnvironnementCourriel::SetUp();
        TestCertificate::trustInProcess();
        bureau = std::make_unique<BureauModel>(store);
    }
    void TearDown() override {
        // The variables belong to the whole process and would reach the next test.
        qunsetenv("KORVU_IMAP_URL");
        qunsetenv("KORVU_SMTP_URL");
        EnvironnementCourriel::TearDown();
    }

    static Courriel mail(const QString& id, int importance = 0, const QString& raison = {}) {
        Courriel m;
        m.expediteur = id + QStringLiteral("@example.org (") + id + u')';
        m.sujet = QStringLiteral("Sujet ") + id;
        m.corps = QStringLiteral("Corps ") + id;
        m.apercu = m.corps;
        // The importance also shifts the date: 3 gives 08:00:03.
        m.date = QDateTime(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC).addSecs(importance);
        m.messageID = id;
        m.importance = importance;
        m.raisonImportance = raison;
        return m;
    }
    /// The texts of the turns, a card shown as "[carte id]".
    QStringList textes() const {
        QStringList liste;
        for (const Tour& tour : bureau->tours()) {
            if (tour.piece && std::holds_alternative<Tour::Carte>(*tour.piece))
                liste.append(QStringLiteral("[carte ") +
                             std::get<Tour::Carte>(*tour.piece).idCourriel + u']');
            else
                liste.append(tour.texte);
        }
        return liste;
    }
    // Null when no card has this id. The pointer leads into the desk's turns, so use it before
    // they change.
    const Tour::Carte* carte(const QString& id) const {
        for (const Tour& tour : bureau->tours())
            if (tour.piece)
                if (const auto* c = std::get_if<Tour::Carte>(&*tour.piece);
                    c && c->idCourriel == id)
                    return c;
        return nullptr;
    }
    /// An IMAP server serving these raw messages, which the store then fetches.
    void servirIMAP(const QList<QByteArray>& messages) {
        imap = std::make_unique<ServeurScripte>("* OK\r\n", ServeurScripte::imapAvec(messages));
        qputenv("KORVU_IMAP_URL", imap->url("imaps"));
    }
    static QByteArray brut(const QString& id) {
        return QStringLiteral("From: %1@example.org\r\nSubject: Sujet %1\r\nMessage-ID: <%1>\r\n"
                              "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\n\r\nCorps %1\r\n")
            .arg(id)
            .toUtf8();
    }

    // Declared before the desk, which uses it, and so destroyed after it.
    CourrielStore store;
    std::unique_ptr<BureauModel> bureau;
    std::unique_ptr<ServeurScripte> imap;
};
