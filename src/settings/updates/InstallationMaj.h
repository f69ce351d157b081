#pragma once

#include <QString>
#include <optional>

/// Where the running program is installed: the tree `cmake --install` lays out (bin/, lib/,
/// share/) and the version written into it. A program run from its build folder has no
/// version file: it is a development build, which never updates itself.
struct InstallationMaj {
    QString racine;
    std::optional<QString> version;
    // The tree holds only what an install lays out, so that moving it aside moves nothing else.
    bool arbreDedie = false;

    static constexpr const char* fichierVersion = "share/korvu/version";
    static constexpr const char* programme = "bin/korvu";

    // The tree of the running program.
    static InstallationMaj courante();
    static InstallationMaj depuis(const QString& racine);

    [[nodiscard]] bool installee() const { return version.has_value() && arbreDedie; }
};
