#include "core/AsciiFloatReader.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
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

// Random words of few kinds, so that many come back, some of them no
// plain decimal: a grid of them read in pieces, by one thread or more, is
// the values scanf reads, or is left to the reader where it stood.
TEST(AsciiFloatReader, AGridOfRandomWordsIsScanfsOrLeftToTheReader) {
  std::mt19937 random(20261218);
  const std::string alphabet = "0123456789-.e+\t";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> digit(0, 9), length(1, 9), kind(0, 39), known(0, 11);
  const int threadsBefore = omp_get_max_threads();
  int plainRounds = 0;
  for (int round = 0; round < 100; ++round) {
    // Mostly plain decimals of up to nine digits, some with an exponent,
    // one in forty any characters.
    std::vector<std::string> words(12);
    for (std::string& w : words) {
      const int k = kind(random);
      if (k == 0) {
        for (int n = length(random); n > 0; --n) w += alphabet[pick(random)];
        continue;
      }
      if (digit(random) < 3) w += '-';
      const int n = length(random), point = digit(random);
      for (int d = 0; d < n; ++d) {
        if (d == point) w += '.';
        w += static_cast<char>('0' + digit(random));
      }
      if (k == 1) w += "e" + std::to_string(digit(random) - 5);
    }
    // Long enough for more than one piece of text.
    std::string text;
    for (int k = 0; k < 6000; ++k) {
      text += words[static_cast<size_t>(known(random))];
      text += k % 7 == 6 ? '\n' : ' ';
    }
    const Matched expected = ByScanf(text);
    // The words scanf reads before the first it cannot: the grid's cells.
    const auto cols = static_cast<int32_t>(std::min<size_t>(expected.values.size(), 5000));
    if (cols == 0) continue;
    for (const int threads : {1, 4}) {
      omp_set_num_threads(threads);
      std::vector<float> cells(static_cast<size_t>(cols) + 1, -1.0f);
      float* rows[2] = {nullptr, cells.data()};
      std::FILE* f = FileOf(text);
      const bool plain = ReadPlainAsciiGrid(f, 1, cols, rows);
      const long at = std::ftell(f);
      std::fclose(f);
      if (!plain) {
        EXPECT_EQ(at, 0) << text.substr(0, 200);
        continue;
      }
      ++plainRounds;
      std::vector<uint32_t> got;
      for (int32_t j = 1; j <= cols; ++j) got.push_back(Bits(cells[static_cast<size_t>(j)]));
      EXPECT_EQ(got, std::vector<uint32_t>(expected.values.begin(), expected.values.begin() + cols))
          << threads << " threads: " << text.substr(0, 200);
    }
  }
  omp_set_num_threads(threadsBefore);
  // Most grids of the rounds are plain, some not.
  EXPECT_GT(plainRounds, 50);
  EXPECT_LT(plainRounds, 200);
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
  text += std::string(kMaxNumberText, '1');  // the longest word a number may be
  const Matched expected = ByScanf(text);
  ASSERT_EQ(expected.values.size(), 100001u);
  EXPECT_EQ(ByReader(text).values, expected.values);
}

// A word longer than a number may be is refused where it starts, however
// long it is: the reader does not hold it whole (scanf would).
TEST(AsciiFloatReader, AWordLongerThanANumberMayBeIsRefused) {
  for (const size_t length : {kMaxNumberText + 1, size_t{200000}}) {
    std::FILE* f = FileOf("1 2.5 " + std::string(length, '1') + " 4");
    AsciiFloatReader reader(f);
    float v = 0;
    EXPECT_TRUE(reader.Next(v) && reader.Next(v));
    EXPECT_EQ(v, 2.5f);
    EXPECT_FALSE(reader.TooLong());
    EXPECT_FALSE(reader.Next(v)) << length;
    EXPECT_TRUE(reader.TooLong()) << length;
    std::fclose(f);
  }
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
  // Words at the edges of the short form: seven digits, ten decimals,
  // signed zeros, and just beyond.
  for (const char* word : {"-0", "-0.0", "0", "0.", ".5", "-9999", "-9999.0", "9999999", "99999999",
                           "1234567.0", "123.4567", "0.1", "0.0000000001", "0.00000000001",
                           "16777217", "0.3333333", "-3.4028235e38",
                           // trailing decimal zeros, leading zeros, at most 2^24 over ten
                           // decimals, nineteen digits and beyond
                           "-9999.0000", "16777216", "16777216.000", "16777217.0", "1677721.7",
                           "0000000001.5", "0.00000000010", "0.000000000010", "0.0000000001000",
                           "-0.000", "1234567890123456789", "12345678901234567890",
                           "1.000000000000000000001"}) {
    float plain = 0;
    ASSERT_TRUE(PlainDecimalFloat(word, word + std::strlen(word), plain)) << word;
    EXPECT_EQ(Bits(plain), Bits(std::strtof(word, nullptr))) << word;
  }
  float v = 0;
  for (const char* refused : {"", "-", ".", "1e", "+1", "0x10", "inf", "nan", "1,5"})
    EXPECT_FALSE(PlainDecimalFloat(refused, refused + std::strlen(refused), v)) << refused;
}

