/*
 * Keeps named values in text made of [section] lines with "name = value" entries below them.
 * Reading goes from Load through ReadFile to Parse, where SplitLines checks the shape of the lines
 * and a ValueParser turns the text of an entry into a Variant; saving runs back through ToText,
 * FormatValue and WriteFileAtomically. The two directions mirror each other: what FormatValue and
 * Quote write must stay readable to ValueParser and Unquote. Comments and blank lines travel along
 * with the entries. Get, Set, Remove and Names work on the section named by current_; Set and
 * Remove change memory alone, and Save does the writing.
 */
#include "platform/soft/property_bag_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "platform/host/font.h"
#include "platform/runtime/errors.h"

namespace bx::soft {

namespace {
std::string Located(const std::string& file, int line, const std::string& reason) {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}
}  // namespace

// The base class is built before the members, so Located still reads file and reason whole; the
// moves into file_ and reason_ come after it.
TextFileError::TextFileError(std::string file, int line, std::string reason)
    : std::runtime_error(Located(file, line, reason)),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

// --- shared text-file helpers ------------------------------------------------------

namespace textfile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into s and is good only as long as the text behind it. A carriage return is
// no blank here.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Gives a map key under which names that differ only in case meet. The original length is part of
// it, since texts of different lengths must not match even when their folded forms agree. U+FFFF
// keeps the number apart from the name: "Size" gives its folded form, U+FFFF and then 4.
BStr NameKey(BStrView name) {
  // EqualsNoCase holds for texts of one length whose folded forms agree.
  BStr key = FoldCase(name);
  key.push_back(u'\uFFFF');
  key += ToBStr(std::to_string(name.size()));
  return key;
}

// Serves both SplitLines and Set. The two must agree, or ToText could write a name that Parse then
// refuses.
bool IsValidName(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    if (!NextCodePoint(s, i, c)) return false;
    // These characters would change how a line reads: a leading [ opens a section, a leading # or
    // ; makes a comment, = ends the name, and blanks at its ends are trimmed away.
    if (c <= 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']' || c == '"' || c == '#' ||
        c == ';')
      return false;
  }
  return true;
}

// Blanks inside are fine, so "List 1" passes and " List" does not. Signs such as = and # pass too,
// since the brackets alone mark where the name ends.
bool IsValidSectionName(std::string_view s) {
  if (s.empty() || IsBlank(s.front()) || IsBlank(s.back())) return false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    if (!NextCodePoint(s, i, c)) return false;
    // A line feed in the name would break the header over two lines when ToText writes it.
    if (c < 0x20 || c == 0x7F || c == '[' || c == ']') return false;
  }
  return true;
}

// Cuts the text into lines numbered from 1 and sorts them into comments, sections and entries;
// values stay raw text. `fail` must throw, as the code after a call goes on as if the check had
// passed. Without keep_comments, comment and blank lines are dropped but still counted.
std::vector<Line> SplitLines(std::string_view text, const Fail& fail, bool keep_comments) {
  std::vector<Line> lines;
  // A UTF-8 byte order mark would otherwise count as part of the first line, and a leading [ or #
  // there would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool in_section = false;
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops the carriage return of a CR LF line end, so that both kinds of line end read alike.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      if (keep_comments) {
        // Blank lines come through here too, as comments with an empty value, which lets ToText
        // put them back.
        Line comment;
        comment.number = number;
        comment.is_comment = true;
        // Carriage returns at the end go too: written back before a line
        // end, they would read as that line end's own.
        std::string_view kept = line;
        while (!kept.empty() && (IsBlank(kept.back()) || kept.back() == '\r')) kept.remove_suffix(1);
        comment.value = std::string(kept);
        lines.push_back(std::move(comment));
      }
      if (text.empty()) break;
      continue;
    }
    Line out;
    out.number = number;
    if (line.front() == '[') {
      // The first ] closes the name, so "[a]b]" is refused for the text after it.
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) fail(number, "a section line without its closing ]");
      if (!Trim(line.substr(close + 1)).empty())
        fail(number, "text after the closing ] of a section line");
      std::string_view name = line.substr(1, close - 1);
      if (!IsValidSectionName(name))
        fail(number, "a section name that is empty, has blanks at its ends, control "
                     "characters, brackets or bytes that are not UTF-8");
      out.is_section = true;
      out.section = std::string(name);
      in_section = true;
    } else {
      // Only the first = splits the line: "F = Font(Size=8)" gives the name F and the value
      // "Font(Size=8)". A # behind a value starts no comment but stays in the value, where
      // ValueParser refuses it unless it is a suffix or inside quotes.
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos)
        fail(number, "neither a [section] nor a \"name = value\" line");
      std::string_view name = Trim(line.substr(0, eq));
      if (name.empty()) fail(number, "an entry without a name before \"=\"");
      if (!IsValidName(name))
        fail(number, "the name \"" + std::string(name) +
                         "\" has blanks, control characters or one of = [ ] \" # ;");
      // Parse relies on this check: it uses its current section for an entry without testing the
      // pointer.
      if (!in_section) fail(number, "an entry before the first [section] line");
      out.name = std::string(name);
      out.value = std::string(Trim(line.substr(eq + 1)));
    }
    lines.push_back(std::move(out));
    if (text.empty()) break;
  }
  return lines;
}

