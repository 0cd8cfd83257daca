// A script's text cut into its commands: SQL statements, each ended by a
// ";" outside quotes ('...', "...", `...`, [...]) and comments (-- to the
// end of the line, /* ... */), and meta-command lines, whose first
// character other than blanks is a backslash. A statement may span lines;
// a CREATE TRIGGER statement ends only at the ";" after its body's END (an
// END that follows a ";" of the body, as the engine's own sqlite3_complete
// sees it), so the ";" inside its body do not end it. Blank lines,
// comments and empty statements (";" alone) are skipped. The last
// statement may leave out its ";" (the end of the file ends it, as in the
// engine's shell), but not inside a quote, a comment or a trigger's body.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace wrenmill {

struct RawCommand {
  enum class Kind { kSql, kMeta };
  Kind kind = Kind::kSql;
  int line = 0;      // where it starts, from 1
  std::string text;  // a statement as written (its ";" kept), or a meta line without its end
};

// The commands of `text`, or one line saying what is wrong, as
// "orders.sql:7: \"'\" opened here is not closed", `file` naming the file.
std::expected<std::vector<RawCommand>, std::string> splitScript(std::string_view text,
                                                                std::string_view file);

}  // namespace wrenmill