// The numbers of a rows x cols grid read in pieces side by side: the
// reader's values wherever every number the grid takes is plain; otherwise
// false with the file where it stood, so that the reader one number after
// the other reads it from there as if nothing had happened.
TEST(AsciiFloatReader, AGridReadInPiecesIsTheReadersGridOrLeftToIt) {
  constexpr int32_t kRows = 60, kCols = 700;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-9999, 4000);
  std::string cells;
  for (int32_t k = 0; k < kRows * kCols; ++k) {
    char word[32];
    std::snprintf(word, sizeof word, k % 5 == 0 ? "%.0f" : "%.7g", value(random));
    cells += word;
    // not a row a line: the reader takes numbers, not lines
    cells += k % 333 == 332 ? "\r\n" : k % 17 == 0 ? "\t  " : " ";
  }
  struct Case {
    const char* name;
    std::string text;
    bool plain;
  };
  const std::string head = "ncols 700 ...\n";  // what the caller has read already
  std::string early = cells;
  early.replace(early.find(' ', early.size() / 2), 1, " 1e60 ");  // beyond float: the library's
  const Case cases[] = {
      {"exactly the cells", head + cells, true},
      {"more words after them", head + cells + " 12 abc\n", true},
      {"one number short", head + cells.substr(0, cells.rfind(' ', cells.size() - 2)), false},
      {"a word no plain decimal among them", head + early, false},
      {"nothing", head, false},
  };
  // One thread reads the text as one piece without counting its words
  // first; more read it in pieces from counted words on.
  const int threadsBefore = omp_get_max_threads();
  for (const int threads : {1, 4})
  for (const Case& c : cases) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    std::FILE* f = FileOf(c.text);
    std::fseek(f, static_cast<long>(head.size()), SEEK_SET);
    std::vector<float> storage(static_cast<size_t>(kRows + 1) * (kCols + 1), -1.0f);
    std::vector<float*> rows(kRows + 1);
    for (int32_t i = 0; i <= kRows; ++i)
      rows[static_cast<size_t>(i)] = &storage[static_cast<size_t>(i) * (kCols + 1)];
    EXPECT_EQ(ReadPlainAsciiGrid(f, kRows, kCols, rows.data()), c.plain) << c.name;
    if (!c.plain) {
      EXPECT_EQ(std::ftell(f), static_cast<long>(head.size())) << c.name;
    }
    std::vector<uint32_t> got;
    if (c.plain) {
      for (int32_t i = 1; i <= kRows; ++i)
        for (int32_t j = 1; j <= kCols; ++j) got.push_back(Bits(rows[static_cast<size_t>(i)][j]));
    } else {
      AsciiFloatReader reader(f);
      float v = 0;
      while (got.size() < size_t{kRows} * kCols && reader.Next(v)) got.push_back(Bits(v));
    }
    std::fclose(f);
    Matched expected = ByScanf(c.text.substr(head.size()));
    if (expected.values.size() > size_t{kRows} * kCols)
      expected.values.resize(size_t{kRows} * kCols);
    EXPECT_EQ(got, expected.values) << c.name;
  }
  omp_set_num_threads(threadsBefore);
}

// Grids whose words repeat or nearly repeat the word before them: a word
// that begins as the last one did but is longer or shorter, words of 16
// and 17 characters, the same digits with and without trailing zeros.
TEST(AsciiFloatReader, RepeatedWordsOfAGridAreEachRead) {
  const char* const texts[] = {
      "-9999.0 -9999.0 -9999.00 -9999 -9999.0 -9999.05 -9999.0 -9999.0",
      "1 1 10 1 1.5 1.5 15 1.5 -1.5 -1 1",
      "1.23456789012345 1.23456789012345 1.234567890123456 1.234567890123456 "
      "1.2345678901234567 1.2345678901234567 1.23456789012345",
      "0 -0 0 -0 -0 0.0 0",
      "3\t3\n3\r\n33 3   3",
      "7.5 7.5 7.5 7.5e1 7.5 7.5e1",  // an exponent after the same digits
      // words that come back after others, and the same word ended by
      // other white space
      "1 2 1 2 12 1 21 2 1 -1 1",
      "250\t250 250\n250\r\n250 2500 250\v250\f250",
      // words of 14 to 17 characters, each again
      "1.234567890123 1.2345678901234 1.23456789012345 1.234567890123456 "
      "1.234567890123 1.2345678901234 1.23456789012345 1.234567890123456",
  };
  std::vector<std::string> all(std::begin(texts), std::end(texts));
  // More distinct words than are kept, over and over: those that share a
  // place take it from each other; short ones, and long ones whose first
  // eight bytes are the same.
  std::string cycle, longCycle;
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < 300; ++k) {
      cycle += std::to_string(k * 37 % 1000) + ".5 ";
      longCycle += "1.234567" + std::to_string(1000 + k * 37 % 9000) + " ";
    }
  all.push_back(cycle);
  all.push_back(longCycle);
  for (const std::string& text : all) {
    const Matched expected = ByScanf(text);
    const auto cols = static_cast<int32_t>(expected.values.size());
    std::vector<float> cells(static_cast<size_t>(cols) + 1, -1.0f);
    float* rows[2] = {nullptr, cells.data()};
    std::FILE* f = FileOf(text);
    const bool plain = ReadPlainAsciiGrid(f, 1, cols, rows);
    std::fclose(f);
    ASSERT_TRUE(plain) << text;
    std::vector<uint32_t> got;
    for (int32_t j = 1; j <= cols; ++j) got.push_back(Bits(cells[static_cast<size_t>(j)]));
    EXPECT_EQ(got, expected.values) << text;
  }
}

}  // namespace