// Writes UTF-16 text as a quoted UTF-8 literal that stays on one line. Line ends, quotes,
// backslashes and control characters become escapes, so a reader cannot take them for the end of
// the line or of the string.
std::string Quote(BStrView text) {
  std::string out = "\"";
  char buf[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. The second unit is then skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      // A surrogate without its partner has no UTF-8 form, so it is kept as its number. The six
      // characters and the closing null fit in buf.
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

// Reads the literal that starts at pos. On success pos moves behind the closing quote, where the
// caller goes on; on failure pos stays, reason is set, and out may hold the part read so far.
bool Unquote(std::string_view text, std::size_t& pos, BStr& out, std::string& reason) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') {
    reason = "a string must start with \"";
    return false;
  }
  std::size_t i = pos + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\') {
      // A backslash as the last character escapes nothing; the text is then reported as a string
      // without its closing quote.
      if (i + 1 >= text.size()) break;
      char e = text[i + 1];
      i += 2;
      switch (e) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case '0': out.push_back(u'\0'); break;
        case 'u': {
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = i + k < text.size() ? HexDigit(text[i + k]) : -1;
            if (d < 0) {
              reason = "\\u must be followed by four hexadecimal digits";
              return false;
            }
            v = v * 16 + static_cast<unsigned>(d);
          }
          i += 4;
          // The unit is stored without looking for its partner. Two escapes D83D and DE00 in a row
          // thus form one character again, and a lone surrogate written by Quote comes back
          // unchanged.
          out.push_back(static_cast<char16_t>(v));
          break;
        }
        default:
          reason = std::string("unknown escape \\") + e + " in a string";
          return false;
      }
      continue;
    }
    char32_t cp;
    if (!NextCodePoint(text, i, cp)) {
      reason = "bytes that are not UTF-8 in a string";
      return false;
    }
    AppendUtf16(out, cp);
  }
  reason = "a string without its closing \"";
  return false;
}

namespace {

// "/a/b" gives "/a", "/a" gives "/" and a bare "b" gives ".". The result is never empty, so it can
// be opened or joined with another "/".
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Only whole mebibytes are shortened: 2097152 gives "2 MiB" and 2097153 gives "2097153 bytes". A
// file one byte over its limit is therefore not reported as being just as large as the limit.
std::string Bytes(std::uint64_t n) {
  if (n >= (std::uint64_t{1} << 20) && n % (std::uint64_t{1} << 20) == 0)
    return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// "it is a folder, not a file" and the like, for what is not a regular file.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  return std::string("it is ") + KindOf(mode) + ", not a regular file";
}

// The temporary files a save makes beside its target are named
// ".NAME.tmp-XXXXXX" and held under an exclusive lock while they exist; one
// nobody holds is what a save that was killed left behind.
std::string TempPrefix(const std::string& base) { return "." + base + ".tmp-"; }

// Works as far as it can: a folder or file that cannot be opened is passed over, since the save
// does not depend on this cleaning.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = TempPrefix(base);
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // The name must be the prefix and exactly six characters more, the ones mkstemp fills in. For
    // a target "a" that is ".a.tmp-" plus six.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    const std::string path = dir + "/" + std::string(name);
    // O_NONBLOCK keeps a FIFO of such a name from stalling the open, and O_NOFOLLOW makes the open
    // fail on a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // A save in progress holds the lock, so this attempt fails at once and its file stays. flock
    // belongs to the open file, so that is true of another save in the same process as well.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);  // releases the lock
  }
  ::closedir(d);
}

}  // namespace

// Follows links one by one, because the final target need not exist yet: the walk ends at the
// first path that is no link or cannot be examined. Only the last part of the path is resolved;
// links among its folders are left to the system.
std::string ResolveLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // st_size is the length of the target, but some file systems report 0, and then 255 is
    // assumed. One byte more is asked for because readlink cuts silently: a full buffer may hold a
    // cut target, so the loop doubles it and reads again.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(p.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(n) == target.size())
      target.resize(target.size() * 2);
    if (n < 0) throw std::runtime_error("cannot read the symbolic link " + p + ": " + std::strerror(errno));
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) throw std::runtime_error("the symbolic link " + p + " is empty");
    // A relative target counts from the folder of the link: /a/link pointing at sub/f becomes
    // /a/sub/f.
    p = target.front() == '/' ? target : ParentOf(p) + "/" + target;
  }
  // Reached after 40 links, which also ends a ring of links that point at one another.
  throw std::runtime_error("too many levels of symbolic links from " + path);
}

