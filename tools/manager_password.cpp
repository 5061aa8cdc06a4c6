// Gives a site's manager account a new random password, as an installer
// does, and prints it once with the sign-in address:
//
//   zelkor-manager-password SITE_DIR ACCOUNT SIGN_IN_URL
//
// The database (the configuration's [Database] name, under SITE_DIR) keeps
// only the password's short digest. Exit status 1 when the account does not
// exist or the database cannot be changed.
#include <filesystem>
#include <iostream>
#include <string>

#include "host/database.h"
#include "host/digest.h"
#include "host/errors.h"
#include "host/files.h"
#include "host/profile.h"
#include "host/text.h"
#include "support/lib_coder.h"

using namespace zelkor;

namespace {

// 16 letters and digits from the system's random source.
std::string RandomPassword() {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  constexpr size_t kSize = sizeof kAlphabet - 1;
  std::string out;
  while (out.size() < 16) {
    for (const char c : host::SecretBytes(16)) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 256 / kSize * kSize) continue;  // no bias toward the first letters
      if (out.size() < 16) out.push_back(kAlphabet[b % kSize]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " SITE_DIR ACCOUNT SIGN_IN_URL\n";
    return 2;
  }
  std::error_code ec;
  const std::string site_dir = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  const Text site = host::FromUtf8(site_dir.size() > 1 && site_dir.back() == '/' ? site_dir.substr(0, site_dir.size() - 1)
                                                                                  : site_dir);
  const Text account = host::FromUtf8(argv[2]);
  try {
    std::string ini;
    Text db;
    if (!host::ReadFileBytes(site + u"/common/Zelkor_CMS_common.ini", ini) ||
        !host::Profile(ini).Get(u"Database", u"name", db) || db.empty()) {
      std::cerr << argv[0] << ": the site's configuration names no database\n";
      return 1;
    }
    const std::string password = RandomPassword();
    const Text digest = host::CStr(LIB_Coder().md5(Variant(host::FromUtf8(password)), u"short"));
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + site + db);
    // The account name is the operator's: only letters, digits, "_" and "-".
    for (char16_t c : account) {
      if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')) {
        std::cerr << argv[0] << ": account names hold letters, digits, _ and - only\n";
        return 2;
      }
    }
    auto found = conn.Execute(u"select count(*) from db_sys_manager where m_user='" + account + u"'");
    if (host::CLng(found->field(0)) != 1) {
      std::cerr << argv[0] << ": no manager account " << argv[2] << "\n";
      return 1;
    }
    conn.Execute(u"update db_sys_manager set m_password='" + digest + u"' where m_user='" + account + u"'");
    conn.Close();
    std::cout << "Manager account \"" << argv[2] << "\", new password: " << password << "\n"
              << "Sign in at " << argv[3] << "\n"
              << std::flush;
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
