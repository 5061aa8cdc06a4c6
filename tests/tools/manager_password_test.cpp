// zelkor-manager-password on a copy of the example site: the printed
// password signs in, the seed's one no longer does, and an unknown account
// changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// The tool's standard output and exit status.
std::string RunTool(const std::string& args, int& status) {
  const std::string command = std::string(ZELKOR_BINARY_DIR) + "/tools/zelkor-manager-password " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  status = p ? pclose(p) : -1;
  return out;
}

TEST(ManagerPasswordTest, NewPasswordSignsInAndTheSeedOneNoLonger) {
  test::TempDir dir;
  std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir.native(), std::filesystem::copy_options::recursive);
  int status = 0;
  const std::string out = RunTool(dir.native() + " admin http://localhost:8080/admin/", status);
  EXPECT_EQ(status, 0);
  const size_t at = out.find("new password: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string password = out.substr(at + 14, 16);
  EXPECT_EQ(out, "Manager account \"admin\", new password: " + password + "\nSign in at http://localhost:8080/admin/\n");

  host::PageHost site({.physical_root = dir.path(), .extra_roots = {}});
  examples::RegisterPages(site);
  auto sign_in = [&](const std::string& pass) {
    host::Visitor v(site);
    return v.Post("/admin/index.asp", "_chk=yes&username=admin&password=" + pass,
                  {{"Referer", "http://localhost/admin/index.asp"}}).status;
  };
  EXPECT_EQ(sign_in("admin"), 200);
  EXPECT_EQ(sign_in(password), 302);

  RunTool(dir.native() + " nobody x", status);
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace zelkor