// Returns the whole file, or no value when it does not exist, which differs from the empty string
// of an empty file. Other failures throw std::runtime_error without the path; Load adds it.
std::optional<std::string> ReadFile(const std::string& path, std::uint64_t limit) {
  // Not blocking: a FIFO opens at once and is then refused as no file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::nullopt;
    if (err == ELOOP) throw std::runtime_error("cannot open the file: too many levels of symbolic links");
    throw std::runtime_error("cannot open the file: " + std::string(std::strerror(err)));
  }
  // Closes the descriptor on every way out, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0)
    throw std::runtime_error("cannot read the file: " + std::string(std::strerror(errno)));
  // The type is taken from the open descriptor and not from the path, so what is checked is what
  // is read.
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(NotAFile(st.st_mode));
  auto too_large = [&](std::uint64_t size) {
    throw std::runtime_error("the file holds " + Bytes(size) + ", more than the " + Bytes(limit) +
                             " such a file may have");
  };
  // Refuses an oversized file before memory is set aside for it.
  if (static_cast<std::uint64_t>(st.st_size) > limit) too_large(static_cast<std::uint64_t>(st.st_size));
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (true) {
    if (got == data.size()) {
      // The file may have grown since fstat: read on, up to the limit.
      if (data.size() > limit) too_large(data.size());
      // Growing comes before reading, as a read of zero bytes returns 0 and would look like the
      // end of the file. With a limit of 100 and a file of 100 bytes, the buffer grows to 101 and
      // the next read returns 0; a 101st byte would fill it again and be refused.
      data.resize(std::min<std::uint64_t>(limit + 1, std::max<std::size_t>(data.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EISDIR) throw std::runtime_error("it is a folder, not a file");
      throw std::runtime_error("cannot read the file: " + std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unused room, and also covers a file that became shorter after fstat.
  data.resize(got);
  if (got > limit) too_large(got);
  return data;
}

// Writes to a temporary file beside the target, flushes it and renames it over the target, so a
// reader finds either the old contents or the new. A failure up to the rename throws and leaves
// the old file as it was. The temporary must be in the same folder, since a rename cannot cross
// file systems.
void WriteFileAtomically(const std::string& path, std::string_view contents) {
  // Replace what a symbolic link points at (even one whose target does not
  // exist yet), not the link itself.
  const std::string target = ResolveLinks(path);
  std::size_t slash = target.rfind('/');
  std::string dir = ParentOf(target);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // A path such as "dir/" leaves base empty and ends here.
  if (base.empty() || base == "." || base == "..")
    throw std::runtime_error("the path names a folder, not a file");

  struct stat st;
  // Used for a new file. mkstemp gives access to the owner alone, so fchmod below sets this mode,
  // or that of the file being replaced; the umask has no part in it.
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(NotAFile(st.st_mode));
    // The rename below needs only the folder: a file its owner made
    // read-only is refused here, as an editor refuses it.
    if (::access(target.c_str(), W_OK) != 0) {
      const int err = errno;
      throw std::runtime_error(err == EACCES ? "the file " + target + " is read-only"
                                             : "cannot write " + target + ": " + std::strerror(err));
    }
    mode = st.st_mode & 07777;
  }
  RemoveStaleTemporaries(dir, base);

  std::string temp;
  int fd = -1;
  // Makes at most nine attempts, 0 to 8. Only a file that could not be held is tried again; a
  // failing mkstemp throws at once.
  for (int attempt = 0; fd < 0; ++attempt) {
    // mkstemp writes over the six X in place, so temp holds the real name afterwards.
    temp = dir + "/" + TempPrefix(base) + "XXXXXX";
    fd = ::mkstemp(temp.data());
    if (fd < 0)
      throw std::runtime_error("cannot create a temporary file in " + dir + ": " +
                               std::strerror(errno));
    // Held until the file is renamed, so that no other save takes it for
    // debris; one removed between its making and its locking is made again.
    struct stat mine;
    // A link count of 0 means another save's cleaning removed the file before it was locked. Going
    // on would fill a file without a name, and the rename would then fail.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 || mine.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      if (attempt >= 8) throw std::runtime_error("cannot hold a temporary file in " + dir);
    }
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto fail = [&](const std::string& what) {
    // Saved first, because unlink and close may change errno before the message is made.
    int err = errno;
    ::unlink(temp.c_str());
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(what + ": " + std::strerror(err));
  };
  if (::fchmod(fd, mode) != 0) fail("cannot set the permissions of " + temp);
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    // write may take fewer bytes than asked for; p and left move on by what was really written.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + temp);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Must come before the rename: otherwise a crash could leave the target's name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) fail("cannot flush " + temp + " to the disk");
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot rename " + temp + " to " + target);
  ::close(fd);  // the data is on the disk: closing can lose nothing now
  // Make the rename itself durable; a folder that cannot be flushed changes
  // nothing about the file now in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Folds A to Z only; other bytes, those of UTF-8 sequences among them, must match exactly. That is
// enough for the ASCII keywords and font attributes; entry and section names are compared with
// EqualsNoCase.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace textfile

// --- values in the bag's text form -------------------------------------------------

namespace {

using textfile::EqualsNoCaseAscii;
using textfile::Quote;

// Shortest text that reads back as the same value.
template <class T>
std::string ShortestNumber(T v) {
  // These spellings must stay the ones ParseValue and ParseNumber look for.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
  char buf[64];
  // Tries 1 to 17 significant digits and stops at the first text that reads back equal in type T,
  // so a Single 0.1 gives "0.1" and not "0.10000000149". Seventeen digits are enough for any
  // double.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, static_cast<double>(v));
    T back = static_cast<T>(std::strtod(buf, nullptr));
    if (back == v) break;
  }
  std::string s(buf);
  return s;
}

// Bold and Weight are both written, and ParseFont takes the pair only when Bold agrees with Weight
// >= 600. The numbers need no type suffix, as ParseFont accepts any numeric type for them.
std::string FormatFont(const Font& f) {
  auto b = [](bool v) { return v ? "True" : "False"; };
  return "Font(Name=" + Quote(f.Name()) + ", Size=" + ShortestNumber(f.Size()) +
         ", Bold=" + b(f.Bold()) + ", Italic=" + b(f.Italic()) +
         ", Underline=" + b(f.Underline()) + ", Strikethrough=" + b(f.Strikethrough()) +
         ", Weight=" + std::to_string(f.Weight()) + ", Charset=" + std::to_string(f.Charset()) +
         ")";
}

// The suffix carries the type, so that a value reads back as the same kind: the Integer 20 gives
// "20%", the Single 1.5 gives "1.5!" and the Double 1.5 gives "1.5#".
std::string FormatValue(const Variant& v) {
  const auto& s = v.storage();
  if (std::holds_alternative<std::monostate>(s)) return "Empty";
  if (std::holds_alternative<Variant::Null>(s)) return "Null";
  if (const auto* b = std::get_if<Variant::BoolValue>(&s)) return IsTrue(b->value) ? "True" : "False";
  if (const auto* i = std::get_if<Integer>(&s)) return std::to_string(*i) + "%";
  if (const auto* l = std::get_if<Long>(&s)) {
    // The cast to unsigned gives negative numbers a fixed form: -1 becomes &HFFFFFFFF& and 255
    // becomes &HFF&. The longest text has 11 characters and fits in buf.
    char buf[16];
    std::snprintf(buf, sizeof buf, "&H%X&", static_cast<std::uint32_t>(*l));
    return buf;
  }
  if (const auto* f = std::get_if<Single>(&s)) return ShortestNumber(*f) + "!";
  if (const auto* d = std::get_if<Double>(&s)) return ShortestNumber(*d) + "#";
  if (const auto* t = std::get_if<BStr>(&s)) return Quote(*t);
  if (const auto* o = std::get_if<ObjectRef>(&s)) {
    if (!*o) return "Nothing";
    // The cast is unchecked and relies on Set and ParseFont, which put no objects but fonts into
    // the bag.
    return FormatFont(static_cast<const Font&>(**o));
  }
  return "Empty";  // not reached: Set admits no other kind
}

// A cursor over one value's text, reporting faults with the line.
class ValueParser {
 public:
  // Keeps a view of the text and a reference to the file name, so both must outlive the parser.
  // One parser reads one value.
  ValueParser(std::string_view text, const std::string& file, int line)
      : text_(text), file_(file), line_(line) {}

  Variant ParseWhole() {
    Variant v = ParseValue();
    SkipBlanks();
    // Only blanks may follow the value, so "20% x" is refused and not shortened to 20.
    if (pos_ != text_.size())
      Fail("unexpected text \"" + std::string(text_.substr(pos_)) + "\" after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) { throw BagFileError(file_, line_, reason); }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string_view Word() {
    // The result is empty when the cursor is not on a letter, digit or underscore; ParseFont uses
    // that to notice a missing attribute name.
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  Variant ParseValue() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("a name without a value after \"=\"");
    char c = text_[pos_];
    if (c == '"') {
      BStr s;
      std::string reason;
      if (!textfile::Unquote(text_, pos_, s, reason)) Fail(reason);
      return Variant(std::move(s));
    }
    // The first character decides. An & without H behind it also goes to ParseNumber and is
    // refused there for having no digits.
    if (c == '&' || c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
      return ParseNumber();
    std::size_t start = pos_;
    std::string_view word = Word();
    if (EqualsNoCaseAscii(word, "True")) return Variant::FromBool(true);
    if (EqualsNoCaseAscii(word, "False")) return Variant::FromBool(false);
    if (EqualsNoCaseAscii(word, "Empty")) return Variant();
    if (EqualsNoCaseAscii(word, "Null")) return Variant::NullValue();
    if (EqualsNoCaseAscii(word, "Nothing")) return Variant(ObjectRef());
    if (EqualsNoCaseAscii(word, "Inf") || EqualsNoCaseAscii(word, "NaN")) {
      // These numbers begin with a letter. The cursor goes back to the start so that ParseNumber
      // reads the word together with its suffix, as in "Inf!" for a Single.
      pos_ = start;
      return ParseNumber();
    }
    if (EqualsNoCaseAscii(word, "Font")) {
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == '(') return ParseFont();
      Fail("Font must be followed by a list of attributes in parentheses");
    }
    // The message shows the text up to the next blank, because Word stops at punctuation and may
    // have read nothing.
    std::size_t end = text_.find_first_of(" \t", start);
    Fail("unknown literal \"" + std::string(text_.substr(start, end == std::string_view::npos ? end : end - start)) +
         "\" (expected True, False, a number, a quoted string, Font(...), Empty, Null or Nothing)");
  }

  // Numbers as in BASIC literals: 20% (16-bit), 20& or &HFF00FF& (32-bit),
  // 1.5! (single), 1.5# (double); without a suffix, a whole number is 16-bit
  // when it fits and 32-bit otherwise, any other number a double.
  Variant ParseNumber() {
    std::size_t start = pos_;
    if (text_.substr(pos_, 2) == "&H" || text_.substr(pos_, 2) == "&h") {
      pos_ += 2;
      std::size_t digits_at = pos_;
      std::uint64_t v = 0;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char h = text_[pos_];
        // Setting bit 0x20 turns A to F into small letters: C becomes c, and c - a + 10 is 12.
        v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        ++pos_;
        // Stopping at the ninth digit keeps v within 32 bits.
        if (pos_ - digits_at > 8) Fail("a hexadecimal literal of more than 8 digits");
      }
      std::size_t digits = pos_ - digits_at;
      if (digits == 0) Fail("&H must be followed by hexadecimal digits");
      char suffix = pos_ < text_.size() ? text_[pos_] : '\0';
      if (suffix == '%') {
        ++pos_;
        if (v > 0xFFFF) Fail("the 16-bit literal " + std::string(text_.substr(start, pos_ - start)) + " is out of range");
        // The digits are a bit pattern, so &HFFFF% is -1 and not out of range.
        return Variant(static_cast<Integer>(static_cast<std::uint16_t>(v)));
      }
      // Without a suffix the number of digits decides, not the value: &HFFFF is the Integer -1,
      // while &H0FFFF and &HFFFF& are the Long 65535.
      if (suffix == '&') ++pos_;
      else if (digits <= 4) return Variant(static_cast<Integer>(static_cast<std::uint16_t>(v)));
      return Variant(static_cast<Long>(static_cast<std::uint32_t>(v)));
    }
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    bool is_whole = true;
    // Marks the place behind the sign, so that the test for missing digits does not count the
    // sign.
    std::size_t body = pos_;
    std::string_view rest = text_.substr(pos_);
    if (EqualsNoCaseAscii(rest.substr(0, 3), "Inf") || EqualsNoCaseAscii(rest.substr(0, 3), "NaN")) {
      pos_ += 3;
      is_whole = false;
    } else {
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '.') {
        is_whole = false;
        ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      }
      // Refuses "-" and "." alone, while "5." and ".5" pass.
      if (pos_ == body || (pos_ == body + 1 && text_[body] == '.'))
        Fail("a number without digits: \"" + std::string(text_.substr(start)) + "\"");
      if (pos_ < text_.size() && (text_[pos_] == 'E' || text_[pos_] == 'e')) {
        is_whole = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
        std::size_t exp = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ == exp) Fail("an exponent without digits in \"" + std::string(text_.substr(start)) + "\"");
      }
    }
    std::string number(text_.substr(start, pos_ - start));
    char suffix = pos_ < text_.size() ? text_[pos_] : '\0';
    // Reads pos_ when it is called, so the message includes the suffix once that has been stepped
    // over.
    auto literal = [&] { return std::string(text_.substr(start, pos_ - start)); };
    if (suffix == '%' || suffix == '&') {
      ++pos_;
      if (!is_whole) Fail("the integer literal " + literal() + " has a fraction or exponent");
      // strtoll reports overflow only through errno, so an older value must be cleared first. A
      // number of 30 digits is then refused and not clamped.
      errno = 0;
      long long v = std::strtoll(number.c_str(), nullptr, 10);
      bool in_range = errno == 0 && (suffix == '%' ? (v >= INT16_MIN && v <= INT16_MAX)
                                                   : (v >= INT32_MIN && v <= INT32_MAX));
      if (!in_range)
        Fail("the " + std::string(suffix == '%' ? "16" : "32") + "-bit literal " + literal() +
             " is out of range");
      if (suffix == '%') return Variant(static_cast<Integer>(v));
      return Variant(static_cast<Long>(v));
    }
    double d = std::strtod(number.c_str(), nullptr);
    if (suffix == '!') {
      ++pos_;
      if (std::isfinite(d) && std::fabs(d) > 3.402823466e38)
        Fail("the single literal " + literal() + " is out of range");
      return Variant(static_cast<Single>(d));
    }
    if (suffix == '#') {
      ++pos_;
      return Variant(Double{d});
    }
    // For example, 20 becomes an Integer, 40000 a Long and 3000000000 a Double.
    if (is_whole) {
      if (d >= INT16_MIN && d <= INT16_MAX) return Variant(static_cast<Integer>(d));
      if (d >= INT32_MIN && d <= INT32_MAX) return Variant(static_cast<Long>(d));
    }
    return Variant(Double{d});
  }

  Variant ParseFont() {
    // The flag is never cleared, as one value holds at most one font; a Font(...) inside the list
    // would come back here through ParseValue.
    if (in_font_) Fail("a font cannot be the value of a font attribute");
    in_font_ = true;
    ++pos_;  // (
    auto font = std::make_shared<Font>();
    std::optional<bool> bold;
    std::optional<Integer> weight;
    std::vector<std::string> seen;
    SkipBlanks();
    // "Font()" gives a font as its constructor leaves it.
    if (pos_ < text_.size() && text_[pos_] == ')') {
      ++pos_;
      return Variant(ObjectRef(font));
    }
    while (true) {
      SkipBlanks();
      std::string attr(Word());
      // A comma before the closing parenthesis ends here too: "Font(Size=8,)" is refused.
      if (attr.empty()) Fail("a font attribute name expected in Font(...)");
      for (const std::string& s : seen)
        if (EqualsNoCaseAscii(s, attr)) Fail("the font attribute " + attr + " is given twice");
      seen.push_back(attr);
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '=') Fail("\"=\" expected after the font attribute " + attr);
      ++pos_;
      // Any kind of value is read here; the branches below then refuse a kind that does not suit
      // the attribute.
      Variant v = ParseValue();
      auto want_bool = [&]() -> bool {
        const auto* b = std::get_if<Variant::BoolValue>(&v.storage());
        if (!b) Fail("the font attribute " + attr + " takes True or False");
        return IsTrue(b->value);
      };
      auto want_number = [&]() -> double {
        const auto& s = v.storage();
        if (const auto* i = std::get_if<Integer>(&s)) return *i;
        if (const auto* l = std::get_if<Long>(&s)) return *l;
        if (const auto* f = std::get_if<Single>(&s)) return *f;
        if (const auto* d = std::get_if<Double>(&s)) return *d;
        Fail("the font attribute " + attr + " takes a number");
      };
      try {
        if (EqualsNoCaseAscii(attr, "Name")) {
          const auto* s = std::get_if<BStr>(&v.storage());
          if (!s) Fail("the font attribute Name takes a quoted string");
          font->SetName(*s);
        } else if (EqualsNoCaseAscii(attr, "Size")) {
          font->SetSize(want_number());
        } else if (EqualsNoCaseAscii(attr, "Bold")) {
          // Bold and Weight are only noted in the loop and applied after it, so their order in the
          // text does not matter.
          bold = want_bool();
        } else if (EqualsNoCaseAscii(attr, "Italic")) {
          font->SetItalic(want_bool());
        } else if (EqualsNoCaseAscii(attr, "Underline")) {
          font->SetUnderline(want_bool());
        } else if (EqualsNoCaseAscii(attr, "Strikethrough")) {
          font->SetStrikethrough(want_bool());
        } else if (EqualsNoCaseAscii(attr, "Weight")) {
          double w = want_number();
          // NaN is unequal even to itself, so the first test refuses it before the cast below.
          if (w != std::floor(w) || w < 1 || w > 1000)
            Fail("the font weight " + ShortestNumber(w) + " is not a whole number from 1 to 1000");
          weight = static_cast<Integer>(w);
        } else if (EqualsNoCaseAscii(attr, "Charset")) {
          double c = want_number();
          if (c != std::floor(c) || c < 0 || c > 255)
            Fail("the font character set " + ShortestNumber(c) + " is not a whole number from 0 to 255");
          font->SetCharset(static_cast<Integer>(c));
        } else {
          Fail("unknown font attribute " + attr +
               " (known: Name, Size, Bold, Italic, Underline, Strikethrough, Weight, Charset)");
        }
      } catch (const RuntimeError& e) {
        // A run-time error raised by a setter of the font becomes a fault with the file and line
        // of the entry.
        Fail("bad font attribute " + attr + ": " + e.what());
      }
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ')') {
        ++pos_;
        break;
      }
      Fail("\",\" or \")\" expected after the font attribute " + attr);
    }
    // Bold is a view of the weight: both may be given when they agree.
    if (weight) {
      // Weight=700 with Bold=True passes; Weight=400 with Bold=True is refused.
      if (bold && *bold != (*weight >= 600))
        Fail("Bold=" + std::string(*bold ? "True" : "False") + " contradicts Weight=" +
             std::to_string(*weight));
      font->SetWeight(*weight);
    } else if (bold) {
      font->SetBold(*bold);
    }
    return Variant(ObjectRef(font));
  }

  std::string_view text_;
  const std::string& file_;
  int line_;
  std::size_t pos_ = 0;
  bool in_font_ = false;
};

