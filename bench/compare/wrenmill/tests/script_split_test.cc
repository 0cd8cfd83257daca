/*
 * Checks how a script's text is cut into SQL statements and meta-command lines, each with the line
 * it starts on. Texts from a table go through splitScript, and the kind, line and exact text of
 * each piece are compared, so it matters which blanks and comments are kept. Statements ended by
 * ";" are also put to sqlite3_complete, which ties the splitter's idea of a statement's end to the
 * engine's. A second table holds texts that must be refused, with their messages.
 */
#include "script/script_split.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace wrenmill {
namespace {

using Kind = RawCommand::Kind;

struct Want {
  Kind kind;
  int line;
  const char* text;
};

TEST(SplitScript, Commands) {
  // An empty `want` means that the text is accepted but yields no commands. Comments before or
  // between statements are dropped, while those inside a statement stay in its text. In the
  // trigger cases the END of a CASE is also followed by ";" without ending the statement;
  // sqlite3_complete tells the trigger's own END by the ";" that comes before it.
  struct Case {
    const char* text;
    std::vector<Want> want;
  } cases[] = {
      {"SELECT 1;", {{Kind::kSql, 1, "SELECT 1;"}}},
      {"SELECT 1;\nSELECT 2;", {{Kind::kSql, 1, "SELECT 1;"}, {Kind::kSql, 2, "SELECT 2;"}}},
      {"SELECT 1; SELECT 2;", {{Kind::kSql, 1, "SELECT 1;"}, {Kind::kSql, 1, "SELECT 2;"}}},
      // A statement spans lines and keeps the line it starts on.
      {"\n\nSELECT\n  1\n;\nSELECT 2;",
       {{Kind::kSql, 3, "SELECT\n  1\n;"}, {Kind::kSql, 6, "SELECT 2;"}}},
      // ";" inside each kind of quote.
      {"SELECT ';';", {{Kind::kSql, 1, "SELECT ';';"}}},
      {"SELECT 'it''s; here';", {{Kind::kSql, 1, "SELECT 'it''s; here';"}}},
      {"SELECT \"a;b\" FROM t;", {{Kind::kSql, 1, "SELECT \"a;b\" FROM t;"}}},
      {"SELECT `a;b`;\nSELECT [x;y];",
       {{Kind::kSql, 1, "SELECT `a;b`;"}, {Kind::kSql, 2, "SELECT [x;y];"}}},
      // A quote over lines counts its lines.
      {"SELECT 'a\nb';\nSELECT 2;",
       {{Kind::kSql, 1, "SELECT 'a\nb';"}, {Kind::kSql, 3, "SELECT 2;"}}},
      // Comments, with ";" in them, before, between and inside statements.
      {"-- first; not a statement\nSELECT 1; -- after;\n", {{Kind::kSql, 2, "SELECT 1;"}}},
      {"/* a;\n b; */ SELECT 1;", {{Kind::kSql, 2, "SELECT 1;"}}},
      {"SELECT /* ; */ 1 -- ;\n;", {{Kind::kSql, 1, "SELECT /* ; */ 1 -- ;\n;"}}},
      // Blank lines and empty statements.
      {"\n\n  \n;;\n", {}},
      {";SELECT 1;;", {{Kind::kSql, 1, "SELECT 1;"}}},
      // A trigger's body is one statement, CASE ... END inside it too.
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  INSERT INTO b VALUES (1);\n"
       "  UPDATE c SET x = CASE WHEN new.v THEN 2 END;\nEND;\nSELECT 1;",
       {{Kind::kSql, 1,
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  INSERT INTO b VALUES (1);\n"
         "  UPDATE c SET x = CASE WHEN new.v THEN 2 END;\nEND;"},
        {Kind::kSql, 5, "SELECT 1;"}}},
      {"create temp trigger t before delete on a begin select ';'; end; select 2;",
       {{Kind::kSql, 1, "create temp trigger t before delete on a begin select ';'; end;"},
        {Kind::kSql, 1, "select 2;"}}},
      {"CREATE TEMPORARY TRIGGER IF NOT EXISTS t AFTER UPDATE ON a BEGIN SELECT 1; END ;",
       {{Kind::kSql, 1,
         "CREATE TEMPORARY TRIGGER IF NOT EXISTS t AFTER UPDATE ON a BEGIN SELECT 1; END ;"}}},
      // Words that only look like a trigger's.
      {"CREATE TABLE trigger_log(\"END\" INT, begin INT);\nSELECT 1;",
       {{Kind::kSql, 1, "CREATE TABLE trigger_log(\"END\" INT, begin INT);"},
        {Kind::kSql, 2, "SELECT 1;"}}},
      {"CREATE TABLE t(a); END;", {{Kind::kSql, 1, "CREATE TABLE t(a);"}, {Kind::kSql, 1, "END;"}}},
      // Meta-commands: whole lines, their end trimmed.
      {"\\set a 1\nSELECT :a;", {{Kind::kMeta, 1, "\\set a 1"}, {Kind::kSql, 2, "SELECT :a;"}}},
      {"  \\sleep 1 ms  \r\n\\set b :a\r\n",
       {{Kind::kMeta, 1, "\\sleep 1 ms"}, {Kind::kMeta, 2, "\\set b :a"}}},
      {"SELECT 1;\n\\set x 2", {{Kind::kSql, 1, "SELECT 1;"}, {Kind::kMeta, 2, "\\set x 2"}}},
      // A backslash inside a statement's line is not a meta-command.
      {"SELECT 'a\\b', 1;", {{Kind::kSql, 1, "SELECT 'a\\b', 1;"}}},
      // The last statement's ";" may be left out.
      {"SELECT 1", {{Kind::kSql, 1, "SELECT 1"}}},
      {"SELECT 1;\nSELECT 2 \n\n", {{Kind::kSql, 1, "SELECT 1;"}, {Kind::kSql, 2, "SELECT 2"}}},
      {"SELECT 1 -- the end", {{Kind::kSql, 1, "SELECT 1 -- the end"}}},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END\n",
       {{Kind::kSql, 1, "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END"}}},
  };
  for (const Case& c : cases) {
    auto got = splitScript(c.text, "f.sql");
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    // Fatal, since the loop below indexes the pieces up to the expected count.
    ASSERT_EQ(got->size(), c.want.size()) << c.text;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const RawCommand& r = (*got)[i];
      EXPECT_EQ(r.kind, c.want[i].kind) << c.text << " #" << i;
      EXPECT_EQ(r.line, c.want[i].line) << c.text << " #" << i;
      EXPECT_EQ(r.text, c.want[i].text) << c.text << " #" << i;
      // The engine agrees that each statement ended by ";" is complete.
      if (r.kind == Kind::kSql && r.text.back() == ';') {
        // A last statement without its ";" is left out of this check, because sqlite3_complete
        // returns 0 for it.
        EXPECT_EQ(sqlite3_complete(r.text.c_str()), 1) << r.text;
      }
    }
  }
}

TEST(SplitScript, Refusals) {
  // In the last case a word follows END, so the trigger counts as not ended, although END alone at
  // the end of the text is accepted in the table above.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"SELECT 'abc;", "f.sql:1: \"'\" opened here is not closed"},
      {"SELECT 1;\n\nSELECT [x;", "f.sql:3: \"[\" opened here is not closed"},
      {"SELECT \"a;", "f.sql:1: \"\"\" opened here is not closed"},
      {"SELECT `a;", "f.sql:1: \"`\" opened here is not closed"},
      {"SELECT 1\n/* x;", "f.sql:2: comment \"/*\" opened here is not closed"},
      {"SELECT 1\n\\set x 1\n",
       "f.sql:2: meta-command \"\\set\" inside the statement begun at line 1 (a missing \";\"?)"},
      {"\nCREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1;\n",
       "f.sql:2: CREATE TRIGGER begun here is not ended by \"END;\""},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END x",
       "f.sql:1: CREATE TRIGGER begun here is not ended by \"END;\""},
  };
  for (const Case& c : cases) {
    auto got = splitScript(c.text, "f.sql");
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace wrenmill
