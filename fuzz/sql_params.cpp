// The ":Name" parameter scanner on any SQL text, with and without bracket
// identifiers. Putting each found name back in place of its placeholder
// must give the text again, byte for byte: a placeholder anywhere else, a
// name cut short or a byte lost would break a statement sent to a server.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "db/Params.h"

using namespace trovix::db;

namespace {
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    // A placeholder byte the text does not hold, so that each one found in
    // the result is a placeholder.
    char mark = '\x01';
    while (sql.find(mark) != std::string_view::npos && mark != '\x1f') ++mark;
    if (sql.find(mark) != std::string_view::npos) return 0;
    for (const bool brackets : {false, true}) {
        const ParsedSql parsed = ParseNamedParams(sql, std::string_view(&mark, 1), brackets);
        std::string rebuilt;
        std::size_t next = 0;
        for (const char c : parsed.Sql) {
            if (c != mark) {
                rebuilt += c;
                continue;
            }
            FUZZ_CHECK(next < parsed.Names.size());
            const std::string& name = parsed.Names[next++];
            FUZZ_CHECK(!name.empty() && IsNameStart(name[0]));
            rebuilt += ':' + name;
        }
        FUZZ_CHECK(next == parsed.Names.size());
        FUZZ_CHECK(rebuilt == sql);
        FUZZ_CHECK(PlaceholderNames(sql, brackets) == parsed.Names);
    }
    return 0;
}
