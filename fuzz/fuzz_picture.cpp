// The picture decoders (BMP, ICO, PNG) on arbitrary bytes. Each decoder either
// gives an image whose pixel count matches its size, within the largest side
// a picture may have, or raises run-time error 481 with a description; a
// decoded image becomes a picture whose drawing objects are all freed with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/errors.h"
#include "platform/soft/picture_objects.h"

namespace {

[[noreturn]] void Fault(const char* decoder, const std::string& what) {
  std::fprintf(stderr, "fuzz_picture: %s: %s\n", decoder, what.c_str());
  std::abort();
}

using Decoder = bx::soft::DecodedImage (*)(std::span<const std::uint8_t>, const std::string&);

void Try(const char* name, Decoder decode, std::span<const std::uint8_t> bytes) {
  bx::soft::DecodedImage image;
  try {
    image = decode(bytes, "fuzz.pic");
  } catch (const bx::RuntimeError& e) {
    if (e.code() != bx::ErrorCode::InvalidPicture) Fault(name, "error " + std::to_string(e.number()));
    if (std::string(e.what()).find("fuzz.pic") == std::string::npos) {
      Fault(name, std::string("the description names no file: ") + e.what());
    }
    return;
  }
  const long long w = image.width, h = image.height;
  if (w < 0 || h < 0 || w > bx::soft::kMaxPictureSide || h > bx::soft::kMaxPictureSide) {
    Fault(name, "size " + std::to_string(w) + " x " + std::to_string(h));
  }
  if (static_cast<long long>(image.pixels.size()) != w * h) Fault(name, "pixel count");
  if (image.is_icon && static_cast<long long>(image.transparent.size()) != w * h) {
    Fault(name, "mask size");
  }

  const std::size_t before = bx::gdi::LiveObjectCount();
  {
    bx::PictureRef picture = bx::soft::PictureFromImage(image);
    if (!picture) Fault(name, "no picture from a decoded image");
  }
  if (bx::gdi::LiveObjectCount() != before) Fault(name, "a released picture left drawing objects");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  Try("DecodeBmp", bx::soft::DecodeBmp, bytes);
  Try("DecodeIco", bx::soft::DecodeIco, bytes);
  Try("DecodePng", bx::soft::DecodePng, bytes);
  Try("DecodePicture", bx::soft::DecodePicture, bytes);
  return 0;
}
