/*
 * Parses, edits and rewrites a text store of sections with quoted values, while a lock file makes
 * writers take turns. Text passes through Parse into a vector of sections, is changed in memory by
 * Set and the removers, and goes back through ToText to an atomic write. Update and Save resolve
 * links first, then lock, then write, and that order must stay so that writers of one file meet on
 * one lock. Open reads without the lock. Failures of the file helpers are rethrown as
 * RegistryError.
 */
#include "platform/soft/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "platform/runtime/types.h"

namespace bx::soft {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  // ASCII texts, nearly all keys, compare without converting them.
  bool ascii = true;
  for (std::string_view t : {a, b})
    for (char c : t) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return textfile::EqualsNoCaseAscii(a, b);
  // One byte of 0x80 or more in either text sends both here, since case pairs beyond ASCII need
  // whole characters rather than UTF-8 bytes.
  return EqualsNoCase(ToBStr(a), ToBStr(b));
}

// The default value of a section is stored under the name "@".
bool IsValidValueName(std::string_view name) { return textfile::IsValidName(name); }

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and its parents, as `mkdir -p` does.
void MakeFolders(const std::string& dir) {
  struct stat st;
  // The recursion ends at the first ancestor that exists, at the latest "/" or ".".
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return;
  MakeFolders(Parent(dir));
  // EEXIST is accepted because another process may create the folder between the stat and this
  // call.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create the folder " + dir + ": " + std::strerror(errno));
}

// An exclusive lock on "<path>.lock", held while the object lives. Every
// process that changes the registry takes it first. `path` is the file that
// is written, with its links resolved: writers that name it through a link
// and writers that name it directly take the same lock.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : lock_path_(path + ".lock") {
    // What is no file cannot be the registry: refused before a lock file is
    // made beside it.
    struct stat st;
    // A path that does not exist passes, since the first write creates the file.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw RegistryError(path, 0, S_ISDIR(st.st_mode) ? "it is a folder, not a file"
                                                       : "it is not a regular file");
    try {
      MakeFolders(Parent(path));
    } catch (const std::runtime_error& e) {
      throw RegistryError(path, 0, e.what());
    }
    // O_CLOEXEC matters for the lock: a program started meanwhile would otherwise inherit the
    // descriptor and keep the lock after this object closes its own. O_NONBLOCK affects only the
    // open; flock below still waits.
    fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd_ < 0)
      throw RegistryError(path, 0, "cannot open the lock file " + lock_path_ + ": " +
                                       std::strerror(errno));
    // The destructor does not run when a constructor throws, so each failure from here on closes
    // the descriptor itself.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw RegistryError(path, 0, "the lock file " + lock_path_ + " is not a regular file");
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int err = errno;
      ::close(fd_);
      throw RegistryError(path, 0, "cannot lock " + lock_path_ + ": " + std::strerror(err));
    }
  }
  ~FileLock() { ::close(fd_); }  // closing releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::string lock_path_;
  int fd_ = -1;
};

std::string Resolved(const std::string& path) {
  try {
    return textfile::ResolveLinks(path);
  } catch (const std::runtime_error& e) {
    throw RegistryError(path, 0, e.what());
  }
}

RegistryData ReadData(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = textfile::ReadFile(path, textfile::kMaxRegistryFileBytes);
  } catch (const std::runtime_error& e) {
    throw RegistryError(path, 0, e.what());
  }
  return text ? RegistryData::Parse(*text, path) : RegistryData();
}

void WriteData(const std::string& path, const RegistryData& data) {
  try {
    textfile::WriteFileAtomically(path, data.ToText());
  } catch (const std::runtime_error& e) {
    throw RegistryError(path, 0, std::string("not written, the old file is unchanged: ") + e.what());
  }
}

}  // namespace

RegistryData RegistryData::Parse(std::string_view text, const std::string& file) {
  RegistryData data;
  auto fail = [&](int line, const std::string& reason) { throw RegistryError(file, line, reason); };
  Section* current = nullptr;
  // Sections and names seen, folded, so that a file of many entries parses
  // in linear time: a section to its index, "<index> <name>" to its line.
  std::unordered_map<BStr, std::size_t> sections_seen;
  std::unordered_map<BStr, int> names_seen;
  std::size_t index = 0;
  for (const textfile::Line& line : textfile::SplitLines(text, fail)) {
    if (line.is_section) {
      // A repeated header continues the earlier section: after [A], [B], [a] the index is 0 again
      // and the spelling "A" stays.
      auto [it, added] =
          sections_seen.try_emplace(textfile::NameKey(ToBStr(line.section)), data.sections_.size());
      if (added) data.sections_.push_back(Section{line.section, {}});
      index = it->second;
      // Taken anew at each header, because push_back may move the sections and leave older
      // pointers dangling.
      current = &data.sections_[index];
      continue;
    }
    // The index keeps sections apart: ProgID may stand in sections 0 and 1, as the keys begin with
    // "0 " and "1 ".
    auto [seen, added] = names_seen.try_emplace(
        ToBStr(std::to_string(index)) + u" " + textfile::NameKey(ToBStr(line.name)), line.number);
    if (!added)
      fail(line.number, "\"" + line.name + "\" is already given on line " +
                            std::to_string(seen->second) + " of section [" + current->name + "]");
    if (line.value.empty() || line.value.front() != '"')
      fail(line.number, "the value of \"" + line.name + "\" must be a quoted string");
    std::size_t pos = 0;
    BStr value;
    std::string reason;
    if (!textfile::Unquote(line.value, pos, value, reason)) fail(line.number, reason);
    // Unquote moves pos past what it read, so the whole value must be used up: "a"b is refused for
    // the trailing b.
    if (pos != line.value.size())
      fail(line.number, "unexpected text \"" + line.value.substr(pos) + "\" after the value");
    current->entries.emplace_back(line.name, ToUtf8(value));
  }
  return data;
}

