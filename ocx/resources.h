// The resources the control file carries, each made once on first use.
#pragma once

#include <string>

namespace bx {

// "TYPELIB" 1: the type library source, written from the automation table.
const std::string& TypeLibResource();
// "VERSION" 1: the version block, one "Name: value" line per entry.
const std::string& VersionResource();
// "BITMAP" 30000: the designer picture, a 16 x 15, 24-bit BMP file.
const std::string& ToolboxBitmapResource();

inline constexpr const char* kFileVersion = "2.00.0004";
inline constexpr const char* kFileDescription = "Brindlex List Control file";

}  // namespace bx
