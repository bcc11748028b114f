/*
 * Writes a type library description as lines of tab-separated fields and rebuilds it from them.
 * Encoding puts the lib record first and each member or parameter after its owner, because
 * decoding attaches a record to the latest open interface, member or enum. The decoder splits a
 * line at its tabs, unescapes the fields into strings the result owns, then checks and stores the
 * record by its kind. The first bad record stops the decoding and the partial result is discarded.
 */
#include "platform/runtime/typelib_codec.h"

#include <charconv>
#include <vector>

namespace bx {
namespace {

// Afterwards a raw tab or line end can only be a separator, so the decoder may split first and
// unescape later. The backslash is doubled to keep a literal \t in the text apart from an escaped
// tab.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A backslash at the very end has nothing to escape and makes the field invalid.
    if (++i >= s.size()) return false;
    if (s[i] == '\\') out += '\\';
    else if (s[i] == 't') out += '\t';
    else if (s[i] == 'n') out += '\n';
    else return false;
  }
  return true;
}

class Writer {
 public:
  Writer& Field(std::string_view s) {
    // An empty line_ means that no field has been written yet, so the first field of a record must
    // not be empty; the record keyword ensures that.
    if (!line_.empty()) line_ += '\t';
    line_ += Escape(s);
    return *this;
  }
  Writer& Number(long long v) { return Field(std::to_string(v)); }
  void End(std::string& out) {
    out += line_ + "\n";
    line_.clear();
  }

 private:
  std::string line_;
};

void WriteInterface(std::string& out, const InterfaceDesc& itf, const char* role) {
  Writer w;
  w.Field("itf").Field(role).Field(itf.name).Field(ToString(itf.iid)).Number(itf.dispatch_only).End(out);
  for (const MemberDesc& m : itf.members) {
    // The identifier is written unsigned: -1 becomes 4294967295, and the decoder casts it back.
    w.Field("mem").Field(m.name).Number(static_cast<std::uint32_t>(m.id))
        .Number(static_cast<int>(m.kind)).Number(m.get).Number(m.let).Number(m.set)
        .Number(static_cast<int>(m.value)).Number(m.value_by_ref).Field(m.help).End(out);
    for (const ParamDesc& p : m.params) {
      w.Field("par").Field(p.name).Number(static_cast<int>(p.type)).Number(p.by_ref)
          .Number(p.optional)
          .Field(p.default_value ? "=" + std::string(*p.default_value) : std::string("-"))
          .End(out);
    }
  }
}

}  // namespace

std::string EncodeTypeLib(const TypeLibDesc& lib) {
  std::string out;
  Writer w;
  w.Field("lib").Field(lib.name).Field(lib.help).Field(ToString(lib.libid)).Number(lib.major)
      .Number(lib.minor).Number(lib.lcid).Field(lib.coclass).Field(ToString(lib.clsid)).End(out);
  if (lib.default_interface) WriteInterface(out, *lib.default_interface, "default");
  if (lib.source_interface) WriteInterface(out, *lib.source_interface, "source");
  for (const EnumDesc* e : lib.enums) {
    w.Field("enum").Field(e->name).End(out);
    for (const auto& [name, value] : e->values) w.Field("val").Field(name).Number(value).End(out);
  }
  return out;
}

