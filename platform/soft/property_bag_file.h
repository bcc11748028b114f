// The property bag of the software host as a text file a person can read and
// edit (docs/property-bag.md describes the format):
//
//   # BxList property bag
//   [ListView]
//   Enabled = False
//   Font = Font(Name="Liberation Sans", Size=9.75, Bold=True, Weight=700, Charset=0)
//   ItemHeight = 20%
//   Maskcolor = &HFF00FF&
//
// Every value keeps its automation type through a save and a load: booleans,
// 16-bit integers (suffix %), 32-bit integers (suffix &), singles (!),
// doubles (#), strings, Empty, Null, Nothing and font objects.
//
// Loading parses the whole file before anything is kept, so a malformed file
// gives a BagFileError naming the file, the line and the fault, and no bag.
// Saving writes a temporary file in the same folder, flushes it to the disk
// and renames it over the old file, so the old file stays whole when anything
// fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/property_bag.h"

namespace bx::soft {

// A fault in a text file of the platform: what() reads "file:line: reason",
// or "file: reason" when no line is concerned (line 0).
class TextFileError : public std::runtime_error {
 public:
  TextFileError(std::string file, int line, std::string reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  int line_;
  std::string reason_;
};

class BagFileError : public TextFileError {
 public:
  using TextFileError::TextFileError;
};

class PropertyBagFile : public IPropertyBag {
 public:
  // `section` is the section ReadProperty and WriteProperty work on; the
  // other sections of a loaded file are kept and saved again unchanged.
  explicit PropertyBagFile(std::string section = "ListView");

  static PropertyBagFile Load(const std::string& path, std::string section = "ListView");
  // Parses text; `file` names the source in errors.
  static PropertyBagFile Parse(std::string_view text, const std::string& file,
                               std::string section = "ListView");
  void Save(const std::string& path) const;
  std::string ToText() const;

  // IPropertyBag. Names compare without regard to case. A stored font is
  // returned as a copy, so that changing what was read leaves the bag as it
  // is; writing a font stores a copy too. Writing a value equal to its
  // default removes the name. Writing an object other than a font (or
  // Nothing), an array or an error value raises error 13; a name that the
  // file form cannot hold raises error 5.
  Variant ReadProperty(BStrView name, const Variant& default_value) override;
  void WriteProperty(BStrView name, const Variant& value, const Variant& default_value) override;

  // Direct access to the current section.
  std::optional<Variant> Get(BStrView name) const;
  void Set(BStrView name, const Variant& value);
  bool Remove(BStrView name);
  std::vector<BStr> Names() const;

  const std::string& section() const { return current_; }
  void SelectSection(std::string section);
  std::vector<std::string> Sections() const;

 private:
  // An entry, or a comment or blank line of a loaded file (kept in its
  // place, so that saving again changes only what was written).
  struct Entry {
    BStr name;
    Variant value;
    int line = 0;
    bool is_comment = false;
    std::string comment;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* Find(const std::string& name);
  const Section* Find(const std::string& name) const;
  Section& Current();

  std::vector<Section> sections_;
  std::string current_;
  // The comment and blank lines before the first section of a loaded file;
  // a bag that has none starts its text with the bag's own heading.
  std::vector<std::string> preamble_;
};

// Helpers shared by the platform's text files.
namespace textfile {

using Fail = std::function<void(int line, const std::string& reason)>;  // must throw

struct Line {
  int number = 0;
  bool is_section = false;
  bool is_comment = false;  // a comment or blank line, kept when asked for: its text in `value`
  std::string section;  // for a section line
  std::string name;     // for an entry line
  std::string value;    // the text after "=", trimmed
};
// Splits the text into section and entry lines, dropping blank lines and
// comments ("#" or ";" first on a line), a leading byte-order mark and the
// carriage returns of CR LF line ends. An entry before any section, a line
// that is neither, an empty name and a malformed section line are reported
// through `fail`. With `keep_comments`, comment and blank lines come back
// too (is_comment, the line without its surrounding blanks in `value`).
std::vector<Line> SplitLines(std::string_view text, const Fail& fail, bool keep_comments = false);

// A key under which names that compare equal without regard to case (as
// EqualsNoCase compares them) fall together, for hashing.
BStr NameKey(BStrView name);

// Two ASCII texts equal without regard to the case of A-Z.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

// A name that the file form holds: not empty, no blanks, no control
// characters, none of = [ ] " # ;.
bool IsValidName(std::string_view utf8);
bool IsValidSectionName(std::string_view utf8);

// A double-quoted string with backslash escapes (\" \\ \n \r \t \uXXXX);
// control characters and unpaired surrogates are written as \uXXXX, so
// every UTF-16 string round-trips.
std::string Quote(BStrView text);
// Reads a quoted string starting at text[pos] == '"'; pos ends past the
// closing quote. On failure gives false and a reason.
bool Unquote(std::string_view text, std::size_t& pos, BStr& out, std::string& reason);

// The largest files the platform reads of each kind: far more than any
// real one, and little enough to hold in memory.
inline constexpr std::uint64_t kMaxBagFileBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxRegistryFileBytes = std::uint64_t{16} << 20;

// The path a chain of symbolic links ends at (relative targets taken from
// the folder of their link), whether or not that last path exists; the path
// itself when it is no link. Throws std::runtime_error for a loop.
std::string ResolveLinks(const std::string& path);

// Reads a whole regular file (after following links) of at most `limit`
// bytes. nullopt when it does not exist; throws std::runtime_error with the
// cause ("it is a FIFO, not a regular file", "the file holds 20 MiB, more
// than ...", "cannot open the file: Permission denied") for anything else.
// Never blocks on a FIFO or a device.
std::optional<std::string> ReadFile(const std::string& path, std::uint64_t limit);

// Replaces the file with `contents` through a temporary file in the same
// folder (flushed to the disk, then renamed over the file). A symbolic link
// is followed to the file it names, which is written even when it does not
// exist yet. A target that is a folder or another non-regular file, or a
// file the user may not write, is refused. Temporary files that earlier
// saves of the same target left behind when they were killed are removed.
// On any fault the temporary file is removed, the old file is left as it
// was, and a std::runtime_error says what failed.
void WriteFileAtomically(const std::string& path, std::string_view contents);

}  // namespace textfile

}  // namespace bx::soft
