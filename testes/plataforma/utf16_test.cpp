#include "plataforma/utf16.h"

#include <gtest/gtest.h>

namespace plataforma {
namespace {

struct Par {
  std::string utf8;
  std::u16string utf16;
};

class Conversao : public testing::TestWithParam<Par> {};

TEST_P(Conversao, NosDoisSentidos) {
  EXPECT_EQ(utf16_de(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(utf8_de(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Textos, Conversao,
                         testing::Values(Par{"", u""}, Par{"ascii", u"ascii"},
                                         Par{"não ação", u"não ação"},
                                         Par{"€ ·", u"€ ·"},                      // three bytes
                                         Par{"\xF0\x9F\x93\xB6", u"\U0001F4F6"},  // a pair
                                         Par{std::string("a\0b", 3), std::u16string(u"a\0b", 3)}));

// What is not text becomes U+FFFD and the rest goes through.
TEST(Conversao, OQueNaoETextoViraSubstituto) {
  EXPECT_EQ(utf16_de("a\x80z"), u"a\uFFFDz");                              // stray continuation
  EXPECT_EQ(utf16_de("a\xC3"), u"a\uFFFD");                                // cut short
  EXPECT_EQ(utf16_de("\xC0\xAF"), u"\uFFFD\uFFFD");                        // overlong
  EXPECT_EQ(utf16_de("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");              // a surrogate
  EXPECT_EQ(utf16_de("\xF4\x90\x80\x80z"), u"\uFFFD\uFFFD\uFFFD\uFFFDz");  // past U+10FFFF
  EXPECT_EQ(utf8_de(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_de(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace plataforma
