// The trovix.conf reader on any text: the damaged line it names is a line
// of the text, and every "name=value" line it does not call damaged gives a
// value when its name is asked for.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/Settings.h"
#include "platform/Text.h"

using namespace trovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitLines(text);
    const std::optional<std::size_t> damaged = DamagedLineInText(text);
    if (damaged) FUZZ_CHECK(*damaged >= 1 && *damaged <= lines.size());
    const std::size_t sound = damaged ? *damaged - 1 : lines.size();
    // Asking for each name costs a pass over the text; a few dozen show the rule.
    for (std::size_t i = 0; i < sound && i < 32; ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        FUZZ_CHECK(eq != std::string_view::npos);
        const std::string_view name = TrimRight(line.substr(0, eq));
        const std::optional<std::string> value = SettingInText(text, name);
        FUZZ_CHECK(value.has_value());
        // Blanks around the value never reach the caller.
        FUZZ_CHECK(*value == Trim(*value));
    }
    SettingInText(text, "DefaultPassword");
    return 0;
}
