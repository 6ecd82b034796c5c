// Texts handed to a shell.
#ifndef GK_COMMON_SHELLWORD_H
#define GK_COMMON_SHELLWORD_H

#include <string>

// `text` as one single-quoted shell word: the shell passes it on unchanged
// whatever characters it holds. A quote inside becomes '\''.
std::string QuoteShellWord(const std::string& text);

#endif
