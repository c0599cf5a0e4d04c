// The command line and the phases.
#include "driver/driver.h"

#include <cstdlib>

#include "grammar/bnf.h"
#include "grammar/pr.h"
#include "grammar/util.h"

void reset_process_state() { settings = settings_t{}; }

[[noreturn]] void die() { exit(1); }

int tolvar_main(int, char **) {
  pr_definitions(stdout, nullptr);
  return 0;
}
