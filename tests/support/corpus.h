// Where the real corpus of RFC texts and grammar files lies, for the tests that
// read it in place. Tests skip, saying so, when it is absent.
#ifndef TOLVAR_TESTS_SUPPORT_CORPUS_H
#define TOLVAR_TESTS_SUPPORT_CORPUS_H

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The corpus folder: $TOLVAR_CORPUS (set by the test build), else ../shared/corpus;
// "" when it has no rfc/ folder.
inline std::string corpus_dir() {
  const char *root = getenv("TOLVAR_CORPUS");
  std::string res = root ? root : "../shared/corpus";
  DIR *d = opendir((res + "/rfc").c_str());
  if (!d) return "";
  closedir(d);
  return res;
}

// The files of folder whose names end in suffix, sorted by path; none when the
// folder does not exist.
inline std::vector<std::string> files_ending(const std::string &folder, const std::string &suffix) {
  std::vector<std::string> res;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        res.push_back(folder + "/" + name);
    }
    closedir(d);
  }
  std::sort(res.begin(), res.end());
  return res;
}

// The files of one corpus subfolder ending in suffix; none without the corpus.
inline std::vector<std::string> corpus_files(const char *sub, const std::string &suffix) {
  std::string dir = corpus_dir();
  if (dir.empty()) return {};
  return files_ending(dir + "/" + sub, suffix);
}

#define CORPUS_MISSING "corpus not found (TOLVAR_CORPUS or ../shared/corpus)"

#endif
