// The control file as bytes: checks that it is a whole shared object before
// it is loaded (a file cut short is mapped past its end and the loader dies
// of SIGBUS), and reads the resource block the build put into it (section
// .bxlist_resources, see ocx/tools/write_resources.cpp) without loading it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bx::script {

// "" when the bytes are a 64-bit little-endian ELF shared object whose
// header tables, segments and sections all lie within the bytes; otherwise
// what is wrong ("the file is cut short: ...").
std::string CheckElfImage(std::string_view image);

// The bytes of the named section of a checked image, or nullopt.
std::optional<std::string_view> FindElfSection(std::string_view image, std::string_view name);

// The resources of a block, by type and id; false and a reason when the
// block is damaged.
using ResourceMap = std::map<std::pair<std::string, int>, std::string>;
bool ParseResourceBlock(std::string_view block, ResourceMap& out, std::string* error);

inline constexpr std::string_view kResourceSection = ".bxlist_resources";

}  // namespace bx::script
