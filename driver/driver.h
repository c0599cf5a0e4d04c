// The command line and the fixed sequence of phases.
#ifndef TOLVAR_DRIVER_DRIVER_H
#define TOLVAR_DRIVER_DRIVER_H

// Scans the command line, runs the phases and writes the one result; returns the
// exit status. Usage errors, unreadable files and every other failure throw
// tolvar_error, which main catches: it writes the text (the usage text, "Cannot
// open file ...") and ends the run with status 1, so whatever the phases have
// opened can be cleaned up on the way out.
int tolvar_main(int argc, char **argv);

// The usage failure: throws tolvar_error with the usage text.
[[noreturn]] void die();

// Puts every process-wide setting, cache and counter back to its initial value.
void reset_process_state();

#endif
