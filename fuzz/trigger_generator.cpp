// The generator search on any trigger text. A text that names no number
// call finds nothing, and a comment before the text changes nothing, even
// one that holds a call.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "schema/TriggerGenerator.h"

using namespace trovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> found = FbGeneratorOfSource(text);
    if (found) {
        std::string upper = text;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        FUZZ_CHECK(upper.find("GEN_ID") != std::string::npos || upper.find("NEXT") != std::string::npos);
    }
    FUZZ_CHECK(FbGeneratorOfSource("/* GEN_ID(G_COMMENT, 1) */\n" + text) == found);
    FUZZ_CHECK(FbGeneratorOfSource("-- NEXT VALUE FOR G_LINE\n" + text) == found);
    return 0;
}
