/*
 * Reads the program's own arguments from left to right into one TStartOptions. It stops at the
 * first wrong argument, with Error set, and keeps the fields filled before it.
 */
#include "app/StartOptions.h"

#include "app/Strings.h"

namespace trovix::app {

TStartOptions ParseStartOptions(const QStringList& args) {
    TStartOptions o;
    // Each option name is paired with a pointer to the member it fills, so one loop handles both
    // spellings for all three valued options.
    const struct {
        const char* Name;
        QString TStartOptions::*Field;
    } valued[] = {{"--source", &TStartOptions::Source},
                  {"--target", &TStartOptions::Target},
                  {"--automate", &TStartOptions::Automate}};
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help" || a == "-h") {
            o.Help = true;
            continue;
        }
        bool known = false;
        for (const auto& v : valued) {
            const QString name = QString::fromLatin1(v.Name);
            if (a == name) {
                // A bare name as the last argument has no value. Error becomes the name plus
                // kValueMissing, for example "--source: не задано значение".
                if (i + 1 >= args.size()) {
                    o.Error = name + QString::fromUtf8(strings::kValueMissing);
                    return o;
                }
                // The next argument is taken as the value whatever it looks like, and i skips past
                // it. A repeated option overwrites the earlier value.
                o.*v.Field = args[++i];
                known = true;
            } else if (a.startsWith(name + '=')) {
                // For "--target=Prod", mid(9) drops the 8-character name and the '=', leaving
                // "Prod". An empty value after '=' is accepted.
                o.*v.Field = a.mid(name.size() + 1);
                known = true;
            }
            if (known) break;
        }
        // Any argument that matches no option, a positional one included, ends parsing with Error
        // set.
        if (!known) {
            o.Error = QString::fromUtf8(strings::kUnknownArgument) + a;
            return o;
        }
    }
    return o;
}

}  // namespace trovix::app
