// Builds a site's SQLite database from SQL files:
//
//   zelkor-make-site-db OUT.db schema.sql seed.sql ...
//
// The files run in order in one transaction, with the database layer's
// collations (ZDATE) and functions registered. The database is written to a
// temporary file next to OUT.db and renamed into place, so a reader (or a
// second build doing the same) sees the old file or the new one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/database.h"
#include "host/errors.h"
#include "host/text.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " OUT.db FILE.sql...\n";
    return 2;
  }
  const std::string out = argv[1];
  std::string script;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << argv[0] << ": cannot read " << argv[i] << "\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    script += text.str();
    script += "\n;\n";
  }
  const std::string temp = out + ".tmp-" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  try {
    zelkor::host::CreateSqliteDatabase(zelkor::host::FromUtf8(temp), script);
  } catch (const zelkor::host::ScriptError& e) {
    std::cerr << argv[0] << ": " << zelkor::host::ToUtf8(e.description()) << "\n";
    return 1;
  }
  std::filesystem::rename(temp, out, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    std::cerr << argv[0] << ": cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
