// The per-user registry of the software platform: a text file of sections
// with quoted string values (docs/registry.md describes the format):
//
//   [CLSID\{...}]
//   InprocServer32 = "/full/path/BxList.ocx"
//   ProgID = "DorvaneListView.ListView"
//
// The file lives at $BXLIST_REGISTRY when that is set, else at
// $XDG_CONFIG_HOME/bxlist/registry, else at ~/.config/bxlist/registry.
// Sections and names compare without regard to case; values are UTF-8.
//
// Changes go through Update: under an exclusive lock on "<file>.lock" it
// reads the file, applies the change and writes a temporary file that is
// renamed over the old one, so two processes updating at once both keep
// their entries and a failure leaves the old file whole. A malformed file is
// refused with "file:line: fault" and is never overwritten.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/soft/property_bag_file.h"

namespace bx::soft {

class RegistryError : public TextFileError {
 public:
  using TextFileError::TextFileError;
};

// The entries of a registry file, in file order.
class RegistryData {
 public:
  // Parses text; `file` names the source in errors (RegistryError).
  static RegistryData Parse(std::string_view text, const std::string& file);
  std::string ToText() const;

  std::optional<std::string> Get(std::string_view section, std::string_view name) const;
  // Adds or replaces a value, adding the section when needed. A section or
  // name the file cannot hold, or a value that is not UTF-8, throws
  // std::invalid_argument.
  void Set(std::string_view section, std::string_view name, std::string_view value);
  bool Remove(std::string_view section, std::string_view name);
  bool RemoveSection(std::string_view section);
  bool HasSection(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  Section* Find(std::string_view name);
  const Section* Find(std::string_view name) const;
  std::vector<Section> sections_;
};

class RegistryFile {
 public:
  // $BXLIST_REGISTRY, else $XDG_CONFIG_HOME/bxlist/registry, else
  // ~/.config/bxlist/registry.
  static std::string DefaultPath();

  // Reads the file; a file that does not exist gives an empty registry.
  static RegistryFile Open(const std::string& path);

  // Read-modify-write under the lock, as described above. The change may
  // throw: then nothing is written. Creates the file's folder when needed.
  static void Update(const std::string& path, const std::function<void(RegistryData&)>& change);

  const std::string& path() const { return path_; }
  const RegistryData& data() const { return data_; }
  RegistryData& data() { return data_; }

  std::optional<std::string> Get(std::string_view section, std::string_view name) const {
    return data_.Get(section, name);
  }
  void Set(std::string_view section, std::string_view name, std::string_view value) {
    data_.Set(section, name, value);
  }
  bool Remove(std::string_view section, std::string_view name) { return data_.Remove(section, name); }
  bool RemoveSection(std::string_view section) { return data_.RemoveSection(section); }

  // Writes what this object holds, under the lock, replacing the file as a
  // whole (changes another process made since Open are lost: use Update to
  // change entries).
  void Save() const;

 private:
  std::string path_;
  RegistryData data_;
};

}  // namespace bx::soft