// Same type and same value; fonts compare attribute by attribute.
bool SameValue(const Variant& a, const Variant& b) {
  const auto& x = a.storage();
  const auto& y = b.storage();
  // The type counts as well as the value: an Integer 1 and a Long 1 differ, so WriteProperty
  // stores a Long 1 whose default is an Integer 1.
  if (x.index() != y.index()) return false;
  if (const auto* o = std::get_if<ObjectRef>(&x)) {
    const ObjectRef& p = std::get<ObjectRef>(y);
    // Two empty references are equal; an empty one never equals a font.
    if (!*o || !p) return !*o && !p;
    auto* f = dynamic_cast<const Font*>(o->get());
    auto* g = dynamic_cast<const Font*>(p.get());
    return f && g && f->SameAs(*g);
  }
  // NaN equals nothing, so WriteProperty stores a NaN even when the default is NaN too.
  if (const auto* d = std::get_if<Double>(&x)) return *d == std::get<Double>(y);
  if (const auto* f = std::get_if<Single>(&x)) return *f == std::get<Single>(y);
  if (const auto* i = std::get_if<Integer>(&x)) return *i == std::get<Integer>(y);
  if (const auto* l = std::get_if<Long>(&x)) return *l == std::get<Long>(y);
  if (const auto* s = std::get_if<BStr>(&x)) return *s == std::get<BStr>(y);
  if (const auto* b = std::get_if<Variant::BoolValue>(&x))
    return b->value == std::get<Variant::BoolValue>(y).value;
  // Empty and Null have no contents, so the same type is enough. Any kind not compared above
  // counts as different, which sends WriteProperty on to Set.
  return std::holds_alternative<std::monostate>(x) || std::holds_alternative<Variant::Null>(x);
}

