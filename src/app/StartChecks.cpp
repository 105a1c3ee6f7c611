/*
 * Runs the start-up checks of the per-user registry file and of the program settings, and turns
 * each problem it finds into one message for the operator.
 */
#include "app/StartChecks.h"

#include "app/Strings.h"
#include "platform/Registry.h"
#include "platform/Settings.h"

namespace trovix::app {

namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

QStringList CheckFilesAtStart() {
    QStringList problems;
    try {
        CheckRegistryFile(RegRoot::CurrentUser);
    } catch (const RegistryError& e) {
        // On a RegistryError the file is first put out of use, with kRegistryOutOfUse as the
        // reason. The message is then chosen: a nonzero Line gives the damaged-line text with the
        // line and the problem, and otherwise the unreadable text carries the exception's own
        // message.
        const QString file = Q(RegistryFile(RegRoot::CurrentUser));
        PutRegistryFileOutOfUse(RegRoot::CurrentUser, U(strings::kRegistryOutOfUse).arg(file).toStdString());
        problems << (e.Line() ? U(strings::kRegistryDamagedLine).arg(file).arg(e.Line()).arg(Q(e.Problem()))
                              : U(strings::kRegistryUnreadable).arg(file, Q(e.what())));
    }
    // Settings damage only adds a message here; nothing is put out of use in this function.
    if (const auto damage = ProgramSettingsDamage())
        problems << U(strings::kProgramSettingsDamaged).arg(Q(damage->File)).arg(damage->Line);
    return problems;
}

}  // namespace trovix::app
