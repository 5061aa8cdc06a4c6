// The example site's database for tests: the file the build makes from
// examples/site/database/schema.sql and seed.sql (as
// examples/site/common/database/zelkor.db), copied into a test's
// temporary folder so that the test may change it.
//
//   test::TempDir dir;
//   auto conn = test::OpenExampleDatabase(dir);
//   conn->Execute(u"delete from db_user_online");
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/database.h"
#include "host/temp_dir.h"

namespace zelkor::test {

inline std::string ExampleDatabaseFile() { return std::string(ZELKOR_EXAMPLE_SITE) + "/common/database/zelkor.db"; }

// Copies the example database into dir as "site.db" and returns its path.
inline Text CopyExampleDatabase(const TempDir& dir) {
  if (!std::filesystem::exists(ExampleDatabaseFile())) {
    throw std::runtime_error("missing " + ExampleDatabaseFile() + ": build the zelkor_example_database target");
  }
  std::filesystem::copy_file(ExampleDatabaseFile(), dir.Native("site.db"),
                             std::filesystem::copy_options::overwrite_existing);
  return dir.Path(u"site.db");
}

inline Text JetConnectionString(TextView path) { return u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + Text(path); }

// An open connection to a fresh copy of the example database.
inline std::shared_ptr<host::Connection> OpenExampleDatabase(const TempDir& dir) {
  auto conn = std::make_shared<host::Connection>();
  conn->Open(JetConnectionString(CopyExampleDatabase(dir)));
  return conn;
}

}  // namespace zelkor::test
