// webhalt: asks on the terminal for the web server's configuration directory
// and the installation directory and writes the script "webhaltutscript"
// that stops the web server and logs the outcome in the server's error log.
#ifndef GK_TOOLS_WEBHALT_H
#define GK_TOOLS_WEBHALT_H

#include <cstdio>
#include <string>

namespace webhalt {

// The whole script for the web server configuration file `conf_path`.
std::string ScriptText(const std::string& conf_path);

// The screens read from `in` and write to `out`; the texts come from
// "language.txt" in the working directory.
class Session {
 public:
  Session(FILE* in, FILE* out) : in_(in), out_(out) {}

  // Shows section `name` of "language.txt", then "\n<text>\n\n" when a text
  // is given. 0 when shown, 1 when the file or the section is missing.
  int DisplayText(const char* name, const char* text = nullptr);
  int Print_Screen1();
  int Print_Screen2();
  int Print_Screen3();
  // Writes the script; 0, or 1 after a message.
  int Script_Gen(const std::string& conf_path, const std::string& script_path);
  // The three screens in order; the exit status.
  int Run();

 private:
  void Clear();
  // One answer up to its line feed; false at the end of input.
  bool ReadLine(std::string& line);
  // Asks with `screen` until an existing path is given; false at the end of
  // input or when a text is missing.
  bool AskPath(const char* screen, const char* default_dir, const char* append, std::string& path);

  FILE* in_;
  FILE* out_;
};

int Main();

}  // namespace webhalt

#endif
