// The registry file reader on any text. A text it refuses must be refused
// with RegistryError naming a line; a text it takes, written back by the
// writer, must read as the same keys and values, since every change
// rewrites the whole file from what was read.

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/Registry.h"

using namespace trovix;

namespace {
bool SameValue(const RegValue& a, const RegValue& b) {
    return a.Name == b.Name && a.Type == b.Type && a.Data == b.Data && a.DWord == b.DWord;
}

bool SameKeys(const std::vector<RegKeyContents>& a, const std::vector<RegKeyContents>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Path != b[i].Path || a[i].Values.size() != b[i].Values.size()) return false;
        for (std::size_t j = 0; j < a[i].Values.size(); ++j)
            if (!SameValue(a[i].Values[j], b[i].Values[j])) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        std::vector<RegKeyContents> keys;
        try {
            keys = ParseRegistryText(text, "fuzz.reg", root);
        } catch (const RegistryError& e) {
            FUZZ_CHECK(e.Line() >= 1 && e.File() == "fuzz.reg" && !e.Problem().empty());
            continue;
        }
        const std::string written = RegistryText(keys, root);
        const std::vector<RegKeyContents> again = ParseRegistryText(written, "written.reg", root);
        FUZZ_CHECK(SameKeys(keys, again));
        FUZZ_CHECK(RegistryText(again, root) == written);
    }
    return 0;
}
