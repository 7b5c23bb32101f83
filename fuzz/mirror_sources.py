#!/usr/bin/env python3
"""Mirrors the tree for the fuzzing build, which clang compiles.

The launcher's texts are written in UTF-8 in the sources and stored as GBK in
the programs: gcc converts them (-fexec-charset=GBK), clang cannot. The mirror
holds every source file with each non-ASCII character replaced by octal
escapes of its GBK bytes (three digits each, so a digit that follows is never
taken into the escape), which gives clang's programs the same bytes. In
comments the escapes are plain text. Files are rewritten only when their
content changes, so the build stays incremental.

Usage: mirror_sources.py REPO_ROOT MIRROR_DIR
"""
import os
import sys

# What the fuzzing build needs: the libraries, the harnesses and CMake.
PARTS = ["CMakeLists.txt", "cmake", "src", "fuzz"]
CONVERTED = (".cpp", ".hpp", ".h")


def gbk_escaped(text):
    out = []
    for ch in text:
        if ord(ch) < 0x80:
            out.append(ch)
            continue
        try:
            data = ch.encode("gbk")
        except UnicodeEncodeError:
            data = b"?"  # only in comments: gcc would refuse it in a literal
        out.append("".join("\\%03o" % b for b in data))
    return "".join(out)


def mirror_file(source, target):
    with open(source, "rb") as f:
        data = f.read()
    if source.endswith(CONVERTED):
        data = gbk_escaped(data.decode("utf-8")).encode("ascii")
    if os.path.exists(target):
        with open(target, "rb") as f:
            if f.read() == data:
                return
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)


def main(root, mirror):
    wanted = set()
    for part in PARTS:
        path = os.path.join(root, part)
        if os.path.isfile(path):
            files = [path]
        else:
            files = [os.path.join(d, name) for d, _, names in os.walk(path) for name in names]
        for source in files:
            relative = os.path.relpath(source, root)
            if relative.startswith(os.path.join("fuzz", "corpus")):
                continue  # read from the repository directly
            wanted.add(relative)
            mirror_file(source, os.path.join(mirror, relative))
    # The libraries that scripts/deps builds are found through the mirror too.
    link = os.path.join(mirror, "third_party")
    if not os.path.islink(link):
        os.symlink(os.path.join(os.path.abspath(root), "third_party"), link)
    # Files removed from the repository leave the mirror too.
    for d, _, names in os.walk(mirror):
        for name in names:
            relative = os.path.relpath(os.path.join(d, name), mirror)
            if relative not in wanted:
                os.remove(os.path.join(mirror, relative))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
