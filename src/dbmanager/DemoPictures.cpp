/*
 * Draws a portrait-like picture into a packed RGB or greyscale pixel buffer and encodes it to JPEG
 * in memory through libjpeg. MakePhoto takes every random choice (size, colours, pattern,
 * geometry) from the caller's generator, paints pixel by pixel, then hands the buffer to Encode.
 * Encode replaces libjpeg's fatal-error exit with a setjmp/longjmp error manager, so a failure
 * returns false with libjpeg's message. The JPEG bytes come back in a std::string, the libjpeg
 * output buffer is released with free on both paths, and a failure becomes std::runtime_error.
 */
#include "dbmanager/DemoPictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace trovix::demo {

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default ends
// the process; ours jumps back to the caller with the message.
struct ErrorManager {
    // Pub must stay the first member, because OnError casts the jpeg_error_mgr pointer that
    // libjpeg hands back to the whole ErrorManager.
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->Message);
    // Never returns: control resumes at the setjmp in Encode with the value 1.
    std::longjmp(err->Jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

struct Rgb {
    double R, G, B;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// The value is clamped to 0..255 and then truncated, so 254.9 becomes 254 and -3 becomes 0.
std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Kept free of C++ objects with destructors: longjmp may leave it.
bool Encode(const std::uint8_t* pixels, int width, int height, int components, int quality,
            unsigned char** out, unsigned long* outSize, char* message) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.output_message = OnMessage;
    // setjmp gives 0 on the first pass; after a longjmp from OnError it gives 1 here, and the
    // message is copied out before the compressor is released.
    if (setjmp(err.Jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.Message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates and grows the output buffer itself; afterwards *out and *outSize
    // describe it, and the caller frees it.
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const int stride = width * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows go to libjpeg one at a time from the packed buffer, stride bytes apart; a 120-pixel
        // colour row is 360 bytes.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::string MakePhoto(std::mt19937& rng) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // Sizes from a passport thumbnail to a camera still.
    static const int kWidths[] = {60, 90, 120, 160, 200, 240, 320, 400};
    const int width = kWidths[pick(0, 7)];
    // For example, width 120 times 1.25 gives height 150, so a picture is never wider than tall.
    const int height = static_cast<int>(width * uniform(1.0, 1.4));
    // On average one picture in ten is greyscale.
    const bool grey = pick(0, 9) == 0;
    const int components = grey ? 1 : 3;
    const int quality = pick(55, 95);
    const int pattern = pick(0, 3);  // plain, stripes, spots, noise

    const Rgb top{uniform(40, 255), uniform(40, 255), uniform(40, 255)};
    const Rgb bottom{uniform(0, 200), uniform(0, 200), uniform(0, 200)};
    static const Rgb kSkins[] = {{241, 194, 167}, {224, 172, 105}, {198, 134, 66}, {141, 85, 36}, {255, 219, 172}};
    const Rgb skin = kSkins[pick(0, 4)];
    const Rgb hair{uniform(10, 120), uniform(5, 80), uniform(0, 60)};
    const Rgb coat{uniform(0, 255), uniform(0, 255), uniform(0, 255)};
    const double cx = width * uniform(0.42, 0.58);
    const double cy = height * uniform(0.35, 0.45);
    const double rx = width * uniform(0.18, 0.26);
    const double ry = rx * uniform(1.2, 1.45);
    const double stripe = uniform(4, 18);
    const double noise = pattern == 3 ? uniform(20, 60) : 6;
    // Only the spots pattern draws 5 to 25 centres, so how many numbers are taken from rng depends
    // on the pattern. One generator state still always yields the same picture.
    std::vector<std::pair<double, double>> spots;
    for (int i = 0, n = pattern == 2 ? pick(5, 25) : 0; i < n; ++i)
        spots.emplace_back(uniform(0, width), uniform(0, height));
    const double spotRadius = width * uniform(0.03, 0.08);
    const double spotRadius2 = spotRadius * spotRadius;
    // Per-pixel noise from a cheap generator seeded once per picture.
    std::uint32_t noiseState = static_cast<std::uint32_t>(rng()) | 1u;
    // A xorshift step whose state starts odd, because a zero state would stay zero. The low 16
    // bits map to -1..1 times noise: 0xFFFF gives +noise and 0 gives -noise.
    auto jitter = [&] {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return (static_cast<double>(noiseState & 0xFFFF) / 32767.5 - 1.0) * noise;
    };

    // width*height*components bytes, for example 120*150*3 = 54000.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Later steps overwrite earlier ones, so the layers stack as gradient, stripes, spots,
            // shoulders, head, eyes and finally noise.
            Rgb c = Mix(top, bottom, static_cast<double>(y) / height);
            // Diagonal bands stripe pixels wide; every other band is blended 35% toward the bottom
            // colour.
            if (pattern == 1 && static_cast<int>((x + y) / stripe) % 2 == 0) c = Mix(c, bottom, 0.35);
            for (const auto& [sx, sy] : spots)
                if ((x - sx) * (x - sx) + (y - sy) * (y - sy) < spotRadius2) c = Mix(c, top, 0.6);
            // Shoulders: a wide ellipse below the head.
            const double bx = (x - cx) / (rx * 2.4), by = (y - (cy + ry * 2.3)) / (ry * 1.4);
            // The shoulder ellipse is centred 2.3 head radii below the head centre and is 2.4
            // times as wide as the head.
            if (bx * bx + by * by < 1.0) c = coat;
            // Head, with hair over its upper part.
            const double hx = (x - cx) / rx, hy = (y - cy) / ry;
            const double head = hx * hx + hy * hy;
            // Above hy = -0.45 the head is hair. The face darkens toward its rim, reaching 25%
            // toward black where head reaches 1.
            if (head < 1.0) c = hy < -0.45 ? hair : Mix(skin, Rgb{0, 0, 0}, 0.25 * head);
            // Eyes.
            for (double ex : {-0.38, 0.38})
                if ((hx - ex) * (hx - ex) + (hy + 0.1) * (hy + 0.1) < 0.01) c = Rgb{30, 30, 40};
            const double n = jitter();
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * components];
            if (grey) {
                // Greyscale pixels use the Rec. 601 luma weights of the mixed colour.
                p[0] = Clamp(0.299 * c.R + 0.587 * c.G + 0.114 * c.B + n);
            } else {
                p[0] = Clamp(c.R + n);
                p[1] = Clamp(c.G + n);
                p[2] = Clamp(c.B + n);
            }
        }
    }

    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = Encode(pixels.data(), width, height, components, quality, &out, &outSize, message);
    std::string jpeg;
    // Only a successful encoding is copied; out may be null, and then the string stays empty.
    if (ok && out) jpeg.assign(reinterpret_cast<const char*>(out), outSize);
    // Freed before the throw below, because libjpeg may have allocated the buffer before it
    // failed.
    std::free(out);
    if (!ok) throw std::runtime_error(std::string("Cannot encode a JPEG picture: ") + message);
    return jpeg;
}

}  // namespace trovix::demo
