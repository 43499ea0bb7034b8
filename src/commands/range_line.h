// The range line of the commands that report or compress a date range.
#ifndef VETREL_COMMANDS_RANGE_LINE_H_
#define VETREL_COMMANDS_RANGE_LINE_H_

// Prints "Using filter date-range [start] - [end]" on standard output, with
// the range as the run resolved it.
void PrintRangeLine(const char* start, const char* end);

#endif  // VETREL_COMMANDS_RANGE_LINE_H_
