// Writes the control file's resources as one block, which the build puts
// into the section ".bxlist_resources" of BxList.ocx, so that tools read
// them from the file without loading it (hosts/script/control_file_image.h
// reads the block):
//   "BXRES1\n", then for each resource "TYPE ID SIZE\n", SIZE bytes, "\n".
// Besides the resources the file hands out at run time (TYPELIB 1, VERSION
// 1, BITMAP 30000) the block holds TYPEINFO 1, the type library's
// description (platform/runtime/typelib_codec.h).
#include <cstdio>
#include <string>

#include "control/automation_table.h"
#include "ocx/resources.h"
#include "platform/runtime/typelib_codec.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_resources OUTPUT\n", stderr);
    return 2;
  }
  std::string block = "BXRES1\n";
  auto add = [&](const char* type, int id, const std::string& data) {
    block += std::string(type) + " " + std::to_string(id) + " " + std::to_string(data.size()) + "\n";
    block += data + "\n";
  };
  add("TYPELIB", 1, bx::TypeLibResource());
  add("VERSION", 1, bx::VersionResource());
  add("BITMAP", 30000, bx::ToolboxBitmapResource());
  add("TYPEINFO", 1, bx::EncodeTypeLib(bx::ListViewTypeLib()));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(block.data(), 1, block.size(), out) != block.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "write_resources: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
