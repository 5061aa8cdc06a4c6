// Gives a site's manager account a new random password, as an installer
// does, and prints it once with the sign-in address:
//
//   zelkor-manager-password SITE_DIR ACCOUNT SIGN_IN_URL
//
// The database (the configuration's [Database] name, under SITE_DIR) keeps
// only the password's short digest. Exit status 1 when the account does not
// exist or the database cannot be changed.
#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "host/database.h"
#include "host/errors.h"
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
    unsigned char b = 0;
    if (getrandom(&b, 1, 0) != 1) continue;
    if (b >= 256 / kSize * kSize) continue;  // no bias toward the first letters
    out.push_back(kAlphabet[b % kSize]);
  }
  return out;
}

// The value of key in section of an INI file (names without letter case);
// "" when absent.
std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    return s;
  };
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line.front() == '[') {
      inside = lower(line) == "[" + lower(section) + "]";
    } else if (inside && line.find('=') != std::string::npos) {
      const size_t eq = line.find('=');
      if (lower(trim(line.substr(0, eq))) == lower(key)) return trim(line.substr(eq + 1));
    }
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " SITE_DIR ACCOUNT SIGN_IN_URL\n";
    return 2;
  }
  const Text site = host::FromUtf8(argv[1]);
  const Text account = host::FromUtf8(argv[2]);
  try {
    const Text db = host::FromUtf8(IniValue(std::string(argv[1]) + "/common/Zelkor_CMS_common.ini", "Database", "name"));
    if (db.empty()) {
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
