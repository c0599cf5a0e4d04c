// A reader of the TARN text tolvar writes that lists what makes it ill formed:
// lines of no known form, references to types, predicates, classes or macros
// that the text does not define, names defined twice, and regular expressions
// that are not balanced (brackets, parentheses, escapes, quantifiers without an
// operand). It knows only the forms the description uses.
#ifndef TOLVAR_TESTS_UNIT_OUTPUTS_TARN_CHECK_H
#define TOLVAR_TESTS_UNIT_OUTPUTS_TARN_CHECK_H

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tarn_check {

// A string of the form TARN uses between ":( and ":)" and in macros: string
// literals with C escapes and identifiers of macros, side by side.
struct piece_t {
  bool literal;
  std::string text;  // the decoded literal, or the identifier
};

class checker_t {
 public:
  // Names (TARN identifiers) that may be referred to without a definition: those
  // of the symbols the grammar leaves undefined.
  explicit checker_t(std::set<std::string> outside) : outside_(std::move(outside)) {}

  std::vector<std::string> problems(const std::string &text) {
    read(strip_comments(text));
    for (const auto &r : type_refs_)
      if (!types_.count(r) && !outside_.count(r)) add("type " + r + "_t is not defined");
    for (const auto &r : pred_refs_)
      if (!preds_.count(r) && !outside_.count(r)) add("predicate is_" + r + " is not defined");
    for (const auto &m : macros_) macro_unit(m.first);
    for (const auto &s : strings_) check_regex("string type", expand(s), true);
    for (const auto &r : class_refs_)
      if (!classes_.count(r) && !outside_.count(r)) add("class " + r + " is not defined");
    for (const auto &n : fresh_)
      if (n.second > 1) add("fresh name " + n.first + " declared " + std::to_string(n.second) + " times");
    return problems_;
  }

 private:
  std::set<std::string> outside_;
  std::vector<std::string> problems_;
  std::set<std::string> types_, preds_, classes_;
  std::set<std::string> type_refs_, pred_refs_, class_refs_;
  std::map<std::string, std::vector<piece_t>> macros_;
  std::vector<std::vector<piece_t>> strings_;
  std::map<std::string, int> fresh_;
  std::map<std::string, std::string> units_;
  std::set<std::string> expanding_;

  void add(const std::string &p) { problems_.push_back(p); }

  void declare_fresh(const std::string &name) {
    if (name.compare(0, 5, "_bnf_") == 0) ++fresh_[name];
  }

  void define(std::set<std::string> &kind, const std::string &name, const char *what) {
    if (!kind.insert(name).second) add(std::string(what) + " " + name + " defined twice");
    if (&kind == &types_) declare_fresh(name);
  }

  // The text without comments; string literals are kept as they are.
  std::string strip_comments(const std::string &t) {
    std::string res;
    bool in_string = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (in_string) {
        res += t[i];
        if (t[i] == '\\' && i + 1 < t.size())
          res += t[++i];
        else if (t[i] == '"')
          in_string = false;
      } else if (t.compare(i, 2, "/*") == 0) {
        std::size_t end = t.find("*/", i + 2);
        if (end == std::string::npos) {
          add("comment not closed");
          return res;
        }
        i = end + 1;
      } else {
        if (t[i] == '"') in_string = true;
        res += t[i];
      }
    }
    return res;
  }

  // The pieces of a string sequence such as "/" RE_a "b\\." RE_c "/".
  std::vector<piece_t> pieces(const std::string &s, const std::string &where) {
    std::vector<piece_t> res;
    std::size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ') {
        ++i;
      } else if (c == '"') {
        std::string lit;
        ++i;
        while (i < s.size() && s[i] != '"') {
          if (s[i] == '\\') {
            if (i + 1 >= s.size()) break;
            char e = s[i + 1];
            if (e != '\\' && e != '"') add(where + ": string escape \\" + std::string(1, e));
            lit += e;
            i += 2;
          } else {
            lit += s[i++];
          }
        }
        if (i >= s.size()) {
          add(where + ": string not closed");
          return res;
        }
        ++i;
        res.push_back({true, lit});
      } else if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        res.push_back({false, s.substr(i, j - i)});
        i = j;
      } else {
        add(where + ": unexpected byte in string sequence: " + s);
        return res;
      }
    }
    return res;
  }

  // The regular expression of pieces, each macro standing as one unit (U) or,
  // when its own expression is more than one unit, as a unit followed by a
  // quantifier (U*), so that a quantifier after it shows. A macro of an undefined
  // symbol, TPROSE, and a macro met again inside its own expansion (a recursive
  // definition, which no expression can say) stand as a unit.
  std::string expand(const std::vector<piece_t> &ps) {
    std::string res;
    for (const auto &p : ps) {
      if (p.literal) {
        res += p.text;
      } else if (p.text == "TPROSE") {
        res += "U";
      } else if (p.text.compare(0, 3, "RE_") == 0) {
        std::string name = p.text.substr(3);
        if (macros_.count(name))
          res += macro_unit(name);
        else if (outside_.count(name))
          res += "U";
        else
          add("macro RE_" + name + " is not defined");
      } else {
        add("unknown identifier " + p.text + " in a string sequence");
      }
    }
    return res;
  }

  // What macro name stands as in an expression; checks its expression once.
  std::string macro_unit(const std::string &name) {
    auto done = units_.find(name);
    if (done != units_.end()) return done->second;
    if (!expanding_.insert(name).second) return "U";
    std::string text = expand(macros_[name]);
    expanding_.erase(name);
    bool unit = check_regex("macro RE_" + name, text);
    return units_[name] = unit ? "U" : "U*";
  }

  // Consumes the escape at s[i] (a backslash); false when it is incomplete.
  static bool escape(const std::string &s, std::size_t &i) {
    if (i + 1 >= s.size()) return false;
    char d = s[i + 1];
    i += 2;
    if (d == 'x') {
      std::size_t n = 0;
      while (n < 2 && i < s.size() && isxdigit(static_cast<unsigned char>(s[i]))) ++i, ++n;
      return n > 0;
    }
    if (d >= '0' && d <= '7') {
      for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) ++i;
    }
    return true;
  }

  // Checks the expression full (between slashes when delimited); true when it is
  // one unit: one byte, escape, class or group, without a quantifier.
  bool check_regex(const std::string &where, const std::string &full, bool delimited = false) {
    std::string s = full;
    if (delimited) {
      if (s.size() < 2 || s.front() != '/' || s.back() != '/') {
        add(where + ": not between slashes: " + full);
        return false;
      }
      s = s.substr(1, s.size() - 2);
    }
    auto bad = [&](const std::string &why) {
      add(where + ": " + why + " in " + full);
      return false;
    };
    unsigned top_units = 0;  // units outside every group
    bool top_syntax = false;  // a quantifier or | outside every group
    int depth = 0;
    bool operand = false;  // a quantifier may follow
    std::size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (depth == 0 && c != ')' && c != '*' && c != '+' && c != '?' && c != '{' && c != '|')
        ++top_units;
      if (depth == 0 && (c == '*' || c == '+' || c == '?' || c == '{' || c == '|')) top_syntax = true;
      if (c == '\\') {
        if (!escape(s, i)) return bad("incomplete escape");
        operand = true;
      } else if (c == '[') {
        std::size_t j = i + 1;
        if (j < s.size() && s[j] == '^') ++j;
        bool first = true;
        for (;;) {
          if (j >= s.size()) return bad("class not closed");
          if (s[j] == ']' && !first) break;
          if (s.compare(j, 2, "[:") == 0) {
            std::size_t end = s.find(":]", j + 2);
            if (end == std::string::npos) return bad("named class not closed");
            class_refs_.insert(s.substr(j + 2, end - j - 2));
            j = end + 2;
          } else if (s[j] == '\\') {
            if (!escape(s, j)) return bad("incomplete escape in class");
          } else {
            ++j;
          }
          first = false;
        }
        i = j + 1;
        operand = true;
      } else if (c == '(') {
        ++depth, ++i;
        operand = false;
      } else if (c == ')') {
        if (--depth < 0) return bad("unbalanced )");
        ++i;
        operand = true;
      } else if (c == '|') {
        ++i;
        operand = false;
      } else if (c == '*' || c == '+' || c == '?') {
        if (!operand) return bad(std::string("quantifier ") + c + " without operand");
        ++i;
        operand = false;
      } else if (c == '{') {
        std::size_t end = s.find('}', i);
        if (end == std::string::npos) return bad("bound not closed");
        static const std::regex bound("\\{[0-9]+(,[0-9]*)?\\}");
        if (!std::regex_match(s.substr(i, end - i + 1), bound)) return bad("bad bound");
        if (!operand) return bad("bound without operand");
        i = end + 1;
        operand = false;
      } else if (c == ']' || c == '}') {
        return bad("stray " + std::string(1, c));
      } else {
        ++i;
        operand = true;
      }
    }
    if (depth != 0) return bad("unbalanced (");
    return top_units == 1 && !top_syntax;
  }

  void read(const std::string &text) {
    static const std::regex macro("#define RE_(\\w+) (.*)");
    static const std::regex string_type("Ttypedef Tstring_ME\\(:(.*):\\) (\\w+)_t;");
    static const std::regex char_type("Ttypedef Tchar (\\w+)_t : (\\w+)_t x => \\{ is_(\\w+)\\(x\\) \\};");
    static const std::regex prose_type("Ttypedef Tprose (\\w+)_t; ");
    static const std::regex alias("Ttypedef (\\w+)_t (\\w+)_t;");
    static const std::regex aggregate("T(struct|union|array) (\\w+)_t \\{");
    static const std::regex pred_line("int is_(\\w+)\\(Tchar x\\) \\{ return \\(.*\\); \\};");
    static const std::regex pred_open("int is_(\\w+)\\(Tchar x\\) \\{ return");
    static const std::regex pred_part("  (\\|\\| )?(\\(x == [0-9]+\\)|\\(\\([0-9]+ <= x\\) && \\(x <= [0-9]+\\)\\)|is_(\\w+)\\(x\\))");
    static const std::regex charclass("Tcharclass (\\w+) \\{is_(\\w+)\\};");
    static const std::regex lit_part("  \"([^\"\\\\]|\\\\.)*\";");
    static const std::regex from_part("  (\\w+) Tfrom\\(\"([^\"\\\\]|\\\\.)*\"\\);");
    static const std::regex void_part("  Tvoid\\((\\w+)\\);");
    static const std::regex prose_part("  Tprose (\\w+); ");
    static const std::regex field("  (\\w+)_t (\\w+);");
    static const std::regex element("  (\\w+)_t\\[[0-9:]*\\]( : Tlongest| : Tsep\\(Tre \"/,\\+/\"\\)( && Tlongest)?)?;");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    enum { top, body, pred } state = top;
    std::set<std::string> labels;  // of the structure or union being read
    std::smatch m;
    for (const std::string &l : lines) {
      if (state == body) {
        if (l == "};") {
          state = top;
        } else if (std::regex_match(l, m, lit_part)) {
        } else if (std::regex_match(l, m, from_part) || std::regex_match(l, m, void_part) ||
                   std::regex_search(l, m, prose_part)) {
          label(labels, m[1]);
        } else if (std::regex_match(l, m, field)) {
          type_refs_.insert(m[1]);
          if (m[1] != m[2]) declare_fresh(m[2]);
          if (!labels.insert(m[2]).second) add("label " + m[2].str() + " used twice");
        } else if (std::regex_match(l, m, element)) {
          type_refs_.insert(m[1]);
        } else {
          add("unexpected line in a type: " + l);
        }
        continue;
      }
      if (state == pred) {
        if (l == "  ;") continue;
        if (l == "};") {
          state = top;
        } else if (std::regex_match(l, m, pred_part)) {
          if (m[3].matched) pred_refs_.insert(m[3]);
        } else {
          add("unexpected line in a predicate: " + l);
        }
        continue;
      }
      if (l.empty() || l.compare(0, 21, "#define Tvoid(label) ") == 0 ||
          l.compare(0, 18, "NEED TO ADD COUNT ") == 0) {
      } else if (std::regex_match(l, m, macro)) {
        if (macros_.count(m[1])) add("macro RE_" + m[1].str() + " defined twice");
        macros_[m[1]] = pieces(m[2], "macro RE_" + m[1].str());
      } else if (std::regex_match(l, m, string_type)) {
        define(types_, m[2], "type");
        strings_.push_back(pieces(m[1], "type " + m[2].str()));
      } else if (std::regex_match(l, m, char_type)) {
        define(types_, m[1], "type");
        if (m[1] != m[2] || m[1] != m[3]) add("character type of another name: " + l);
        pred_refs_.insert(m[3]);
      } else if (std::regex_search(l, m, prose_type) && m.position(0) == 0) {
        define(types_, m[1], "type");
      } else if (std::regex_match(l, m, alias)) {
        define(types_, m[2], "type");
        type_refs_.insert(m[1]);
      } else if (std::regex_match(l, m, aggregate)) {
        define(types_, m[2], "type");
        labels.clear();
        state = body;
      } else if (std::regex_match(l, m, pred_line)) {
        define(preds_, m[1], "predicate");
      } else if (std::regex_match(l, m, pred_open)) {
        define(preds_, m[1], "predicate");
        state = pred;
      } else if (std::regex_match(l, m, charclass)) {
        define(classes_, m[1], "class");
        pred_refs_.insert(m[2]);
      } else {
        add("unexpected line: " + l);
      }
    }
    if (state != top) add("text ends inside a definition");
  }

  void label(std::set<std::string> &labels, const std::string &name) {
    declare_fresh(name);
    if (!labels.insert(name).second) add("label " + name + " used twice");
  }
};

}  // namespace tarn_check

#endif
