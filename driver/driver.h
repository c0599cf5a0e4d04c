// The command line and the fixed sequence of phases.
#ifndef TOLVAR_DRIVER_DRIVER_H
#define TOLVAR_DRIVER_DRIVER_H

// Scans the command line, runs the phases and writes the one result; returns the
// exit status. Usage errors and unreadable files end the process from inside.
int tolvar_main(int argc, char **argv);

// Writes the usage text to standard error and exits with status 1.
[[noreturn]] void die();

// Puts every process-wide setting, cache and counter back to its initial value.
void reset_process_state();

#endif