// What the bag keeps for a value: fonts as copies, everything else as is.
Variant Snapshot(const Variant& v) {
  // Without a copy, a caller changing its font later would change the stored value as well. Get
  // copies once more on the way out for the same reason.
  if (const auto* o = std::get_if<ObjectRef>(&v.storage()); o && *o) {
    if (auto* f = dynamic_cast<const Font*>(o->get())) return Variant(ObjectRef(f->Clone()));
  }
  return v;
}

}  // namespace

// --- the bag ------------------------------------------------------------------------

PropertyBagFile::PropertyBagFile(std::string section) : current_(std::move(section)) {}

PropertyBagFile PropertyBagFile::Load(const std::string& path, std::string section) {
  std::optional<std::string> text;
  try {
    text = textfile::ReadFile(path, textfile::kMaxBagFileBytes);
  } catch (const std::runtime_error& e) {
    throw BagFileError(path, 0, e.what());
  }
  if (!text) throw BagFileError(path, 0, "no such file");
  return Parse(*text, path, std::move(section));
}

// Throws at the first fault, so no half-read bag is returned. SplitLines goes through the whole
// text first: a malformed line near the end is reported before a bad value near the start.
PropertyBagFile PropertyBagFile::Parse(std::string_view text, const std::string& file,
                                       std::string section) {
  PropertyBagFile bag(std::move(section));
  auto fail = [&](int line, const std::string& reason) { throw BagFileError(file, line, reason); };
  Section* current = nullptr;
  // A file cut short inside a number still reads as a number, another one
  // ("ItemHeight = 20%" cut to "ItemHeight = 2"). The bag writes every
  // number with its type suffix and ends every line, so a number without a
  // suffix on a last line without a line end is refused as a cut file
  // rather than read as a value that was never saved.
  const bool last_line_open = !text.empty() && text.back() != '\n';
  // One more than the line feeds: "[A]", a line feed and "x = 2" give 2, the number SplitLines
  // gives the open line.
  const int last_line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  // Names seen, by section: "<section index> <folded name>" to the line
  // that gave it, so that a file of many entries parses in linear time.
  std::unordered_map<BStr, std::size_t> sections_seen;
  std::unordered_map<BStr, int> names_seen;
  std::size_t current_index = 0;
  for (const textfile::Line& line : textfile::SplitLines(text, fail, true)) {
    if (line.is_comment) {
      // Comments below a section line become entries of that section and keep their place among
      // the others; earlier ones go to the preamble.
      if (current) {
        Entry comment;
        comment.line = line.number;
        comment.is_comment = true;
        comment.comment = line.value;
        current->entries.push_back(std::move(comment));
      } else {
        bag.preamble_.push_back(line.value);
      }
      continue;
    }
    // At an open end "x = 2" is refused and "x = 2%" passes. Other values need no such test: a cut
    // string lacks its quote and a cut font its parenthesis.
    if (last_line_open && line.number == last_line && !line.is_section && !line.value.empty()) {
      const char first = line.value.front(), end = line.value.back();
      const bool number = std::isdigit(static_cast<unsigned char>(first)) || first == '-' ||
                          first == '+' || first == '.' || first == '&';
      if (number && std::string_view("%&!#").find(end) == std::string_view::npos)
        fail(line.number, "the file ends inside the number " + line.value +
                              " (it may be cut short): end the line, or give the number its "
                              "type suffix");
    }
    if (line.is_section) {
      // Section names meet without regard to case: entries under a later [LIST] join those of an
      // earlier [List], whose spelling stays.
      auto [it, added] = sections_seen.try_emplace(textfile::NameKey(ToBStr(line.section)),
                                                   bag.sections_.size());
      if (added) bag.sections_.push_back(Section{line.section, {}});
      current_index = it->second;
      // Taken anew after each section line, because push_back may have moved the sections.
      current = &bag.sections_[current_index];
      continue;
    }
    BStr name;
    TryToBStr(line.name, name);  // SplitLines checked it
    // The section index in the key lets two sections use the same name, while a repeat within one
    // section is refused.
    BStr key = ToBStr(std::to_string(current_index)) + u" " + textfile::NameKey(name);
    auto [seen, added] = names_seen.try_emplace(std::move(key), line.number);
    if (!added)
      fail(line.number, "\"" + line.name + "\" is already given on line " +
                            std::to_string(seen->second) + " of section [" + current->name + "]");
    Variant value = ValueParser(line.value, file, line.number).ParseWhole();
    current->entries.push_back(Entry{std::move(name), std::move(value), line.number, false, {}});
  }
  return bag;
}

