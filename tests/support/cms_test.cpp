/*
 * Pins the version texts of a default-built CMS, requires its name and description to be
 * non-empty, and expects its two component probes to succeed.
 */
#include "support/cms.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

TEST(Cms, VersionTexts) {
  CMS cms;
  EXPECT_EQ(cms.version(), u"1.3.0.2");
  EXPECT_EQ(cms.update(), u"2006-5-16");
  EXPECT_EQ(cms.Versions(), u"1.3.0.2.0516");
  EXPECT_FALSE(cms.Name().empty());
  EXPECT_FALSE(cms.About().empty());
}

TEST(Cms, ProbesFindTheComponents) {
  CMS cms;
  EXPECT_TRUE(cms.test_xml());
  EXPECT_TRUE(cms.test_regexp());
}

}  // namespace
}  // namespace zelkor
