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

namespace trovix::demo {

// A JPEG picture drawn from the generator's next numbers.
std::string MakePhoto(std::mt19937& rng);

}  // namespace trovix::demo