std::unique_ptr<DecodedTypeLib> DecodeTypeLib(std::string_view text, std::string* error) {
  std::unique_ptr<DecodedTypeLib> lib(new DecodedTypeLib());
  int number = 0;
  std::string reason;
  InterfaceDesc* itf = nullptr;
  EnumDesc* en = nullptr;
  bool have_lib = false;
  // The members' parameter lists grow while later records come: pointers
  // to members are taken only once an interface is complete.
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    // The encoder ends every record with a line end, so a missing one suggests text that was cut
    // short.
    if (end == std::string_view::npos) {
      reason = "the last line has no line end";
      break;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::vector<std::string_view> raw;
    // Empty fields are kept: two tabs in a row give an empty field between them, and an empty line
    // gives one empty field. So f[0] below exists for every line.
    for (std::size_t at = 0;;) {
      std::size_t tab = line.find('\t', at);
      raw.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    std::vector<std::string_view> f;  // views into the kept strings
    bool bad = false;
    for (std::string_view r : raw) {
      std::string s;
      if (!Unescape(r, s)) bad = true;
      // A deque leaves its elements in place as it grows. In a vector, short strings could move
      // together with their characters and leave the earlier views dangling.
      lib->strings_.push_back(std::move(s));
      f.push_back(lib->strings_.back());
    }
    if (bad) {
      reason = "a bad escape";
      break;
    }
    auto num = [&](std::size_t i, long long lo, long long hi, long long& v) {
      if (i >= f.size()) return false;
      auto [p, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), v);
      // The number must fill the whole field and lie in the range, so "12x", an empty field and an
      // overflowing value all fail.
      return ec == std::errc() && p == f[i].data() + f[i].size() && v >= lo && v <= hi;
    };
    auto guid = [&](std::size_t i, Guid& g) {
      if (i >= f.size()) return false;
      std::optional<Guid> parsed = ParseGuid(f[i]);
      if (parsed) g = *parsed;
      return parsed.has_value();
    };
    const std::string_view kind = f[0];
    long long a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, h = 0;
    if (kind == "lib" && f.size() == 9 && !have_lib) {
      TypeLibDesc& t = lib->desc_;
      if (!guid(3, t.libid) || !guid(8, t.clsid) || !num(4, 0, 65535, a) || !num(5, 0, 65535, b) ||
          !num(6, 0, 0xFFFFFFFFLL, c)) {
        reason = "a bad lib record";
        break;
      }
      t.name = f[1];
      t.help = f[2];
      t.major = static_cast<std::uint16_t>(a);
      t.minor = static_cast<std::uint16_t>(b);
      t.lcid = static_cast<std::uint32_t>(c);
      t.coclass = f[7];
      have_lib = true;
    } else if (kind == "itf" && f.size() == 5 && have_lib && (f[1] == "default" || f[1] == "source")) {
      lib->interfaces_.emplace_back();
      // The pointer stays good while later interfaces are added, since the deque does not move its
      // elements.
      itf = &lib->interfaces_.back();
      if (!guid(3, itf->iid) || !num(4, 0, 1, a)) {
        reason = "a bad itf record";
        break;
      }
      itf->name = f[2];
      itf->dispatch_only = a != 0;
      // A reference to the pointer itself, so that one test and one assignment serve both roles
      // and each role is filled at most once.
      const InterfaceDesc*& slot =
          f[1] == "default" ? lib->desc_.default_interface : lib->desc_.source_interface;
      if (slot) {
        reason = "a second " + std::string(f[1]) + " interface";
        break;
      }
      slot = itf;
      // Closes the open enum: a val record after this interface is misplaced.
      en = nullptr;
    } else if (kind == "mem" && f.size() == 10 && itf) {
      // The upper bounds are the last enumerators of MemberKind and AutoType, which keeps the
      // casts below within the enumerators. An enumerator added after them needs its bound raised
      // here, and for AutoType in the par record too.
      if (!num(2, 0, 0xFFFFFFFFLL, a) || !num(3, 0, 2, b) || !num(4, 0, 1, c) || !num(5, 0, 1, d) ||
          !num(6, 0, 1, e) || !num(7, 0, static_cast<int>(AutoType::Object), g) || !num(8, 0, 1, h)) {
        reason = "a bad mem record";
        break;
      }
      MemberDesc m;
      m.name = f[1];
      m.id = static_cast<DispId>(static_cast<std::uint32_t>(a));
      m.kind = static_cast<MemberKind>(b);
      m.get = c, m.let = d, m.set = e;
      m.value = static_cast<AutoType>(g);
      m.value_by_ref = h;
      m.help = f[9];
      itf->members.push_back(std::move(m));
    } else if (kind == "par" && f.size() == 6 && itf && !itf->members.empty() &&
               (f[5] == "-" || f[5].substr(0, 1) == "=")) {
      if (!num(2, 0, static_cast<int>(AutoType::Object), a) || !num(3, 0, 1, b) || !num(4, 0, 1, c)) {
        reason = "a bad par record";
        break;
      }
      ParamDesc p{f[1], static_cast<AutoType>(a), b != 0, c != 0, std::nullopt};
      if (f[5] != "-") p.default_value = f[5].substr(1);
      itf->members.back().params.push_back(p);
    } else if (kind == "enum" && f.size() == 2 && have_lib) {
      lib->enums_.emplace_back();
      en = &lib->enums_.back();
      en->name = f[1];
      lib->desc_.enums.push_back(en);
      // Closes the open interface, so that a mem or par record after an enum is rejected.
      itf = nullptr;
    } else if (kind == "val" && f.size() == 3 && en) {
      if (!num(2, INT32_MIN, INT32_MAX, a)) {
        reason = "a bad val record";
        break;
      }
      en->values.emplace_back(f[1], static_cast<std::int32_t>(a));
    } else {
      reason = "an unknown or misplaced record \"" + std::string(kind) + "\"";
      break;
    }
  }
  if (reason.empty() && !have_lib) reason = "no lib record";
  if (!reason.empty()) {
    if (error) *error = "line " + std::to_string(number) + ": " + reason;
    return nullptr;
  }
  return lib;
}

}  // namespace bx
