// Fuzz target: the BDE configuration reader on arbitrary bytes. Whatever the
// input, reading must end, stay within memory proportional to the input and
// give aliases whose parameter lines come from the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dbmanager/BdeConfig.h"
#include "dbmanager/ImportSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<trovix::store::BdeAlias> kept = trovix::store::ReadBdeConfig(bytes);
    std::size_t lines = 0;
    for (const trovix::store::BdeAlias& alias : kept) {
        lines += alias.Params.Count();
        // Every alias the reader keeps must map to a configuration text.
        if (trovix::store::AliasConfigText(alias, {}, {}).find("DB_TYPE=") != 0) std::abort();
    }
    // Each line needs at least its 2-byte value tag.
    if (lines > size / 2) std::abort();
    return 0;
}
