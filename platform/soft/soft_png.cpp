// Writing the composed image as PNG: to a temporary file beside the target,
// renamed over it only once complete, so that a failure never leaves a
// half-written picture under the requested name.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/soft/soft_container.h"

namespace bx::soft {

namespace {

struct PngFailure {
  std::string message;
};

// libpng does not allow an error handler to return, so this one stores the message in the
// PngFailure handed to png_create_write_struct and jumps back to the setjmp in WriteRows.
void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything libpng touches after setjmp lives in this function's caller,
// so that the long jump skips no destructor.
bool WriteRows(std::FILE* file, const Image& image, const std::vector<png_bytep>& rows,
               PngFailure* failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (!png) {
    failure->message = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    failure->message = "libpng could not start";
    return false;
  }
  // Reads as zero when first passed and as nonzero when OnPngError jumps here, with the message
  // already stored. It has to come before the first writing call, since an error raised there
  // needs a place to land.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Returns false with the reason in `error`, which may be null.
bool SavePng(const Image& image, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot write PNG '" + path + "': " + why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0)
    return fail("the image is empty (" + std::to_string(image.width) + " x " +
                std::to_string(image.height) + ")");
  // The conversion loop below runs over the pixels while its buffer is sized from width and
  // height, so the two must agree or it would write past the end.
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return fail("the image holds " + std::to_string(image.pixels.size()) +
                " pixels, not width x height");

  // 0x00BBGGRR words to R, G, B bytes.
  std::vector<png_byte> bytes(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i];
    // Red sits in the lowest byte: 0x00102030 becomes the bytes 30, 20, 10 in hex.
    bytes[i * 3] = static_cast<png_byte>(p & 0xFF);
    bytes[i * 3 + 1] = static_cast<png_byte>((p >> 8) & 0xFF);
    bytes[i * 3 + 2] = static_cast<png_byte>((p >> 16) & 0xFF);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<size_t>(y)] = bytes.data() + static_cast<size_t>(y) * image.width * 3;

  // Being in the same directory keeps the rename within one file system, and the process id keeps
  // two processes saving to the same path from sharing a temporary file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return fail(std::strerror(errno));
  PngFailure failure;
  const bool written = WriteRows(file, image, rows, &failure);
  const bool flushed = std::fflush(file) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  // Buffered data may reach the disk only on flush or close, so both count as part of the write.
  // The file is closed by now whatever happened, and can be removed.
  if (!written || !flushed || !closed) {
    std::remove(temp.c_str());
    return fail(!written ? failure.message : std::strerror(flush_errno));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first because std::remove may overwrite errno.
    const int rename_errno = errno;
    std::remove(temp.c_str());
    return fail(std::strerror(rename_errno));
  }
  return true;
}

}  // namespace bx::soft
