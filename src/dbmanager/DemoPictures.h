#pragma once
// Card-holder photos for the demo database: small JPEG pictures encoded with
// libjpeg, each different in size, colours and shapes (a portrait-like head
// and shoulders over a background, with stripes, spots or noise), so that a
// database filled with them behaves like a real one: blobs of many sizes,
// some well above 8 KB, colour and greyscale, none alike.
//
// Thread rules: pure functions; any thread.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace trovix::demo {

// A JPEG picture drawn from the generator's next numbers.
std::string MakePhoto(std::mt19937& rng);

// What a decoded JPEG picture looks like; Ok is false (with the decoder's
// message in Error) when the bytes are not a readable JPEG picture.
struct JpegInfo {
    bool Ok = false;
    int Width = 0;
    int Height = 0;
    int Components = 0;
    std::string Error;
};

// Decodes the whole picture with libjpeg.
JpegInfo DecodeJpeg(std::string_view bytes);

}  // namespace trovix::demo
