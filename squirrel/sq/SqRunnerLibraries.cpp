#include "squirrel/sq/SqRunnerLibraries.h"

void RegisterRunnerLibraries(HSQUIRRELVM v) {
  // The standard libraries are registered here as they become available:
  //   math, string (format, strip, split, regexp), auxiliary error handlers + call-stack dump.
  // Until then the runner still prints the final "Error [...]" line itself.
  (void)v;
}
