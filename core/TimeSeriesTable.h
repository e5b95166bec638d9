#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "GridMemory.h"
#include "LineBoundBuffer.h"
#include "StatisticTypes.h"

// Buffered reader of a text table of dated rows: header lines, then rows of
// year, month, day, hour and a fixed number of values, all separated by
// white space. Only as many rows as the byte budget allows are held; the
// file is reopened at the saved position to refill the buffer, so memory
// stays bounded whatever the length of the table. The file is read through
// a bound on its lines: a line longer than kLineLimit characters ends the
// reading with a message naming the file and 201, so that neither a huge
// line nor a device without line ends holds more than the bound or hangs.
//
// Callers read state directly: 3 the file cannot be opened, 4 no further
// row after the current one.
class TimeSeriesTable : public std::ifstream {
 public:
  static constexpr int32_t kNew = 0;
  static constexpr int32_t kMoreData = 1;  // the file holds rows beyond the buffer
  static constexpr int32_t kEndOfFile = 2; // the buffer holds the last rows
  static constexpr int32_t kCannotOpen = 3;
  static constexpr int32_t kEnd = 4;

  // Rows of thousands of gauges fit many times over.
  static constexpr size_t kLineLimit = size_t{1} << 20;

  TimeSeriesTable();
  // Opens at once (Open); flag has no effect.
  TimeSeriesTable(const char* name, int32_t flag, uint64_t budget);
  TimeSeriesTable(const std::string& name, int32_t flag, uint64_t budget);

  // Only for a new reader (else returns 0 and does nothing). Returns the
  // number of header lines, or 3 with state 3 when the file cannot be
  // opened. Throws 202 for a file without a data row and 201 for a first
  // data row whose date cannot be read, each with a message naming the
  // file. Afterwards the current row is the first data row.
  int32_t Open(const std::string& name, int32_t flag, uint64_t budget);
  // Moves to the next row, refilling the buffer at its end; state 4 when
  // there is none, the last row staying current (also when the rows fill
  // the last buffer exactly).
  void Next();
  // Current row := r (or += k) when the result lies in -1..rows in the
  // buffer; otherwise nothing. Moves stay within the current buffer.
  void SetRow(int64_t r);
  void MoveRow(int64_t k);
  // Date of the current row as in the file; unchanged outputs when there
  // is no current row.
  void GetDate(int32_t& year, int32_t& month, int32_t& day, int32_t& hour) const;
  // Value of column c (0-based) of the current row; -9999 outside
  // 0..columnCount-1 or without a current row.
  float GetValue(int64_t c) const;

  // Number of the data row (from 1) at which the data ended because it is
  // not a date and columnCount values; 0 when none did.
  int64_t UnreadableRow() const { return unreadableRow; }
  int64_t RowsInBuffer() const { return rowsInBuffer; }
  int64_t Capacity() const { return capacity; }
  int64_t CurrentRow() const { return currentRow; }

  std::string fileName;
  int64_t columnCount = 0;
  int32_t state = kNew;
  // The errno of the failed open (state 3); a folder gives EISDIR.
  int openError = 0;

 private:
  // Reads the next rows from the saved position into the buffer.
  void Refill();
  // Reads one row into the buffer row; false when it cannot be read.
  bool ReadRow(DatedRow& row);
  // Opens the file (at its start) through the bound; the errno of a
  // failed open, 0 when it is open.
  int OpenBounded();
  // Fails (201) when the bound was met, naming the line: where and number.
  void CheckBound(const char* where, int64_t number);

  LineBoundBuffer bounded{std::ifstream::rdbuf(), kLineLimit};
  // Pool memory: the buffer of a long table is megabytes of fresh pages.
  GridVector<DatedRow> rowBuffer;   // [0..capacity]
  GridVector<float> rowValues;      // columnCount values per row, 0-based
  std::vector<float> lastValues;    // the last row while a refill reads
  uint64_t budget = 0;
  int64_t capacity = 0;
  int64_t currentRow = 0;
  int64_t rowsInBuffer = 0;
  std::streamoff savedPosition = 0;
  int64_t rowsRead = 0;  // data rows read from the file so far
  int64_t unreadableRow = 0;
};
