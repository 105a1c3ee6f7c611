// The hexadecimal text conversions on any bytes: BinToHex gives two
// upper-case digits a byte and HexToBin takes them back; HexToBin of any
// text gives the documented byte count or std::invalid_argument.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "transfer/ColumnRules.h"

using namespace trovix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string hex = BinToHex(bytes);
    if (bytes.empty()) {
        FUZZ_CHECK(hex == std::string(22, '\0'));
    } else {
        FUZZ_CHECK(hex.size() == 2 * bytes.size());
        FUZZ_CHECK(hex.find_first_not_of("0123456789ABCDEF") == std::string::npos);
        FUZZ_CHECK(HexToBin(hex) == bytes);
    }

    try {
        const std::string back = HexToBin(bytes);
        // Half the length, an exact half going to the even neighbour.
        const std::size_t half = size / 2;
        const std::size_t expected = size % 2 == 0 || half % 2 == 0 ? half : half + 1;
        FUZZ_CHECK(back.size() == expected);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(bytes.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos);
    }
    return 0;
}