std::string PropertyBagFile::ToText() const {
  std::string out;
  // Added only when there is no preamble. Read back, the line is the preamble itself, so it is not
  // written twice.
  if (preamble_.empty()) out = "# BxList property bag\n";
  for (const std::string& line : preamble_) out += line + "\n";
  for (const Section& s : sections_) {
    // Set followed by Remove can leave the current section empty, and it is then not written. A
    // section with only comments has entries and stays.
    if (s.entries.empty() && s.name == current_) continue;
    out += "[" + s.name + "]\n";
    for (const Entry& e : s.entries) {
      if (e.is_comment) out += e.comment + "\n";
      else out += ToUtf8(e.name) + " = " + FormatValue(e.value) + "\n";
    }
  }
  return out;
}

void PropertyBagFile::Save(const std::string& path) const {
  try {
    textfile::WriteFileAtomically(path, ToText());
  } catch (const std::runtime_error& e) {
    throw BagFileError(path, 0, std::string("not saved, the old file is unchanged: ") + e.what());
  }
}

// The pointer is good only until sections_ next changes.
PropertyBagFile::Section* PropertyBagFile::Find(const std::string& name) {
  for (Section& s : sections_)
    if (EqualsNoCase(ToBStr(s.name), ToBStr(name))) return &s;
  return nullptr;
}

