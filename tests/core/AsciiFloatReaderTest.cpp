#include "core/AsciiFloatReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Bits(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The numbers repeated fscanf(f, "%f") matches in text, as bits, up to the
// first that fails.
struct Matched {
  std::vector<uint32_t> values;
};

std::FILE* FileOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

Matched ByScanf(const std::string& text) {
  std::FILE* f = FileOf(text);
  Matched m;
  float v = 0;
  while (std::fscanf(f, "%f", &v) == 1) m.values.push_back(Bits(v));
  std::fclose(f);
  return m;
}

Matched ByReader(const std::string& text) {
  std::FILE* f = FileOf(text);
  Matched m;
  AsciiFloatReader reader(f);
  float v = 0;
  while (reader.Next(v)) m.values.push_back(Bits(v));
  std::fclose(f);
  return m;
}

TEST(AsciiFloatReader, MatchesWhatScanfMatchesInEveryKindOfText) {
  const std::string cases[] = {
      "1 2 3",
      "  -9999 0.5\n1e3\t-2.5E-2\r\n7.",
      ".5 -.5 5. -0 0.000",
      "340282346638528859811704183484516925440 3.4028236e38 1e39",  // the largest, inf
      "1e-38 1.17549435e-38 1e-40 1e-46 -1e-50",                  // normal, subnormal, 0
      "0.1000000000000000055511151231257827021181583404541015625",
      "000000000000000000000000000000000000000000001.5",
      "+3 +.5",                                                     // a sign scanf takes
      "0x1p3 0X10 -0x.8",                                           // hexadecimal
      "inf -INF nan NaN(123) infinity",
      "1,5 2",                                                      // stops at the comma
      "1.5-3 4",                                                    // two numbers glued
      "2.5mm 3",                                                    // a unit glued
      "1e 2", "1e+ 2", "1e+x", "- 1", ". 1", "e5", "--1", "1..2", "1.2.3",
      std::string("1\0 2", 4), std::string("1.5\0002", 6),          // a zero byte
      "", "   \n\t  ", "7", "8\n",
  };
  for (const std::string& text : cases) {
    const Matched expected = ByScanf(text);
    EXPECT_EQ(ByReader(text).values, expected.values) << '"' << text << '"';
  }
}

// Random words from the characters numbers are made of, and a few that end
// them, compared with fscanf number by number.
TEST(AsciiFloatReader, MatchesScanfOnRandomText) {
  std::mt19937 random(20261216);
  const std::string alphabet = "0123456789012345678901234567890123456789..--++eEx ni,\n\t";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += alphabet[pick(random)];
    EXPECT_EQ(ByReader(text).values, ByScanf(text).values) << '"' << text << '"';
  }
}

// A grid's worth of plain numbers, longer than the reader's buffer, with a
// word across every buffer boundary somewhere.
TEST(AsciiFloatReader, ReadsAWholeGridAcrossItsBuffer) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-9999, 4000);
  std::string text;
  for (int k = 0; k < 100000; ++k) {
    char word[32];
    std::snprintf(word, sizeof word, k % 7 == 0 ? "%.0f" : "%.6g", value(random));
    text += word;
    text += k % 250 == 249 ? "\n" : " ";
  }
  text += std::string(200000, '1');  // one word larger than the buffer
  const Matched expected = ByScanf(text);
  ASSERT_EQ(expected.values.size(), 100001u);
  EXPECT_EQ(ByReader(text).values, expected.values);
}

// The plain decimal reading gives the C library's bits or leaves the word to it.
TEST(AsciiFloatReader, PlainDecimalsAreTheLibrarysValues) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> digit(0, 9), digits(1, 12), exponent(-50, 50), coin(0, 3);
  for (int round = 0; round < 200000; ++round) {
    std::string word = coin(random) == 0 ? "-" : "";
    for (int k = digits(random); k > 0; --k) word += static_cast<char>('0' + digit(random));
    if (coin(random) != 0) {
      word += '.';
      for (int k = digits(random); k > 0; --k) word += static_cast<char>('0' + digit(random));
    }
    if (coin(random) == 0) word += "e" + std::to_string(exponent(random));
    float plain = 0;
    if (!PlainDecimalFloat(word.data(), word.data() + word.size(), plain)) continue;
    EXPECT_EQ(Bits(plain), Bits(std::strtof(word.c_str(), nullptr))) << word;
  }
  float v = 0;
  for (const char* refused : {"", "-", ".", "1e", "+1", "0x10", "inf", "nan", "1,5"})
    EXPECT_FALSE(PlainDecimalFloat(refused, refused + std::strlen(refused), v)) << refused;
}

}  // namespace
