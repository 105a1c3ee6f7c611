// The decoder of stored configurations on any bytes. The first byte picks
// what the rest is: 0 the stored value itself (a zlib stream), otherwise
// the stream's content (length field and text), which is compressed here
// first so that the length and text checks are reached without zlib's
// checksum in the way. A value that does not decode must be refused with
// ConfigStoreError; a text that decodes must store again to a value that
// decodes to the same text.

#include <cstdint>
#include <string>

#include <zlib.h>

#include "FuzzCheck.h"
#include "dbmanager/ConfigStore.h"
#include "platform/ParamText.h"

using namespace trovix;
using namespace trovix::store;

namespace {
std::string Compressed(const std::string& inner) {
    uLongf size = compressBound(static_cast<uLong>(inner.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(inner.data()), static_cast<uLong>(inner.size()), 9);
    FUZZ_CHECK(rc == Z_OK);
    out.resize(size);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    RegValue value{"fuzz", RegType::Binary, data[0] == 0 ? rest : Compressed(rest), 0};
    std::string text;
    try {
        text = StoredValueText(value, "fuzz");
    } catch (const ConfigStoreError& e) {
        FUZZ_CHECK(std::string(e.what()).find("\"fuzz\"") != std::string::npos);
        return 0;
    }
    if (text.empty()) return 0;
    const ParamText params(text);
    FUZZ_CHECK(ParamText(params.Text()) == params);
    std::string stored;
    try {
        stored = EncodeStoredText("fuzz", text);
    } catch (const ConfigStoreError& e) {
        // Only a text that no longer fits may be refused: whatever the code
        // page gave, it takes back.
        FUZZ_CHECK(std::string(e.what()).find("compressed it takes") != std::string::npos);
        return 0;
    }
    value.Data = stored;
    FUZZ_CHECK(StoredValueText(value, "fuzz") == text);
    return 0;
}
