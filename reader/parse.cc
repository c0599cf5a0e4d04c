// parse_file and parse_string, the reader's process state and its helpers.
#include "reader/parse.h"

#include <cstring>

#include "grammar/util.h"
#include "reader/parse.tab.h"

reader_state_t reader_state;

void reset_reader_state() { reader_state = reader_state_t{}; }

static bool listed(list_t<const char *> names, const char *name) {
  for (const char *n : each(names))
    if (strcmp(n, name) == 0) return true;
  return false;
}

// The flags of a definition whose operator does not set them: "-nows" and "-nore"
// turn them off for the names they list, "-ws" and "-re" on, and every other
// name gets the current default.
int ws_for_id(const char *name) {
  if (listed(settings.nowslist, name)) return 0;
  if (listed(settings.wslist, name)) return 1;
  return settings.ws_on;
}

int re_for_id(const char *name) {
  if (listed(settings.norelist, name)) return 0;
  if (listed(settings.relist, name)) return 1;
  return settings.re_on;
}

void yyerror(const char *msg, int state, int token) {
  warn("parse error in state [%d] on token [%d]: %s\n", state, token, msg);
}

// Runs the parser over lb. The text blocks of every parse so far are reversed
// each time (see record_textblob in reader/parse.y), and the list is never left
// empty.
static grammar_t parse(lexbuf_t &lb) {
  reader_state.parse_result = nullptr;
  reader_state.last_token = 0;
  // The parser can complete the whole grammar before it meets a stray token
  // after it, so a failed parse may have set parse_result.
  if (yyparse(&lb) != 0) reader_state.parse_result = nullptr;
  settings.textblobs = reverse_in_place(settings.textblobs);
  if (!settings.textblobs) settings.textblobs = cons<const char *>("", nullptr);
  return reader_state.parse_result;
}

grammar_t parse_file(FILE *f) {
  lexbuf_t lb = lexbuf_from_file(f);
  return parse(lb);
}

grammar_t parse_string(const char *s) {
  lexbuf_t lb = lexbuf_from_string(s);
  return parse(lb);
}
