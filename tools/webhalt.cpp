/*
 * Runs a dialogue of three screens and writes a shell script from the answers. Session::Run moves
 * to the next screen only when the last one returned 0. Print_Screen2 gathers two paths through
 * AskPath and gives them to Script_Gen, which writes out the result of ScriptText. The wording is
 * looked up by heading in language.txt, so a missing screen text ends the dialogue with status 1.
 */
#include "tools/webhalt.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/cdefine.h"
#include "common/file.h"
#include "common/shellword.h"

namespace webhalt {

namespace {

const char kLanguageFile[] = "language.txt";
const char kDefaultConfDir[] = "/etc/httpd/conf";
const char kDefaultInstallDir[] = "/usr/lib/gridkeeper";

// The script after its CONF line. The configuration file is only ever used
// as "$CONF"; the server is signalled only when the pid file names a running
// web-server process; nothing is written in the directory the script runs in.
const char* const kScriptBody[] = {
    "value() {",
    "\tgrep \"^$1[ \t]\" \"$CONF\" | head -n 1 | sed -e \"s/^$1[ \t]*//\" -e 's/[ \t]*$//' -e 's/^\"\\(.*\\)\"$/\\1/'",
    "}",
    "inroot() {",
    "\tcase \"$1\" in",
    "\t/*) printf '%s\\n' \"$1\" ;;",
    "\t?*) printf '%s/%s\\n' \"$(value ServerRoot)\" \"$1\" ;;",
    "\tesac",
    "}",
    "server() {",
    "\tcase \"$(ps -p \"$1\" -o comm= 2>/dev/null)\" in *httpd*) return 0 ;; esac",
    "\treturn 1",
    "}",
    "ERRLOG=$(inroot \"$(value ErrorLog)\")",
    "say() {",
    "\tprintf '%s\\n' \"$1\" 2>/dev/null >> \"$ERRLOG\" || printf '%s\\n' \"$1\" >&2",
    "}",
    "say \"$(date)\"",
    "say \"Apache Web Server Automated Shutdown Starting:\"",
    "PIDFILE=$(inroot \"$(value PidFile)\")",
    "PID=$(head -n 1 \"$PIDFILE\" 2>/dev/null | tr -d ' \\t\\r')",
    "case \"$PID\" in",
    "''|0*|*[!0-9]*) PID= ;;",
    "esac",
    "if [ -n \"$PID\" ] && server \"$PID\"; then",
    "\tkill -TERM \"$PID\"",
    "\tn=0",
    "\twhile [ $n -lt 10 ] && server \"$PID\"; do sleep 1; n=$((n + 1)); done",
    "\tif ! server \"$PID\"; then",
    "\t\tsay \"Apache Web Server Automated Shutdown Successful.\"",
    "\t\texit 0",
    "\tfi",
    "else",
    "\tsay \"No running web server has the pid named in ${PIDFILE:-the configuration}.\"",
    "fi",
    "say \"Apache Web Server Automated Shutdown FAILED!!!\"",
    "exit 1",
};

// F_OK asks only for existence, so this serves for the configuration file and the installation
// directory alike; it does not show that either can be read or written.
bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string ScriptText(const std::string& conf_path) {
  std::string text = "#!/bin/sh\n";
  text += "# Stops the web server of the configuration file below and records the\n";
  text += "# outcome in its error log. Written by webhalt.\n";
  // The path enters the script in this one place, quoted, and ahead of the body, whose first
  // commands already read "$CONF".
  text += "CONF=" + QuoteShellWord(conf_path) + "\n";
  for (const char* line : kScriptBody) text += std::string(line) + "\n";
  return text;
}

void Session::Clear() {
  // Only a terminal has a screen to clear.
  if (!::isatty(::fileno(out_))) return;
  // Text still in the buffer must reach the screen before "clear" runs, or it would appear on the
  // cleared screen.
  std::fflush(out_);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("clear", "clear", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) {
    int status;
    // A signal can interrupt waitpid; trying again makes sure the child is collected and has
    // finished before the next text is shown.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

int Session::DisplayText(const char* name, const char* text) {
  // The file is opened afresh for each text, so sections may stand in any order.
  std::ifstream file(kLanguageFile);
  if (!file) {
    std::fputs("Program Terminated.  Couldn't file language.txt in the current directory.\n", out_);
    std::fputs("   Please download and re-install the product.\n", out_);
    return 1;
  }
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    // The heading must match the whole line: a trailing blank or carriage return would hide the
    // section.
    if (line == name) {
      found = true;
      break;
    }
  }
  if (!found) return 1;
  while (std::getline(file, line)) {
    // The next heading or a line starting with '*' ends the section, so the text itself cannot
    // have a line that begins with '[' or '*'. Empty lines are kept and shown.
    if (!line.empty() && (line[0] == '[' || line[0] == '*')) break;
    std::fprintf(out_, "%s\n", line.c_str());
  }
  if (text) std::fprintf(out_, "\n%s\n\n", text);
  std::fflush(out_);
  return 0;
}

bool Session::ReadLine(std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(in_)) != EOF) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  // A last line without a line feed still counts as an answer; only an end of input with nothing
  // before it gives false.
  return !line.empty();
}

int Session::Print_Screen1() {
  Clear();
  if (DisplayText("[Screen1]") != 0) return 1;
  int c;
  // Other characters, line feeds included, are skipped until 'c' or 'x' comes in either case. End
  // of input counts as leaving.
  while ((c = std::fgetc(in_)) != EOF) {
    c = std::tolower(c);
    if (c == 'c') return 0;
    if (c == 'x') {
      DisplayText("[Message1]");
      return 1;
    }
  }
  return 1;
}

bool Session::AskPath(const char* screen, const char* default_dir, const char* append, std::string& path) {
  for (;;) {
    if (DisplayText(screen) != 0) return false;
    std::string answer;
    if (!ReadLine(answer)) return false;
    // An empty answer takes the default, and the suffix is added either way: for the first
    // question it gives "/etc/httpd/conf/httpd.conf".
    path = (answer.empty() ? std::string(default_dir) : answer) + append;
    if (PathExists(path)) return true;
    // Shows the path that was not found and asks again; the loop ends when the path exists, the
    // input ends or a text is missing.
    if (DisplayText("[Message4]", path.c_str()) != 0) return false;
  }
}

int Session::Print_Screen2() {
  Clear();
  // This takes exactly one character, so the method relies on Print_Screen1 having just read the
  // answer and left its line feed; otherwise the first path would lose a character.
  std::fgetc(in_);  // the line feed after the answer of the first screen
  std::string conf_path, install_dir;
  if (!AskPath("[Screen2]", kDefaultConfDir, "/httpd.conf", conf_path)) return 1;
  if (!AskPath("[Screen3]", kDefaultInstallDir, "", install_dir)) return 1;
  std::string script_path = install_dir + "/webhaltutscript";
  // Script_Gen has already shown its own message on failure, so only the status is passed on.
  if (Script_Gen(conf_path, script_path) != 0) return 1;
  return DisplayText("[Message5]", script_path.c_str()) != 0 ? 1 : 0;
}

int Session::Print_Screen3() { return DisplayText("[Screen4]") != 0 ? 1 : 0; }

int Session::Script_Gen(const std::string& conf_path, const std::string& script_path) {
  Clear();
  // Written beside the old script and renamed into place with its mode, so
  // that nothing planted under the name is followed or half-written.
  ReplacementFile script(script_path);
  // Octal 0544 lets the owner read and run the script and others only read it; nobody gets write
  // permission.
  script.SetMode(0544);
  if (!script.Open()) {
    DisplayText("[Message2]", script_path.c_str());
    return 1;
  }
  std::string text = ScriptText(conf_path);
  // The order matters: Commit is reached only when fwrite took the whole text, so a short write is
  // never committed.
  if (std::fwrite(text.data(), 1, text.size(), script.Stream()) != text.size() || script.Commit() != ST_OK) {
    DisplayText("[Message2]", script_path.c_str());
    return 1;
  }
  return 0;
}

int Session::Run() {
  int rc = Print_Screen1();
  if (rc == 0) rc = Print_Screen2();
  if (rc == 0) rc = Print_Screen3();
  return rc;
}

int Main() {
  Session session(stdin, stdout);
  return session.Run();
}

}  // namespace webhalt
