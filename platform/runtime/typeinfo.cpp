/*
 * Converts GUIDs to and from text, and looks up and builds the member descriptions of an
 * interface. Look-ups walk the member list in order and return the first match, and IdOfName turns
 * such a look-up into the answer GetIDsOfNames gives.
 */
#include "platform/runtime/typeinfo.h"

#include <cstdio>

namespace bx {

std::string ToString(const Guid& g) {
  // The text takes 38 characters and a terminator, 39 in all.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

std::optional<Guid> ParseGuid(std::string_view text) {
  // Braces are dropped only as a pair around exactly 36 characters; one brace alone leaves a
  // length that fails the next test.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t bytes[16];
  int n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // Reading i + 1 stays in range because the groups have 8, 4, 4, 4 and 12 digits: pairs never
    // straddle a dash, and the last pair starts at 34. The 32 digits fill the 16 bytes exactly.
    int hi = hex(text[i]), lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  Guid g;
  // The text has the most significant byte first, so the shifts give the same value on any
  // machine: 01020304 becomes 0x01020304.
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

// The pointer leads into the members vector, so adding members may invalidate it.
const MemberDesc* InterfaceDesc::Find(BStrView name) const {
  for (const MemberDesc& m : members)
    if (EqualsNoCase(ToBStr(m.name), name)) return &m;
  return nullptr;
}

const MemberDesc* InterfaceDesc::Find(DispId id) const {
  for (const MemberDesc& m : members)
    if (m.id == id) return &m;
  return nullptr;
}

HResult InterfaceDesc::IdOfName(BStrView name, DispId& id) const {
  if (const MemberDesc* m = Find(name)) {
    id = m->id;
    return S_OK_;
  }
  id = kDispIdUnknown;
  return kDispEUnknownName;
}

// The name and help are kept as views, so their text must outlive the description.
MemberDesc ReadOnlyProperty(std::string_view name, DispId id, AutoType type,
                            std::string_view help) {
  MemberDesc m;
  m.name = name;
  m.id = id;
  m.kind = MemberKind::Property;
  m.get = true;
  m.value = type;
  m.help = help;
  return m;
}

MemberDesc ReadWriteProperty(std::string_view name, DispId id, AutoType type,
                             std::string_view help) {
  MemberDesc m = ReadOnlyProperty(name, id, type, help);
  m.let = true;
  return m;
}

}  // namespace bx
