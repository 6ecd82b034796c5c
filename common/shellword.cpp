/*
 * Wraps text in single quotes for a shell; a'b becomes 'a'\''b'.
 */
#include "common/shellword.h"

std::string QuoteShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}
