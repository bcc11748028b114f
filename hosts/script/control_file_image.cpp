/*
 * Checks the bounds of a 64-bit ELF image held in memory, finds one of its sections by name, and
 * splits a resource block into a map. CheckElfImage reads the file header first and the tables
 * after it, since the table offsets come from the header. FindElfSection runs that same check
 * before it follows an offset, and the view it returns points into the caller's image.
 * ParseResourceBlock takes such a section and copies the data out, so the map does not depend on
 * the image.
 */
#include "hosts/script/control_file_image.h"

#include <elf.h>

#include <charconv>
#include <cstring>

namespace bx::script {
namespace {

// Copies a T out through memcpy, because a header may sit at an offset that is not aligned for its
// type. It checks nothing: the caller must know that at + sizeof(T) lies within the image.
template <typename T>
T Read(std::string_view image, std::uint64_t at) {
  T v;
  std::memcpy(&v, image.data() + at, sizeof v);
  return v;
}

// offset + size within `total`, without overflowing.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  // The first test keeps total - offset from wrapping below zero. With total 100, offset 90 and
  // size 20, the second test is 20 <= 10, which is false.
  return offset <= total && size <= total - offset;
}

std::string CutShort(std::uint64_t total, std::uint64_t needed, const std::string& what) {
  return "the file is cut short or damaged: it holds " + std::to_string(total) + " bytes, and " +
         what + " reaches to byte " + std::to_string(needed);
}

}  // namespace

std::string CheckElfImage(std::string_view image) {
  const std::uint64_t total = image.size();
  if (total < 4 || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
    return "not a shared object (no ELF signature)";
  if (total < sizeof(Elf64_Ehdr))
    return CutShort(total, sizeof(Elf64_Ehdr), "the ELF header");
  const auto eh = Read<Elf64_Ehdr>(image, 0);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return "not a 64-bit little-endian ELF file";
  if (eh.e_type != ET_DYN) return "an ELF file, but not a shared object";
  if (eh.e_phnum > 0) {
    if (eh.e_phentsize != sizeof(Elf64_Phdr)) return "damaged: program headers of an unknown size";
    const std::uint64_t size = std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
    if (!Within(eh.e_phoff, size, total))
      return CutShort(total, eh.e_phoff + size, "its program header table");
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
      const auto ph = Read<Elf64_Phdr>(image, eh.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr));
      if (ph.p_type == PT_NULL) continue;
      if (!Within(ph.p_offset, ph.p_filesz, total))
        return CutShort(total, ph.p_offset + ph.p_filesz, "segment " + std::to_string(i));
    }
  }
  if (eh.e_shnum > 0) {
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return "damaged: section headers of an unknown size";
    const std::uint64_t size = std::uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr);
    if (!Within(eh.e_shoff, size, total))
      return CutShort(total, eh.e_shoff + size, "its section header table");
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
      const auto sh = Read<Elf64_Shdr>(image, eh.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr));
      // A NOBITS section such as .bss takes no bytes in the file, so its offset and size say
      // nothing about the file's length.
      if (sh.sh_type == SHT_NOBITS || sh.sh_type == SHT_NULL) continue;
      if (!Within(sh.sh_offset, sh.sh_size, total))
        return CutShort(total, sh.sh_offset + sh.sh_size, "section " + std::to_string(i));
    }
    if (eh.e_shstrndx >= eh.e_shnum) return "damaged: no section name table";
  }
  return {};
}

std::optional<std::string_view> FindElfSection(std::string_view image, std::string_view name) {
  if (!CheckElfImage(image).empty()) return std::nullopt;
  const auto eh = Read<Elf64_Ehdr>(image, 0);
  if (eh.e_shnum == 0) return std::nullopt;
  auto header = [&](unsigned i) {
    return Read<Elf64_Shdr>(image, eh.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr));
  };
  const Elf64_Shdr names = header(eh.e_shstrndx);
  if (names.sh_type == SHT_NOBITS) return std::nullopt;
  std::string_view table = image.substr(names.sh_offset, names.sh_size);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(i);
    if (sh.sh_name >= table.size() || sh.sh_type == SHT_NOBITS) continue;
    std::string_view rest = table.substr(sh.sh_name);
    // Names end at a NUL inside the table; when none follows, find gives npos and the rest of the
    // table is the name.
    std::string_view section_name = rest.substr(0, rest.find('\0'));
    if (section_name == name) return image.substr(sh.sh_offset, sh.sh_size);
  }
  return std::nullopt;
}

// A record is a line "TYPE ID SIZE", then SIZE raw bytes and a newline: "TEXT 7 3\nabc\n" stores
// "abc" under {"TEXT", 7}. The size marks the end, so the data may itself hold newlines. A
// repeated key keeps the later data, and records read before a damaged one stay in out.
bool ParseResourceBlock(std::string_view block, ResourceMap& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "the resource block is damaged: " + why;
    return false;
  };
  constexpr std::string_view kMagic = "BXRES1\n";
  if (block.substr(0, kMagic.size()) != kMagic) return fail("no BXRES1 signature");
  block.remove_prefix(kMagic.size());
  while (!block.empty()) {
    std::size_t eol = block.find('\n');
    if (eol == std::string_view::npos) return fail("a resource line without its end");
    std::string_view line = block.substr(0, eol);
    block.remove_prefix(eol + 1);
    std::size_t s1 = line.find(' '), s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return fail("a resource line that is not \"TYPE ID SIZE\"");
    int id = 0;
    std::uint64_t size = 0;
    std::string_view id_text = line.substr(s1 + 1, s2 - s1 - 1), size_text = line.substr(s2 + 1);
    auto r1 = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    auto r2 = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    // from_chars stops at the first odd character, so the end pointer is compared too; "7x" would
    // otherwise pass as 7.
    if (r1.ec != std::errc() || r1.ptr != id_text.data() + id_text.size() || r2.ec != std::errc() ||
        r2.ptr != size_text.data() + size_text.size())
      return fail("a resource line that is not \"TYPE ID SIZE\"");
    // The test is >= because one more byte, the closing newline, must follow the data.
    if (size >= block.size() || block[size] != '\n')
      return fail("resource " + std::string(line.substr(0, s1)) + " " + std::to_string(id) +
                  " runs past the block");
    out[{std::string(line.substr(0, s1)), id}] = std::string(block.substr(0, size));
    block.remove_prefix(size + 1);
  }
  return true;
}

}  // namespace bx::script
