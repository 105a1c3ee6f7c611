#pragma once
// Pictures kept as JPEG data in blob columns, through libjpeg: the check that
// a value is a JPEG picture, and its conversion into a Windows bitmap file.
//
// Thread rules: pure functions; callable from any thread.

#include <string>
#include <string_view>

namespace trovix {

struct TJpegInfo {
    int Width = 0;
    int Height = 0;
    int Components = 0;
};

// Reads the picture's header; throws std::runtime_error with libjpeg's
// message when the data is not a JPEG picture.
TJpegInfo CheckJpeg(std::string_view data);

// Whether the data starts as a JPEG picture with a readable header.
bool IsJpeg(std::string_view data) noexcept;

// Decodes the picture and returns a 24-bit Windows bitmap file (BMP,
// bottom-up rows padded to 4 bytes). Throws std::runtime_error when the
// picture cannot be decoded.
std::string JpegToBmp(std::string_view data);

}  // namespace trovix
