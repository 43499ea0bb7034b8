// Live capture (command 2): list the accounting chain's counters, zero them,
// store the amounts and print a summary.
#ifndef VETREL_DB_CAPTURE_H_
#define VETREL_DB_CAPTURE_H_

// Returns 0 after a capture that reached the report; ends the process with
// status 1 on the failures that stop a capture.
int mainInsertLatestStats(int argc, char** argv);

#endif  // VETREL_DB_CAPTURE_H_
