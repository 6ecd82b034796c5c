/*
 * Turns fuzzer bytes into typed values, lines and script fields, and gives the targets failure
 * reporting, a quiet error log and one scratch installation. A target's input starts at
 * BeginInput, which reaches the log through Errors; that call builds Scratch first, and both then
 * last for the rest of the process. Failed checks end in Violated, or in Known, which passes them
 * on to Violated only when the environment asks for it. LLVMFuzzerInitialize runs ahead of all
 * inputs, while the working directory is still the one the command line's paths refer to.
 */
#include "tests/fuzz/fuzzing.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>

#include "common/errlog.h"
#include "tests/support/fakeaccounts.h"
#include "tests/support/reset.h"
#include "tests/support/tempinstall.h"

namespace gkfuzz {

// An empty or reversed range answers lo and consumes no byte. Otherwise the value is reduced
// modulo the span: Range(1, 6) on byte 200 gives 1 + 200 % 6 = 3. Two bytes reach at most 65535,
// so a wider span is never covered beyond lo + 65535.
int Reader::Range(int lo, int hi) {
  if (hi <= lo) return lo;
  unsigned span = static_cast<unsigned>(hi - lo) + 1;
  unsigned v = Byte();
  if (span > 256) v = (v << 8) | Byte();
  return lo + static_cast<int>(v % span);
}

std::string Reader::Until(char end) {
  std::string out;
  while (!Empty()) {
    char c = static_cast<char>(data_[pos_++]);
    if (c == end) break;
    out += c;
  }
  return out;
}

std::string Reader::Take(size_t n) {
  // Clamping keeps pos_ from passing size_; Left() subtracts unsigned values and would wrap to a
  // huge count otherwise.
  if (n > Left()) n = Left();
  std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return out;
}

void SplitScript(const std::string& input, std::string* data, std::string* script) {
  size_t data_end, script_start;
  // A separator on the very first line has no line feed before it, so the search below would miss
  // it.
  if (input.compare(0, 3, "%%\n") == 0) {
    data_end = 0;
    script_start = 3;
  } else if (size_t at = input.find("\n%%\n"); at != std::string::npos) {
    // For "a\n%%\nb" the match is at 1: data is the first 2 bytes, "a\n", and the script starts at
    // 5 with "b".
    data_end = at + 1;  // the data keeps its last line feed
    script_start = at + 4;
  } else {
    data_end = input.size();
    script_start = input.size();
  }
  *data = input.substr(0, data_end);
  *script = input.substr(script_start);
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A lone backslash at the very end has nothing to escape and stays as it is.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        // With a bad or missing digit only the x is consumed, and what follows is read as ordinary
        // text: "\x4g" becomes "x4g".
        if (hi < 0 || lo < 0) {
          out += 'x';
        } else {
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
        }
        break;
      }
      default: out += e; break;  // \\ and \| and anything else: the character
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line, size_t count) {
  std::vector<std::string> out;
  std::string field;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Escape pairs are copied undecoded so that "\|" does not split; Unescape decodes them once
    // the field is complete. With count 2, "a\|b|c|d" gives "a|b" and "c|d".
    if (c == '\\' && i + 1 < line.size()) {
      field += c;
      field += line[++i];
    } else if (c == '|' && out.size() + 1 < count) {
      out.push_back(Unescape(field));
      field.clear();
    } else {
      field += c;
    }
  }
  out.push_back(Unescape(field));
  while (out.size() < count) out.emplace_back();
  // The fields are handed on as C texts: each ends at its first NUL.
  for (std::string& f : out) f.resize(std::strlen(f.c_str()));
  return out;
}

