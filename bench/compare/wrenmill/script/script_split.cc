/*
 * Scans a script once, left to right, and cuts it into raw commands without parsing the SQL.
 * Quotes and comments are skipped whole, so a ";" or a backslash inside them is not acted on.
 * splitScript passes the bare words, and each ";" that has SQL before it, to a Statement, which
 * tracks just enough of CREATE TRIGGER to say whether that ";" ends the statement. The first fault
 * ends the scan, and no commands are returned.
 */
#include "script/script_split.h"

namespace wrenmill {

namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 letter does not split a word in two.
bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Only `a` is folded to upper case, so `b` must be given in capitals.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

std::string where(std::string_view file, int line) {
  return std::string(file) + ":" + std::to_string(line) + ": ";
}

// What the words of the statement so far say about where it may end.
struct Statement {
  // Set to 100 once the statement cannot be a trigger, which puts it past the test of the first
  // three words for good.
  int words = 0;
  bool trigger = false;    // CREATE [TEMP|TEMPORARY] TRIGGER
  bool body = false;       // ... whose BEGIN has come
  bool afterSemi = false;  // the body's last token was a ";"
  bool ended = false;      // ... then END: the next ";" ends the statement

  void word(std::string_view w) {
    ++words;
    if (words == 1) {
      trigger = false;
      if (!sameWord(w, "CREATE")) words = 100;  // not a CREATE: no trigger
      return;
    }
    if (words <= 3 && !trigger) {
      if (sameWord(w, "TRIGGER")) {
        trigger = true;
      } else if (words == 2 && (sameWord(w, "TEMP") || sameWord(w, "TEMPORARY"))) {
      } else {
        words = 100;
      }
      return;
    }
    if (!trigger) return;
    if (!body) {
      body = sameWord(w, "BEGIN");
      return;
    }
    // An END that closes a CASE does not follow a ";", so it leaves the trigger open. In "BEGIN
    // DELETE FROM a; END;" the first ";" sets afterSemi, END sets ended, and the second ";"
    // finishes the statement.
    ended = afterSemi && sameWord(w, "END");
    afterSemi = false;
  }
  // A ";" outside quotes and comments: true when it ends the statement.
  bool semicolon() {
    if (!trigger || ended) return true;
    afterSemi = body;
    ended = false;
    return false;
  }
};

}  // namespace

std::expected<std::vector<RawCommand>, std::string> splitScript(std::string_view s,
                                                                std::string_view file) {
  std::vector<RawCommand> out;
  int line = 1;
  size_t i = 0;
  bool inStmt = false;  // a statement has begun
  size_t stmtStart = 0;
  int stmtLine = 0;
  bool lineStart = true;  // nothing but blanks since the line began
  Statement st;
  auto endStatement = [&](size_t end) {
    out.push_back(
        {RawCommand::Kind::kSql, stmtLine, std::string(s.substr(stmtStart, end - stmtStart))});
    inStmt = false;
    st = Statement();
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    const bool atLineStart = lineStart;
    lineStart = false;
    if (c == '\\' && atLineStart) {
      size_t end = s.find('\n', i);
      if (end == std::string_view::npos) end = s.size();
      std::string_view text = s.substr(i, end - i);
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
      if (inStmt) {
        size_t w = 0;
        while (w < text.size() && text[w] != ' ' && text[w] != '\t') ++w;
        return std::unexpected(where(file, line) + "meta-command \"" +
                               std::string(text.substr(0, w)) +
                               "\" inside the statement begun at line " + std::to_string(stmtLine) +
                               " (a missing \";\"?)");
      }
      out.push_back({RawCommand::Kind::kMeta, line, std::string(text)});
      // Stops on the newline, not past it, so that the main loop counts the line.
      i = end;
      continue;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos)
        return std::unexpected(where(file, line) + "comment \"/*\" opened here is not closed");
      for (size_t k = i; k < end; ++k) line += s[k] == '\n';
      i = end + 2;
      continue;
    }
    if (c == ';') {
      if (!inStmt) {
        ++i;  // an empty statement
        continue;
      }
      ++i;
      if (st.semicolon()) endStatement(i);
      continue;
    }
    // Comments before this point are left out of the statement; later ones stay in its text.
    if (!inStmt) {
      inStmt = true;
      stmtStart = i;
      stmtLine = line;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos)
        return std::unexpected(where(file, line) + "\"" + std::string(1, c) +
                               "\" opened here is not closed");
      // Counted only after the search, so that the error above names the line of the opening
      // quote.
      for (size_t k = i; k < end; ++k) line += s[k] == '\n';
      i = end + 1;  // a doubled quote is a closed quote and an open one
      // A quoted "END" is a name or a string, so it must not pass for the trigger's END.
      st.afterSemi = st.ended = false;
      continue;
    }
    if (wordChar(c)) {
      const size_t start = i;
      while (i < s.size() && wordChar(s[i])) ++i;
      st.word(s.substr(start, i - start));
      continue;
    }
    ++i;  // an operator or other punctuation
    st.afterSemi = st.ended = false;
  }
  if (inStmt) {
    // A trigger whose END lacks its ";" is accepted at the end of the file, since `ended` is
    // already set.
    if (st.trigger && !st.ended)
      return std::unexpected(where(file, stmtLine) +
                             "CREATE TRIGGER begun here is not ended by \"END;\"");
    size_t end = s.size();
    while (end > stmtStart &&
           (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r'))
      --end;
    endStatement(end);
  }
  return out;
}

}  // namespace wrenmill
