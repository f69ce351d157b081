#pragma once

#include "settings/window/AccountSettings.h"
#include "settings/window/ConnectorSettings.h"
#include "settings/window/GeneralSettings.h"
#include "settings/window/MailSettings.h"
#include "settings/window/ModelSettings.h"
#include "settings/window/SettingsLinks.h"
#include "settings/window/UpdateSettings.h"
#include "settings/window/UsageSettings.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class MCPRegistry;
class RituelGitHub;
class UpdateSource;
class UsageStore;

/// The settings window's state: the selected tab and the table of tabs, the models offered by
/// the main window, and one controller per tab. Each opening reads the settings, the Secret
/// Service and the stores afresh (open()); the tabs write their own changes at once, the frame
/// writes nothing. Owned by the root view; main thread.
class SettingsWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(
        int ongletInitial READ ongletInitial WRITE setOngletInitial NOTIFY ongletInitialChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels WRITE setAvailableModels NOTIFY
                   availableModelsChanged)
    // Each {id, symbol, title}, in the sidebar's order.
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY tabChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    Q_PROPERTY(GeneralSettings* general READ general CONSTANT)
    Q_PROPERTY(ModelSettings* models READ models CONSTANT)
    Q_PROPERTY(ConnectorSettings* connectors READ connectors CONSTANT)
    Q_PROPERTY(MailSettings* mail READ mail CONSTANT)
    Q_PROPERTY(UsageSettings* usage READ usage CONSTANT)
    Q_PROPERTY(AccountSettings* account READ account CONSTANT)
    Q_PROPERTY(UpdateSettings* updates READ updates CONSTANT)

public:
    // The fixed identifiers of the tabs.
    enum Onglet {
        ongletGeneral = 0,
        ongletModeles = 1,
        ongletConnecteurs = 2,
        ongletCourriel = 3,
        ongletUtilisation = 4,
        ongletCompte = 6,
        ongletMiseAJour = 7,
    };
    Q_ENUM(Onglet)

    /// What the window works on; an empty field takes the application's shared one.
    struct Services {
        UsageStore* usage = nullptr;
        // Drops the fetched mails when the account is deleted; none before the mail desk opens.
        std::function<void()> forgetMails;
        RituelGitHub* rituel = nullptr;
        MCPRegistry* registry = nullptr;
        // None until the application hands its update manager in.
        UpdateSource* updates = nullptr;
        std::optional<SettingsLinks> links;
        std::function<QDateTime()> now;
    };

    /// Over the application's shared stores, without an update manager.
    explicit SettingsWindow(QObject* parent = nullptr);
    explicit SettingsWindow(Services services, QObject* parent = nullptr);
    ~SettingsWindow() override;

    [[nodiscard]] int tab() const { return m_tab; }
    void setTab(int tab);
    [[nodiscard]] int ongletInitial() const { return m_ongletInitial; }
    /// A new initial tab while the window shows moves to it.
    void setOngletInitial(int onglet);
    [[nodiscard]] QStringList availableModels() const { return m_availableModels; }
    /// A new list while the window shows snaps the models onto it.
    void setAvailableModels(const QStringList& models);
    [[nodiscard]] static QVariantList sections();
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;

    [[nodiscard]] GeneralSettings* general() const { return m_general; }
    [[nodiscard]] ModelSettings* models() const { return m_models; }
    [[nodiscard]] ConnectorSettings* connectors() const { return m_connectors; }
    [[nodiscard]] MailSettings* mail() const { return m_mail; }
    [[nodiscard]] UsageSettings* usage() const { return m_usage; }
    [[nodiscard]] AccountSettings* account() const { return m_account; }
    [[nodiscard]] UpdateSettings* updates() const { return m_updates; }

    /// A new presentation: every field read again, on the given tab; the models are snapped
    /// when the window is on screen already.
    Q_INVOKABLE void open(int ongletInitial, const QStringList& availableModels);
    /// The window came on screen: the models are snapped onto the offered ones once the
    /// presentation's state has been read (open(), before or after this).
    Q_INVOKABLE void shown();
    /// The window went away: the next presentation reads everything again.
    Q_INVOKABLE void hidden();

signals:
    void tabChanged();
    void ongletInitialChanged();
    void availableModelsChanged();
    void subtitleChanged();
    /// A tab asks the window to close (before it shows the mail area).
    void dismissRequested();

private:
    GeneralSettings* m_general;
    ModelSettings* m_models;
    ConnectorSettings* m_connectors;
    MailSettings* m_mail;
    UsageSettings* m_usage;
    AccountSettings* m_account;
    UpdateSettings* m_updates;
    int m_tab = ongletGeneral;
    int m_ongletInitial = ongletGeneral;
    QStringList m_availableModels;
    bool m_shown = false;
    // open() has read the state of the current presentation.
    bool m_opened = false;
};
