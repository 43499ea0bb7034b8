// Shrinking the database file: df tells whether the file system has room to
// rebuild the file, and VACUUM rebuilds it. Run after every delete.
#ifndef VETREL_DB_SHRINK_H_
#define VETREL_DB_SHRINK_H_

// 1 when the file system holding the database has at least as many free
// bytes as the file is large, else 0 (also on every failure). Prints the
// figures it decided on. The path reaches df as one argument.
int CanShrinkDatabase(const char* databasePath);

// Rebuilds the database file with VACUUM. Ends the process with status 1
// when the database cannot be opened.
void vacuumDB(const char* databasePath);

// Row callback of VACUUM (which delivers no rows).
int stub_callback(void* context, int columnCount, char** values, char** names);

#endif  // VETREL_DB_SHRINK_H_
