/*
 * Runs the settings window: builds one controller per tab, holds the selected tab, and passes the
 * offered models to the model tab. A presentation needs both open(), which reads everything again,
 * and shown(), which reports the window on screen; they may come in either order, and the second
 * one snaps the models onto the offered list. hidden() clears both marks for the next
 * presentation. Titles and subtitles come from one fixed table, except the account's line, which
 * its controller supplies.
 */
#include "settings/window/SettingsWindow.h"

#include "backends/github/RituelGitHub.h"
#include "backends/mcp/MCPRegistry.h"
#include "models/UsageStore.h"
#include "settings/window/AccountSettings.h"
#include "settings/window/ConnectorSettings.h"
#include "settings/window/GeneralSettings.h"
#include "settings/window/MailSettings.h"
#include "settings/window/ModelSettings.h"
#include "settings/window/UpdateSettings.h"
#include "settings/window/UsageSettings.h"

namespace {

struct Section {
    int id;
    const char* symbol;
    const char* title;
    const char* subtitle; // none for Compte, whose line is the account's
};

// The row order is the sidebar's order. Lookups go by id and not by position, since the
// identifiers skip 5.
constexpr Section table[] = {
    {SettingsWindow::ongletGeneral, "slider.horizontal.3", "General",
     "Comportement de l'app et donnees."},
    {SettingsWindow::ongletModeles, "cpu", "Modeles", "Quel cerveau pour quelles taches."},
    {SettingsWindow::ongletConnecteurs, "link", "Connecteurs",
     "Tes comptes en ligne, relies un par un."},
    {SettingsWindow::ongletCourriel, "envelope", "Courriel",
     "Ta boite mail : connexion, acces et suppression."},
    {SettingsWindow::ongletUtilisation, "chart.bar", "Utilisation",
     "Tokens, generations et fenetres de contexte."},
    {SettingsWindow::ongletCompte, "person.crop.circle", "Compte", nullptr},
    {SettingsWindow::ongletMiseAJour, "arrow.triangle.2.circlepath", "Mise a jour",
     "Version installee, verification et installation."},
};

// Returns null for an identifier that no row holds, such as 5; callers fall back on the update
// tab.
const Section* sectionOf(int id) {
    for (const Section& section : table)
        if (section.id == id) return &section;
    return nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(QObject* parent)
    : SettingsWindow(Services{}, parent) {}

SettingsWindow::SettingsWindow(Services services, QObject* parent)
    : QObject(parent) {
    const SettingsLinks links = services.links.value_or(SettingsLinks::desktop());
    // A null pointer selects the shared instance; one handed in is used by reference and is not
    // owned here.
    UsageStore& usage = services.usage ? *services.usage : UsageStore::shared();
    RituelGitHub& rituel = services.rituel ? *services.rituel : RituelGitHub::shared();
    MCPRegistry& registry = services.registry ? *services.registry : MCPRegistry::shared();
    // Each controller is a QObject child of the window, which deletes it, so the destructor has
    // nothing to do.
    m_general = new GeneralSettings(links, this);
    m_models = new ModelSettings(this);
    m_connectors = new ConnectorSettings(rituel, registry, links, this);
    m_mail = new MailSettings(std::move(services.forgetMails), links, this);
    m_usage = new UsageSettings(usage, services.now, this);
    m_account = new AccountSettings(services.now, this);
    m_updates = new UpdateSettings(services.updates, this);
    connect(m_mail, &MailSettings::dismissRequested, this, &SettingsWindow::dismissRequested);
    // The account's summary serves as its tab's subtitle, so a change there must make the subtitle
    // read again.
    connect(m_account, &AccountSettings::changed, this, &SettingsWindow::subtitleChanged);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::setTab(int tab) {
    if (tab == m_tab) return;
    m_tab = tab;
    emit tabChanged();
    // The title listens to tabChanged() but the subtitle has its own signal, so both are needed.
    emit subtitleChanged();
}

void SettingsWindow::setOngletInitial(int onglet) {
    // Compared with the last initial tab, not the selected one. Opened on 3 and moved by hand to
    // 0, the window stays on 0 when 3 is set again, while setting 1 moves it to 1.
    if (onglet == m_ongletInitial) return;
    m_ongletInitial = onglet;
    emit ongletInitialChanged();
    setTab(onglet);
}

void SettingsWindow::setAvailableModels(const QStringList& models) {
    if (models == m_availableModels) return;
    m_availableModels = models;
    // The list must reach the model tab before the snap below, which compares against that tab's
    // own copy.
    m_models->setAvailableModels(models);
    emit availableModelsChanged();
    // Until both marks are set the stored models may not have been read, and snapping would write
    // from stale fields. The later of open() and shown() snaps instead.
    if (m_shown && m_opened) m_models->normaliserModeles();
}

QVariantList SettingsWindow::sections() {
    QVariantList list;
    for (const Section& section : table)
        list.append(QVariantMap{{QStringLiteral("id"), section.id},
                                {QStringLiteral("symbol"), QString::fromUtf8(section.symbol)},
                                {QStringLiteral("title"), QString::fromUtf8(section.title)}});
    return list;
}

QString SettingsWindow::title() const {
    // An identifier outside the table shows the update tab, as the content does.
    const Section* section = sectionOf(m_tab);
    return QString::fromUtf8(section ? section->title : sectionOf(ongletMiseAJour)->title);
}

QString SettingsWindow::subtitle() const {
    const Section* section = sectionOf(m_tab);
    if (!section) section = sectionOf(ongletMiseAJour);
    if (!section->subtitle) return m_account->summary();
    return QString::fromUtf8(section->subtitle);
}

void SettingsWindow::open(int ongletInitial, const QStringList& availableModels) {
    m_ongletInitial = ongletInitial;
    emit ongletInitialChanged();
    // Fields are set directly here: setTab() would skip the signals for an unchanged tab, and
    // setAvailableModels() could snap before the models are loaded.
    m_tab = ongletInitial;
    emit tabChanged();
    m_availableModels = availableModels;
    emit availableModelsChanged();
    m_general->load();
    m_models->load();
    m_models->setAvailableModels(availableModels);
    m_connectors->load();
    m_mail->load();
    m_usage->load();
    m_account->load();
    emit subtitleChanged();
    m_opened = true;
    // The window builds the sheet, which reports itself shown, before it opens this: the snap
    // waits for the fresh state, whichever comes first.
    if (m_shown) m_models->normaliserModeles();
}

void SettingsWindow::shown() {
    // A repeated report while already on screen does not snap again.
    if (m_shown) return;
    m_shown = true;
    if (m_opened) m_models->normaliserModeles();
}

void SettingsWindow::hidden() {
    // Both marks go, so a list that arrives while the window is away is kept without touching the
    // stored models.
    m_shown = false;
    m_opened = false;
}
