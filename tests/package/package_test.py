#!/usr/bin/env python3
"""Builds programs against the tolvar package, from outside the source tree.

Each run takes the package from one place:

    installed   cmake --install BUILD --strip into a temporary prefix;
    deb         the Debian package CPack makes from BUILD, unpacked with dpkg -x
                into a temporary root (dpkg -x needs no root rights);
    build-tree  the build folder itself (tolvar_DIR=BUILD).

A copy of consumer/ (with examples/uri-reference.abnf as its uri.abnf) is then
configured and built in a temporary folder with find_package(tolvar) and
tolvar_generate, and its program must accept URI references and reject others.
A second build with nothing changed must leave the generated parser alone;
after an edit of the grammar the next build must regenerate it, and the program
must follow the edited grammar; a grammar that does not read must fail every
build that follows, showing tolvar's message. The installed tree and the
package also build the same program with make and pkg-config
(consumer/Makefile), and the package's control fields and stripped tool are
checked. The build-tree run also builds
extract/, whose grammar comes out of an RFC-style text (EXTRACT) and takes a
definition from a second grammar file (-externals); editing that file must
regenerate the parser too. That project is built with make, the other with
the build's own generator (Ninja), so that tolvar_generate's rules are tried
under both.

Usage: package_test.py --build BUILD --source SOURCE --mode MODE [--cxx CXX]
                       [--generator GENERATOR]
Exits 0 when everything holds, 1 with the reasons otherwise, 77 (skipped) for
the deb mode where dpkg is absent.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))


class Failure(Exception):
    pass


def run(args, cwd=None, env=None):
    """Runs a command; its output, or a Failure with everything it printed."""
    p = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, errors="replace")
    if p.returncode != 0:
        raise Failure(f"{' '.join(args)} exited with status {p.returncode}:\n{p.stdout}")
    return p.stdout


def program_answers(app, args):
    """The lines the consumer program prints for args (its status is not checked:
    a rejected argument makes it exit 1)."""
    p = subprocess.run([app] + args, stdout=subprocess.PIPE, text=True)
    return p.stdout.splitlines()


def expect_answers(app, cases, when):
    """cases: (argument, accepted) pairs; fails unless the program agrees."""
    answers = program_answers(app, [arg for arg, _ in cases])
    for (arg, accepted), line in zip(cases, answers + [""] * len(cases)):
        if line.startswith(arg + ": ok") != accepted:
            raise Failure(f"{when}: {app} {arg!r} printed {line!r}, expected it "
                          f"{'accepted' if accepted else 'rejected'}")


def find_generated(build):
    """The parser tolvar_generate wrote in a consumer's build folder."""
    found = [f for f in os.listdir(build) if f.startswith("app-") and f.endswith(".cc")]
    if len(found) != 1:
        raise Failure(f"{build}: expected one generated parser app-*.cc, found {found}")
    return os.path.join(build, found[0])