// Only sections and entries are held in memory, so comments and spacing of a file that was read
// are not written back.
std::string RegistryData::ToText() const {
  std::string out = "# BxList registry\n";
  for (const Section& s : sections_) {
    out += "\n[" + s.name + "]\n";
    for (const auto& [name, value] : s.entries) out += name + " = " + textfile::Quote(ToBStr(value)) + "\n";
  }
  return out;
}

// The pointer is good only until sections_ is next added to or erased from.
RegistryData::Section* RegistryData::Find(std::string_view name) {
  for (Section& s : sections_)
    if (SameKey(s.name, name)) return &s;
  return nullptr;
}

const RegistryData::Section* RegistryData::Find(std::string_view name) const {
  return const_cast<RegistryData*>(this)->Find(name);
}

// A missing section and a missing name both give nullopt; a stored empty value gives an empty
// string.
std::optional<std::string> RegistryData::Get(std::string_view section, std::string_view name) const {
  if (const Section* s = Find(section))
    for (const auto& [n, v] : s->entries)
      if (SameKey(n, name)) return v;
  return std::nullopt;
}

void RegistryData::Set(std::string_view section, std::string_view name, std::string_view value) {
  if (!textfile::IsValidSectionName(section))
    throw std::invalid_argument("the registry cannot hold the section [" + std::string(section) + "]");
  if (!IsValidValueName(name))
    throw std::invalid_argument("the registry cannot hold the name \"" + std::string(name) + "\"");
  // The converted text is dropped; the test ensures that ToText can convert the value later. All
  // checks come before the first change, so a throw leaves the data as it was.
  BStr check;
  if (!TryToBStr(value, check))
    throw std::invalid_argument("the value of \"" + std::string(name) + "\" is not UTF-8");
  Section* s = Find(section);
  if (!s) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& [n, v] : s->entries)
    if (SameKey(n, name)) {
      // The entry keeps its place and the spelling of its name; only the value changes.
      v = std::string(value);
      return;
    }
  s->entries.emplace_back(std::string(name), std::string(value));
}

// Removing the last entry leaves the section, which is still written as a bare header.
bool RegistryData::Remove(std::string_view section, std::string_view name) {
  Section* s = Find(section);
  if (!s) return false;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
    if (SameKey(it->first, name)) {
      // Erasing invalidates the iterator, so the loop must end here.
      s->entries.erase(it);
      return true;
    }
  return false;
}

bool RegistryData::RemoveSection(std::string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameKey(it->name, section)) {
      sections_.erase(it);
      return true;
    }
  return false;
}

bool RegistryData::HasSection(std::string_view section) const { return Find(section) != nullptr; }

std::vector<std::string> RegistryData::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

// Returns a copy; an unknown section looks the same as an empty one, and HasSection tells them
// apart.
std::vector<std::pair<std::string, std::string>> RegistryData::Entries(std::string_view section) const {
  if (const Section* s = Find(section)) return s->entries;
  return {};
}

std::string RegistryFile::DefaultPath() {
  if (const char* p = std::getenv("BXLIST_REGISTRY"); p && *p) return p;
  // A relative value is passed over, as the XDG rules ask.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
    return std::string(x) + "/bxlist/registry";
  std::string home;
  // An empty HOME counts as unset; then the password database is asked, and last the current
  // folder is used.
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  else home = ".";
  return home + "/.config/bxlist/registry";
}

RegistryFile RegistryFile::Open(const std::string& path) {
  RegistryFile file;
  // Kept as given, so Save follows the links as they are at that time.
  file.path_ = path;
  file.data_ = ReadData(path);
  return file;
}

// Runs `body` on the file the path leads to; errors name the path as given,
// and the file it leads to when that is another.
static void OnResolved(const std::string& path,
                       const std::function<void(const std::string&)>& body) {
  // Outside the try block, because its errors already name the path as given.
  const std::string file = Resolved(path);
  try {
    body(file);
  } catch (const RegistryError& e) {
    if (file == path) throw;
    throw RegistryError(path + " (a link to " + file + ")", e.line(), e.reason());
  }
}

void RegistryFile::Update(const std::string& path,
                          const std::function<void(RegistryData&)>& change) {
  OnResolved(path, [&](const std::string& file) {
    FileLock lock(file);
    // Read only once the lock is held, or another writer's entries could be lost.
    RegistryData data = ReadData(file);
    std::string before = data.ToText();
    // Must not call Update or Save on the same file: the second lock would wait forever for this
    // one. If it throws, unwinding releases the lock.
    change(data);
    // Comparing the texts avoids a write when nothing changed, so the file then keeps its comments
    // and layout.
    if (data.ToText() != before) WriteData(file, data);
  });
}

void RegistryFile::Save() const {
  OnResolved(path_, [&](const std::string& file) {
    FileLock lock(file);
    WriteData(file, data_);
  });
}

}  // namespace bx::soft
