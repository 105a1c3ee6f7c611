/*
 * Checks and converts JPEG data with libjpeg. One Decode routine either reads only the header or
 * decodes the whole picture into RGB rows. libjpeg's fatal errors are sent by longjmp back into
 * Decode, which then returns false with libjpeg's message instead of aborting. CheckJpeg and
 * IsJpeg use the header-only path and differ only in throwing versus returning a flag. JpegToBmp
 * decodes fully and writes the bitmap's file header, info header and padded pixel rows itself.
 * Empty input is refused before libjpeg is called.
 */
#include "transfer/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace trovix {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back into the function that called libjpeg, which then throws.
// Nothing with a destructor lives between setjmp and the jump.
struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's message into the manager's buffer before jumping, because that buffer is what
// Decode copies out once setjmp returns 1. The cast works because Base is the struct's first
// member, so info->err points at the whole ErrorManager.
void ErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->Message);
    std::longjmp(err->Jump, 1);
}

// Warnings and trace messages are dropped instead of printed; only fatal errors reach the caller,
// through ErrorExit.
void SilentMessage(j_common_ptr, int) {}

// Appends the lowest byte first, as BMP header fields are little-endian; Put16(out, 24) appends
// 0x18 then 0x00.
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Decodes into RGB rows (3 bytes a pixel); false with the message on failure.
bool Decode(std::string_view data, bool headerOnly, TJpegInfo& info, std::vector<unsigned char>& rgb,
            char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = ErrorExit;
    err.Base.emit_message = SilentMessage;
    err.Message[0] = '\0';
    // setjmp returns 0 on the first pass and 1 when ErrorExit jumps here. The strcpy relies on
    // every caller passing a buffer of JMSG_LENGTH_MAX bytes.
    if (setjmp(err.Jump)) {
        std::strcpy(message, err.Message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    info.Width = static_cast<int>(cinfo.image_width);
    info.Height = static_cast<int>(cinfo.image_height);
    info.Components = cinfo.num_components;
    if (!headerOnly) {
        // Requesting RGB output makes libjpeg convert grayscale or YCbCr input to three
        // components, so the stride is always output_width * 3 whatever num_components was.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
        rgb.resize(stride * cinfo.output_height);
        // One scanline per call, each written straight into its own row of rgb.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = rgb.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // The output dimensions replace the header's, since they are what rgb actually holds.
        info.Width = static_cast<int>(cinfo.output_width);
        info.Height = static_cast<int>(cinfo.output_height);
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

TJpegInfo CheckJpeg(std::string_view data) {
    TJpegInfo info;
    std::vector<unsigned char> none;
    char message[JMSG_LENGTH_MAX] = {};
    // Empty data is refused here, before libjpeg sees it, with its own reason in the message.
    if (data.empty() || !Decode(data, true, info, none, message))
        throw std::runtime_error(std::string("the value is not a JPEG picture: ") +
                                 (data.empty() ? "it is empty" : message));
    return info;
}

// The same header-only check as CheckJpeg, but any failure becomes false instead of an exception.
bool IsJpeg(std::string_view data) noexcept {
    TJpegInfo info;
    std::vector<unsigned char> none;
    char message[JMSG_LENGTH_MAX] = {};
    return !data.empty() && Decode(data, true, info, none, message);
}

std::string JpegToBmp(std::string_view data) {
    TJpegInfo info;
    std::vector<unsigned char> rgb;
    char message[JMSG_LENGTH_MAX] = {};
    if (data.empty() || !Decode(data, false, info, rgb, message))
        throw std::runtime_error(std::string("the picture cannot be decoded to a bitmap: ") +
                                 (data.empty() ? "it is empty" : message));
    const std::size_t w = static_cast<std::size_t>(info.Width), h = static_cast<std::size_t>(info.Height);
    // Rounds each row up to a multiple of 4 bytes: width 5 gives 15 bytes, stored as 16, so each
    // row gets one zero byte and imageSize is 16 * h.
    const std::size_t stride = (w * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * h);
    std::string out;
    out.reserve(54 + imageSize);
    // BITMAPFILEHEADER
    out += "BM";
    // File size is the 54 header bytes (14 of file header plus 40 of info header) plus the pixels.
    // Then comes a reserved zero, then 54 as the offset where the pixels start.
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    Put32(out, 54);
    // BITMAPINFOHEADER
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(w));
    // A positive height marks bottom-up row order, which the loop below writes.
    Put32(out, static_cast<std::uint32_t>(h));
    // One colour plane, 24 bits per pixel, then no compression.
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    // No palette: zero colours used and zero important.
    Put32(out, 0);
    Put32(out, 0);
    // Rows bottom-up, pixels as blue, green, red.
    for (std::size_t y = h; y-- > 0;) {
        // Rows in rgb are packed w * 3 bytes apart, unlike the padded stride written to the file.
        const unsigned char* src = rgb.data() + y * w * 3;
        for (std::size_t x = 0; x < w; ++x) {
            out += static_cast<char>(src[3 * x + 2]);
            out += static_cast<char>(src[3 * x + 1]);
            out += static_cast<char>(src[3 * x]);
        }
        out.append(stride - w * 3, '\0');
    }
    return out;
}

}  // namespace trovix