std::string Shown(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that a byte such as 0xff prints as \xff and is not sign-extended by the
  // conversion to int.
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

void Violated(const std::string& what) {
  std::fprintf(stderr, "\n==== property violated: %s\n", what.c_str());
  if (!Errors().Last().empty()) std::fprintf(stderr, "==== last error-log line: %s\n", Errors().Last().c_str());
  std::fflush(stderr);
  std::abort();
}

void Known(const char* name, const std::string& what) {
  const char* all = std::getenv("GK_FUZZ_ALL");
  if (all && *all == '1') Violated(std::string(name) + ": " + what);
  static std::set<std::string> shown;
  // Keyed by name alone: a later miss under the same name stays silent even if its text differs.
  if (shown.insert(name).second)
    std::fprintf(stderr, "==== known, not yet mended (%s): %s\n", name, what.c_str());
}

bool Verbose() {
  static const bool verbose = [] {
    const char* v = std::getenv("GK_FUZZ_VERBOSE");
    return v && *v == '1';
  }();
  return verbose;
}

CountingErrorLog::CountingErrorLog() : ErrorLogger(nullptr), verbose_(Verbose()) {}

int CountingErrorLog::Log(const char* message, const char*, int, bool) {
  ++lines_;
  last_ = message ? message : "";
  if (verbose_) std::fprintf(stderr, "error log: %s\n", last_.c_str());
  return 0;
}

CountingErrorLog& Errors() {
  // Made after the scratch installation, so that its log lies inside it.
  Scratch::Get();
  static CountingErrorLog* log = new CountingErrorLog();
  // Checked on every call, so the counting log is put back if other code has installed its own
  // logger since.
  if (GkErrorLogger() != log) SetGkErrorLogger(log);
  return *log;
}

void BeginInput() {
  Errors().Clear();
  gktest::ResetProcessCounters();
}

void UseProductAccount(const std::string& hash) {
  static gktest::FakeAccountDb* db = new gktest::FakeAccountDb();
  db->AddProductAccount(4242, hash);
}

// Kept out of the header so that targets need not include tempinstall.h; shared_ptr accepts the
// incomplete type there because its deleter is fixed by make_shared here.
struct Scratch::Impl {
  gktest::TempInstall install{nullptr};
};

Scratch::Scratch() : impl_(std::make_shared<Impl>()) {}

Scratch& Scratch::Get() {
  // Left at exit: the installation is removed then.
  static Scratch scratch;
  return scratch;
}

const std::string& Scratch::InstallDir() const { return impl_->install.InstallDir(); }
const std::string& Scratch::TmpDir() const { return impl_->install.TmpDir(); }
const std::string& Scratch::WorkDir() const { return impl_->install.WorkDir(); }
std::string Scratch::IniPath() const { return impl_->install.IniPath(); }
void Scratch::WriteIni(const std::string& text) const { impl_->install.WriteIni(text); }
std::string Scratch::ReadIni() const { return impl_->install.ReadIni(); }

}  // namespace gkfuzz

// Every target changes its working directory into the scratch installation
// on its first input: the paths the driver was given (corpus directories,
// inputs, artifact prefixes) are made absolute before.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  // Static because the new argv points into these strings after this function has returned.
  static std::vector<std::string> kept;
  kept.reserve(static_cast<size_t>(*argc));
  auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : std::string(cwd) + "/" + p; };
  bool prefix = false;
  for (int i = 1; i < *argc; ++i) {
    std::string a = (*argv)[i];
    for (const char* opt : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      size_t n = std::strlen(opt);
      if (a.compare(0, n, opt) == 0) {
        a = opt + absolute(a.substr(n));
        prefix = prefix || std::strcmp(opt, "-artifact_prefix=") == 0;
      }
    }
    // Options rewritten above still begin with '-', so only bare paths are changed here.
    if (!a.empty() && a[0] != '-') a = absolute(a);
    kept.push_back(a);
  }
  // Without a prefix libFuzzer saves failing inputs in the current directory, which by then is the
  // scratch installation. The closing slash matters, as the prefix is simply put in front of the
  // file name.
  if (!prefix) kept.push_back(std::string("-artifact_prefix=") + cwd + "/");
  static std::vector<char*> args;
  args.push_back((*argv)[0]);
  // Pointers are taken only once kept is complete, since growth of the vector could move the
  // strings.
  for (std::string& k : kept) args.push_back(k.data());
  // The closing null that argv must have; argc leaves it out.
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}
