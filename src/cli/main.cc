// The vetrel executable: all work happens in the dispatcher.
#include "cli/dispatch.h"

int main(int argc, char** argv) { return VetrelMain(argc, argv); }
