// What the fuzz targets share: reading a structured input out of the
// fuzzer's bytes, reporting a broken property so that the fuzzer keeps the
// input, an error log that only counts, and one scratch installation per
// process.
//
// A target defines LLVMFuzzerTestOneInput. Built with libFuzzer it is a
// fuzzer; built without, replay_main.cpp runs it once over every file it is
// given (the seed corpus and the regression inputs).
#ifndef GK_TESTS_FUZZ_FUZZING_H
#define GK_TESTS_FUZZ_FUZZING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/mainapp.h"

namespace gkfuzz {

// Reads values off the front of the input; past its end every read answers
// zero or empty, so that any input is a whole script.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The text must outlive the reader.
  Reader(const std::string& text)  // NOLINT: a text is an input too
      : data_(reinterpret_cast<const uint8_t*>(text.data())), size_(text.size()) {}

  bool Empty() const { return pos_ >= size_; }
  size_t Left() const { return size_ - pos_; }
  uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
  // A number in lo..hi (inclusive) from one or two bytes.
  int Range(int lo, int hi);
  bool Bool() { return (Byte() & 1) != 0; }
  // Up to the next `end` byte (consumed, not returned) or the end.
  std::string Until(char end);
  // The next line, without its line feed.
  std::string Line() { return Until('\n'); }
  // Up to `n` bytes.
  std::string Take(size_t n);
  // Everything left.
  std::string Rest() { return Take(Left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The text before the first line "%%" and the text after it (empty when
// there is none): the inputs of most targets are a data part and a script.
void SplitScript(const std::string& input, std::string* data, std::string* script);
// The fields of a script line, split at '|'; the last field takes the rest
// of the line. Each field is unescaped (\n \r \t \\ \| and \xHH) and ends
// at its first NUL, as the C text it is handed on as.
std::vector<std::string> Fields(const std::string& line, size_t count);
std::string Unescape(const std::string& text);
// A text as it can be shown in a message: escapes for what is not printable.
std::string Shown(const std::string& text);

// GK_FUZZ_VERBOSE=1: the targets tell what they do on standard error.
bool Verbose();

// A property of the code under test does not hold: says which and ends the
// process, so that the fuzzer keeps the input (and a replay fails).
[[noreturn]] void Violated(const std::string& what);
// A property known not to hold yet, whose mend is under way: it ends the
// process only with GK_FUZZ_ALL=1 (scripts/fuzz --all); otherwise its first
// miss in a process is shown once and the run goes on.
void Known(const char* name, const std::string& what);

// Swallows every error-log line (counting them) so that a run stays quiet;
// GK_FUZZ_VERBOSE=1 shows them on standard error.
class CountingErrorLog : public ErrorLogger {
 public:
  CountingErrorLog();
  int Log(const char* message, const char* source, int line, bool with_system_error) override;
  int Lines() const { return lines_; }
  const std::string& Last() const { return last_; }
  void Clear() {
    lines_ = 0;
    last_.clear();
  }

 private:
  int lines_ = 0;
  std::string last_;
  bool verbose_;
};

// The process's error log, made on first use.
CountingErrorLog& Errors();

// What every input begins with: a quiet error log, the scratch installation
// and the process-wide counters as a new process has them.
void BeginInput();
// The account database holds the product account with `hash` as its stored
// password hash (the secret of the login).
void UseProductAccount(const std::string& hash);

// One throw-away installation (GRDKEEPR, TMPDIR, working directory) for the
// whole process, removed at exit; each input rewrites what it needs.
class Scratch {
 public:
  static Scratch& Get();
  const std::string& InstallDir() const;
  const std::string& TmpDir() const;
  const std::string& WorkDir() const;
  std::string IniPath() const;
  // Replaces gridkeeper.ini.
  void WriteIni(const std::string& text) const;
  std::string ReadIni() const;

 private:
  Scratch();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace gkfuzz

#define FUZZ_CHECK(condition, what)                 \
  do {                                              \
    if (!(condition)) ::gkfuzz::Violated(what);     \
  } while (0)

#define FUZZ_KNOWN(name, condition, what)            \
  do {                                              \
    if (!(condition)) ::gkfuzz::Known(name, what);  \
  } while (0)

#endif
