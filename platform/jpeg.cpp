/*
 * Decodes JPEG bytes into RGBA pixels and encodes them back through libjpeg, entirely in memory.
 * Both directions install an ErrorManager as the library's error handler; its fatal hook jumps
 * back to the setjmp point of the running function, which destroys the library object and returns
 * false. Decoding also counts warnings and hands over its results only after a whole picture came
 * through without one.
 */
#include "platform/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace kvz::platform {
namespace {

// base must stay the first member: the library only knows a pointer to it, and the hooks cast that
// pointer back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->message);
  // libjpeg does not expect error_exit to return, and its default handler ends the process.
  longjmp(e->jump, 1);
}

// A truncated file only warns in the library ("premature end of data"): count it as a failure.
void OnMessage(j_common_ptr info, int level) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  // Negative levels are warnings, the rest is trace output. Only the first warning's text is kept.
  if (level < 0) {
    if (e->warnings++ == 0) (*info->err->format_message)(info, e->message);
  }
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint8_t>* rgba,
                std::string* error) {
  if (!data || size < 4) {
    if (error) *error = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct info{};
  ErrorManager err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnMessage;
  // Locals that must survive a long jump out of the library live before the jump point.
  std::vector<uint8_t> pixels;
  // Returns 0 when set and 1 after OnError's jump. It has to come before the first library call,
  // since creating the object can already fail.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    if (error) *error = err.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Reading the header sets the default output format, so the override belongs between it and the
  // start of decompression.
  info.out_color_space = JCS_EXT_RGBA;  // straight into the picture, alpha 255
  jpeg_start_decompress(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  // At the limit the pixels take 16384 * 16384 * 4 bytes, 1 GiB.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    if (error) *error = "unsupported JPEG size or layout";
    return false;
  }
  pixels.resize(static_cast<size_t>(w) * h * 4);
  while (info.output_scanline < info.output_height) {
    // For w = 100, scanline 2 starts at byte 800. Each read advances output_scanline, which ends
    // the loop.
    JSAMPROW r = &pixels[static_cast<size_t>(info.output_scanline) * w * 4];
    jpeg_read_scanlines(&info, &r, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (err.warnings > 0) {
    if (error) *error = err.message;
    return false;
  }
  *width = w;
  *height = h;
  *rgba = std::move(pixels);
  return true;
}

bool EncodeJpeg(const uint8_t* rgba, int width, int height, int quality, std::vector<uint8_t>* out) {
  if (!rgba || width <= 0 || height <= 0) return false;
  jpeg_compress_struct info{};
  ErrorManager err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  // The library allocates and grows this buffer; the caller of jpeg_mem_dest must free it on both
  // ways out.
  unsigned char* buffer = nullptr;
  unsigned long bufferSize = 0;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &bufferSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, and would overwrite a quality set earlier.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const uint8_t* in = rgba + static_cast<size_t>(info.next_scanline) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = in[x * 4 + 0];
      row[x * 3 + 1] = in[x * 4 + 1];
      row[x * 3 + 2] = in[x * 4 + 2];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // Buffer and size are final only after jpeg_finish_compress.
  out->assign(buffer, buffer + bufferSize);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}

}  // namespace kvz::platform