const PropertyBagFile::Section* PropertyBagFile::Find(const std::string& name) const {
  // The other Find only looks, so the cast changes nothing in a const bag.
  return const_cast<PropertyBagFile*>(this)->Find(name);
}

// Adds the section when it is first needed. Set calls this while the reading methods use Find, so
// asking for a value never creates a section.
PropertyBagFile::Section& PropertyBagFile::Current() {
  if (Section* s = Find(current_)) return *s;
  sections_.push_back(Section{current_, {}});
  return sections_.back();
}

// The name is checked because ToText writes it as a header that Parse must accept. Selecting
// creates nothing: the section appears with the first Set.
void PropertyBagFile::SelectSection(std::string section) {
  if (!textfile::IsValidSectionName(section))
    Raise(ErrorCode::InvalidProcedureCall, "a property bag cannot hold the section [" + section + "]");
  current_ = std::move(section);
}

std::vector<std::string> PropertyBagFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

// No value means no such entry; a stored Empty comes back as a value.
std::optional<Variant> PropertyBagFile::Get(BStrView name) const {
  if (const Section* s = Find(current_))
    for (const Entry& e : s->entries)
      if (!e.is_comment && EqualsNoCase(e.name, name)) return Snapshot(e.value);
  return std::nullopt;
}

// All checks come before Current(), so a refused name or value leaves the bag as it was, without a
// new empty section.
void PropertyBagFile::Set(BStrView name, const Variant& value) {
  std::string utf8 = ToUtf8(name);
  BStr round;
  // The name must survive the way to UTF-8 and back unchanged, or the file would hold the entry
  // under another name.
  if (!textfile::IsValidName(utf8) || !TryToBStr(utf8, round) || round != name)
    Raise(ErrorCode::InvalidProcedureCall,
          "a property bag cannot hold the name \"" + utf8 +
              "\": names have no blanks, control characters or any of = [ ] \" # ;");
  Variant v = value.Deref();
  const auto& s = v.storage();
  // An empty reference passes and is written as Nothing.
  if (const auto* o = std::get_if<ObjectRef>(&s)) {
    if (*o && !dynamic_cast<const Font*>(o->get()))
      Raise(ErrorCode::TypeMismatch, "a property bag stores font objects only, not a " +
                                         ToUtf8((*o)->TypeName()) + " (\"" + utf8 + "\")");
  } else if (std::holds_alternative<Variant::Array>(s) ||
             std::holds_alternative<Variant::ErrorValue>(s)) {
    Raise(ErrorCode::TypeMismatch,
          "a property bag cannot store " + Describe(v) + " (\"" + utf8 + "\")");
  }
  Section& section = Current();
  for (Entry& e : section.entries)
    if (!e.is_comment && EqualsNoCase(e.name, name)) {
      // Only the value changes: the entry keeps its place and the spelling of its name.
      e.value = Snapshot(v);
      return;
    }
  section.entries.push_back(Entry{BStr(name), Snapshot(v), 0, false, {}});
}

