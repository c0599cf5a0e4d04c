// The core rules text, its one parse per run, and the check of grammars against it.
#include "rfc/corerules.h"

#include <string_view>
#include <unordered_map>

#include "grammar/util.h"

// Parses a fixed grammar text on first demand, keeps the result in core_state, and compares other
// grammars' rules with it by name. core_compare gets the rules through core_rules, so either call
// may trigger the parse and advance the caller's read options.
core_state_t core_state;

const char corerules_grm[] =
    "; Common definitions, from RFC 2234.\n"
    "ALPHA = %d65-90|%d97-122.\n"
    "BIT = \"0\"|\"1\".\n"
    "CHAR = %x01-7F.\n"
    "CR = %d13.\n"
    "CRLF = CR LF.\n"
    "CTL = %d0-31|%d127.\n"
    "DIGIT = %d48-57.\n"
    "DQUOTE = %d34.\n"
    "HEXDIG = DIGIT|\"A\"|\"B\"|\"C\"|\"D\"|\"E\"|\"F\".\n"
    "HTAB = %d9.\n"
    "LF = %d10.\n"
    "LWSP = *(WSP|(CRLF WSP)).\n"
    "OCTET = %d0-255.\n"
    "SP = %d32.\n"
    "VCHAR = %d33-126.\n"
    "WSP = SP|HTAB.\n";
// sizeof also counts the terminating NUL, hence the 1 taken off.
static_assert(sizeof corerules_grm - 1 == 321, "the core rules text is 321 bytes");

grammar_t core_rules(read_options_t &read) {
  // A flag is tested rather than cr, since a null cr is also the empty grammar and would be parsed
  // again at each call.
  if (!core_state.parsed) {
    read_result_t r = parse_string(corerules_grm, read);
    core_state.cr = r.grammar;
    read = r.next;
    core_state.parsed = true;
  }
  return core_state.cr;
}

void core_compare(grammar_t g, read_options_t &read) {
  std::unordered_map<std::string_view, definition_t> core;
  // Keys view the definitions' own names and match byte for byte, so "digit" does not find DIGIT.
  for (definition_t d : each(core_rules(read))) core.insert_or_assign(d->name, d);
  for (definition_t d : each(g)) {
    auto it = core.find(d->name);
    // Names outside the core rules pass silently.
    if (it != core.end() && rule_cmp(d->rule, it->second->rule) != 0)
      warn("grammar has a non-standard definition for core rule %s\n", d->name);
  }
}
