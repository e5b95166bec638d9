#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "MeteoFiles.h"
#include "core/StepDate.h"
#include "MiniCatchment.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {

// The keyboard-interrupt menu of a real run: an interrupt once the time
// loop runs, answered on standard input.
class Menu : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    MiniCatchment::WriteGrids();
    MiniCatchment c;
    c.sections["[meteo_data_count]"] = "1\n";
    c.sections["[meteo_names]"] = "temperature\n";
    VariableSection t;
    t.stationLines = {"data/temperature.dat"};
    t.writeCode = "3";  // the grid of the last step
    t.statistic = "out/temperature.sta 2001";
    c.sections["[temperature]"] = t.Text();
    // Hourly records, long enough that the interrupt comes well before the end.
    StationFileText f;
    f.altitude = {420, 430};
    f.x = {1, 2};
    f.y = {1, 3};
    static constexpr int32_t kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t day = 1, month = 1, year = 1995;
    StepDate last{};
    for (int32_t n = 0; n < kSteps; ++n) {
      const int64_t hour = n % 24 + 1;
      f.Add(year, month, day, hour, {1.0 + n % 7, 2.0});
      last = {hour, day, month, year};
      if (hour == 24 && ++day > kDays[month]) {
        day = 1;
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
    }
    f.Write("data/temperature.dat");
    // The run ends with the last record, and so its grid is written.
    const std::string d = std::to_string(last.day), m = std::to_string(last.month);
    const std::string y = std::to_string(last.year);
    c.sections["[model_time]"] = "1\n1\n1\n1995\n24\n" + d + "\n" + m + "\n" + y + "\n";
    c.Write("run.cntrl");
    lastLine = "temperature " + d + "." + m + "." + y + " 24. h \n";
    lastRow = y + "\t" + (last.month < 10 ? " " : "") + m + "\t" + (last.day < 10 ? " " : "") + d +
              "\t24\t";
  }

  // Runs the program and interrupts it once its time loop has begun (an
  // interrupt before it ends the program). Its output comes through a
  // pipe, which holds the program back while the pipe is full: it cannot
  // run to its end before the interrupt, however busy the machine.
  Outcome Interrupted(const std::string& answer) {
    WriteFile("answer.txt", answer);
    bool sent = false;
    return RunProgramThroughPipe({"run.cntrl"}, [&sent](pid_t pid, const std::string& output) {
      // The second step's progress line: the time loop is running.
      if (sent || output.find("temperature 1.1.1995 2. h") == std::string::npos) return;
      kill(pid, SIGINT);
      sent = true;
    }, "answer.txt");
  }

  // Whole days, far more lines than a pipe and the program's buffer hold.
  static constexpr int32_t kSteps = 240000;
  std::string lastLine;  // the progress line of the last step
  std::string lastRow;   // its row in the statistic
};

// An answer without end (standard input from a device that never gives a
// blank) is read 300 characters at a time: a word without digits, so the
// run goes on to its end instead of reading for ever.
TEST_F(Menu, AnEndlessAnswerIsReadInWordsOf300Characters) {
  bool sent = false;
  const Outcome o = RunProgramThroughPipe({"run.cntrl"}, [&sent](pid_t pid, const std::string& output) {
    if (sent || output.find("temperature 1.1.1995 2. h") == std::string::npos) return;
    kill(pid, SIGINT);
    sent = true;
  }, "/dev/zero");
  ASSERT_TRUE(o.exited) << "signal " << o.status;
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.output.find("choose one of the above options: "), std::string::npos);
  EXPECT_NE(o.output.find(lastLine), std::string::npos);
}

TEST_F(Menu, AnAnswerOf0Or3OrAnyOtherWordGoesOnToTheEnd) {
  for (const char* answer : {"0\n", "3\n", "garbage\n"}) {
    SCOPED_TRACE(answer);
    const Outcome o = Interrupted(answer);
    ASSERT_TRUE(o.exited) << "signal " << o.status;
    EXPECT_EQ(o.status, 0);
    const size_t menu = o.output.find("choose one of the above options: ");
    ASSERT_NE(menu, std::string::npos);
    const size_t end = o.output.find("end of simulation reached successfully!\n");
    ASSERT_NE(end, std::string::npos);
    // Steps after the menu, up to the last record.
    EXPECT_NE(o.output.find(". h \n", menu), std::string::npos);
    EXPECT_NE(o.output.find(lastLine, menu), std::string::npos) << lastLine;
    // 3 flushes the statistic buffers before it goes on.
    const std::string after = o.output.substr(menu + 33, 26);
    EXPECT_EQ(after == "write out/temperature.sta(", std::string(answer) == "3\n") << after;
    EXPECT_TRUE(std::filesystem::exists("out/temperature.grd"));
  }
}

TEST_F(Menu, An1EndsAfterTheStepWith99AndTheEndOfRunOutputs) {
  const Outcome o = Interrupted("1\n");
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 99);
  EXPECT_NE(o.output.find("end of simulation reached successfully!\n"), std::string::npos);
  EXPECT_EQ(o.output.find(lastLine), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("out/temperature.grd"));
  const std::string statistic = ReadFile("out/temperature.sta");
  EXPECT_NE(statistic.find("1995\t 1\t 1\t 2\t"), std::string::npos) << statistic.substr(0, 500);
  EXPECT_EQ(statistic.find(lastRow), std::string::npos);
}

TEST_F(Menu, An2EndsAtOnceWith98WithoutTheEndOfRunOutputs) {
  const Outcome o = Interrupted("2\n");
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 98);
  EXPECT_EQ(o.output.find("end of simulation reached successfully!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("out/temperature.grd"));
}

}  // namespace
