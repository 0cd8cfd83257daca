// The engine linked is the one the build configured, and wrenmill reports
// it as the engine itself does.
#include "store/engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "testutil.h"

namespace wrenmill {
namespace {

TEST(Engine, IsTheConfiguredOne) {
  // Empty when configure could not know it (a system library's source id).
  const std::string version = WRENMILL_ENGINE_VERSION;
  const std::string sourceId = WRENMILL_ENGINE_SOURCE_ID;
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(sqlite3_libversion(), version);
  // The header compiled against and the library linked agree.
  EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
  if (!sourceId.empty()) {
    EXPECT_EQ(sqlite3_sourceid(), sourceId);
  }
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_EQ(sqlite3_compileoption_used("THREADSAFE=1"), 1);
}

TEST(Engine, BuiltEngineLinksNoSystemLibrary) {
  if (!WRENMILL_ENGINE_BUILT) GTEST_SKIP() << "the engine is the system library";
  // The dynamic loader lists what the binary would load, and runs nothing.
  test::Run r = test::runWrenmill({"--version"}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libsqlite3"), std::string::npos) << r.out;
}

TEST(Engine, FlagPrintsIdentityAndOptions) {
  test::Run r = test::runWrenmill({"--engine"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected =
      std::string("SQLite ") + sqlite3_libversion() + " " + sqlite3_sourceid() + "\n";
  for (int i = 0; const char* opt = sqlite3_compileoption_get(i); ++i)
    expected += std::string(opt) + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(engineText(), expected);
  EXPECT_NE(r.out.find("\nTHREADSAFE=1\n"), std::string::npos);
}

}  // namespace
}  // namespace wrenmill