// Stops at the first match, which is enough because Parse and Set keep names unique within a
// section. Comments around the entry stay.
bool PropertyBagFile::Remove(BStrView name) {
  Section* s = Find(current_);
  if (!s) return false;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
    if (!it->is_comment && EqualsNoCase(it->name, name)) {
      s->entries.erase(it);
      return true;
    }
  return false;
}

// Names come in the order of the entries: those of the file first, then the ones Set has appended.
std::vector<BStr> PropertyBagFile::Names() const {
  std::vector<BStr> names;
  if (const Section* s = Find(current_))
    for (const Entry& e : s->entries)
      if (!e.is_comment) names.push_back(e.name);
  return names;
}

// The default stands in only for a missing entry; a stored Empty or Null is returned as it is.
Variant PropertyBagFile::ReadProperty(BStrView name, const Variant& default_value) {
  if (std::optional<Variant> v = Get(name)) return *v;
  return default_value;
}

// A value equal to its default is left out, and any older value under the
// name goes with it, so that reading gives the default back.
void PropertyBagFile::WriteProperty(BStrView name, const Variant& value,
                                    const Variant& default_value) {
  Variant v = value.Deref();
  if (SameValue(v, default_value.Deref())) {
    Remove(name);
    return;
  }
  Set(name, v);
}

}  // namespace bx::soft