def cmake_consumer(args, work, name, files, package_args, edit, before, after, package_dir,
                   generator):
    """Configures a consumer project made of files (name in the project: source
    path) for generator and builds it, checks that find_package found
    package_dir, runs the program on before, rebuilds with nothing changed,
    applies edit (file, old text, new text), rebuilds, runs it on after, and
    breaks the edited file."""
    src = os.path.join(work, name)
    os.makedirs(src)
    for target, source in files.items():
        shutil.copy(source, os.path.join(src, target))
    build = os.path.join(src, "build")
    run(["cmake", "-S", src, "-B", build, "-G", generator,
         f"-DCMAKE_CXX_COMPILER={args.cxx}"] + package_args)
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^tolvar_DIR:[A-Z]+=(.*)$", f.read(), re.M)
    if not found or os.path.realpath(found.group(1)) != os.path.realpath(package_dir):
        raise Failure(f"{name}: find_package(tolvar) found {found and found.group(1)}, "
                      f"not {package_dir}")
    run(["cmake", "--build", build])
    app = os.path.join(build, "app")
    expect_answers(app, before, f"{name}, first build")

    parser = find_generated(build)
    written = os.stat(parser).st_mtime_ns
    run(["cmake", "--build", build])
    if os.stat(parser).st_mtime_ns != written:
        raise Failure(f"{name}: a build with nothing changed wrote {parser} again")

    file, old, new = edit
    path = os.path.join(src, file)
    with open(path) as f:
        text = f.read()
    if old not in text:
        raise Failure(f"{name}: {file} does not hold {old!r}")
    with open(path, "w") as f:
        f.write(text.replace(old, new))
    run(["cmake", "--build", build])
    if os.stat(parser).st_mtime_ns == written:
        raise Failure(f"{name}: editing {file} did not regenerate {parser}")
    expect_answers(app, after, f"{name}, after editing {file}")

    # A grammar that does not read fails the build with tolvar's message, and
    # the next build again: the failed run left nothing that looks up to date.
    with open(path, "a") as f:
        f.write("broken = = .\n")
    for attempt in ("first", "second"):
        p = subprocess.run(["cmake", "--build", build], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace")
        if p.returncode == 0 or "the reader stopped" not in p.stdout:
            raise Failure(f"{name}: the {attempt} build after breaking {file} exited with "
                          f"status {p.returncode} and printed:\n{p.stdout}")


# The URI references the consumer is run on, and whether uri-reference.abnf
# accepts each; the edit leaves only absolute URIs.
URIS = [("http://example.com/a?b#c", True), ("a/b", True), ("http://[::1", False)]
URI_EDIT = ("uri.abnf", "URI-reference = URI / relative-ref.", "URI-reference = URI.")
URIS_AFTER = [("http://example.com/a?b#c", True), ("a/b", False)]


def uri_files(args):
    return {"CMakeLists.txt": os.path.join(HERE, "consumer", "CMakeLists.txt"),
            "main.cc": os.path.join(HERE, "consumer", "main.cc"),
            "uri.abnf": os.path.join(args.source, "examples", "uri-reference.abnf")}


def make_consumer(args, work, prefix, pkg_config):
    """Builds consumer/Makefile against prefix through pkg-config and runs it."""
    src = os.path.join(work, "make")
    os.makedirs(src)
    for name in ("Makefile", "main.cc"):
        shutil.copy(os.path.join(HERE, "consumer", name), src)
    shutil.copy(uri_files(args)["uri.abnf"], os.path.join(src, "uri.abnf"))
    env = dict(os.environ, CXX=args.cxx, PKG_CONFIG=pkg_config,
               PKG_CONFIG_PATH=os.path.join(prefix, "share", "pkgconfig"))
    env.pop("PKG_CONFIG_LIBDIR", None)
    tool = run(pkg_config.split() + ["--variable=tolvar", "tolvar"], env=env).strip()
    if os.path.realpath(tool) != os.path.realpath(os.path.join(prefix, "bin", "tolvar")):
        raise Failure(f"pkg-config names the tool {tool!r}, not the one in {prefix}")
    run(["make", "-s"], cwd=src, env=env)
    expect_answers(os.path.join(src, "app"), URIS, "make and pkg-config")


INSTALLED_FILES = ["bin/tolvar", "include/tolvar/qxbuf.h", "share/man/man1/tolvar.1",
                   "lib/cmake/tolvar/tolvarConfig.cmake",
                   "lib/cmake/tolvar/tolvarConfigVersion.cmake",
                   "share/pkgconfig/tolvar.pc"]


def check_prefix(prefix):
    """Every file of the package is there, and the tool is stripped."""
    for f in INSTALLED_FILES:
        if not os.path.isfile(os.path.join(prefix, f)):
            raise Failure(f"not installed: {f}")
    sections = run(["readelf", "-S", "-W", os.path.join(prefix, "bin", "tolvar")])
    if ".symtab" in sections or ".debug_info" in sections:
        raise Failure("the installed tool is not stripped")


def package_of_file(path):
    """The Debian package that holds path (or the file it links to)."""
    for candidate in (path, os.path.realpath(path)):
        p = subprocess.run(["dpkg", "-S", candidate], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        if p.returncode == 0:
            return p.stdout.split(":")[0].strip()
    raise Failure(f"no Debian package holds {path}")


def check_deb(deb, version, root):
    """The file name and control fields of the package unpacked in root: every
    shared library the tool loads comes from a package named in Depends."""
    arch = run(["dpkg", "--print-architecture"]).strip()
    if os.path.basename(deb) != f"tolvar_{version}_{arch}.deb":
        raise Failure(f"the package is named {os.path.basename(deb)}")
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    named = {d.split()[0] for d in depends.split(",") if d.strip()}
    loaded = re.findall(r"(/\S+) \(0x", run(["ldd", os.path.join(root, "usr", "bin", "tolvar")]))
    if not loaded:
        raise Failure("ldd lists no library the tool loads")
    for path in loaded:
        if package_of_file(path) not in named:
            raise Failure(f"the tool loads {path}, whose package is not in Depends: {depends!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--mode", required=True, choices=["installed", "deb", "build-tree"])
    ap.add_argument("--cxx", default="c++")
    ap.add_argument("--generator", default="Ninja")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    if args.mode == "deb" and not shutil.which("dpkg"):
        print("dpkg is not installed: the Debian package is not tested")
        return SKIPPED

    with open(os.path.join(args.build, "CMakeCache.txt")) as f:
        version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)
    work = tempfile.mkdtemp(prefix=f"tolvar-{args.mode}-")
    try:
        if args.mode == "installed":
            prefix = os.path.join(work, "prefix")
            run(["cmake", "--install", args.build, "--prefix", prefix, "--strip"])
            check_prefix(prefix)
            package_dir = os.path.join(prefix, "lib", "cmake", "tolvar")
            pkg_config = "pkg-config"
        elif args.mode == "deb":
            out = os.path.join(work, "deb")
            run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out])
            debs = [f for f in os.listdir(out) if f.endswith(".deb")]
            if len(debs) != 1:
                raise Failure(f"cpack made {debs}, not one package")
            deb = os.path.join(out, debs[0])
            root = os.path.join(work, "root")
            run(["dpkg", "-x", deb, root])
            check_deb(deb, version, root)
            prefix = os.path.join(root, "usr")
            check_prefix(prefix)
            package_dir = os.path.join(prefix, "lib", "cmake", "tolvar")
            # The .pc file names /usr; pkg-config takes the prefix from where
            # the file lies instead.
            pkg_config = "pkg-config --define-prefix"
        else:
            prefix = None
            package_dir = args.build

        package_args = ([f"-Dtolvar_DIR={args.build}"] if prefix is None
                        else [f"-DCMAKE_PREFIX_PATH={prefix}"])
        cmake_consumer(args, work, "cmake", uri_files(args), package_args, URI_EDIT, URIS,
                       URIS_AFTER, package_dir, args.generator)
        if prefix is not None:
            make_consumer(args, work, prefix, pkg_config)
        else:
            extract = os.path.join(HERE, "extract")
            files = {"CMakeLists.txt": os.path.join(extract, "CMakeLists.txt"),
                     "sample.txt": os.path.join(extract, "sample.txt"),
                     "rest.abnf": os.path.join(extract, "rest.abnf"),
                     "main.cc": os.path.join(HERE, "consumer", "main.cc")}
            cmake_consumer(args, work, "extract", files, package_args,
                           ("rest.abnf", "rest = *VCHAR.", 'rest = "x".'),
                           [("http:a/b", True), ("1http:", False)],
                           [("http:x", True), ("http:a/b", False)], package_dir,
                           "Unix Makefiles")
    except Failure as e:
        print(f"FAIL ({args.mode}): {e}")
        print(f"the work folder is kept: {work}")
        return 1
    shutil.rmtree(work)
    print(f"ok ({args.mode})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
