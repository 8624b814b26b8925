#!/usr/bin/env python3
"""Copies one of Debian's application jars for the benchmarks, as the application's own copy.

    bench/app_jar.py SOURCE DEST

Debian's jars name other jars of the system by absolute path in their manifest's Class-Path
(batik-all.jar names /usr/share/java/xmlgraphics-commons.jar, for one). On the machine that
built them, the class loader takes those classes from the system's copy, ahead of the
application's own later jar, and from no class-data archive: the VM resolves such an entry
against the jar's folder, so the archive never sees the file the loader reads. On a user's
machine these files are not there. The copy leaves the absolute entries out, so that both
`java -cp` and the packed application read the application's jars alone, as they would there;
relative entries (sqlline.jar's jline.jar) stay. A jar without absolute entries is copied as it is.
"""
import shutil
import sys
import zipfile

MANIFEST = "META-INF/MANIFEST.MF"


def without_absolute_entries(text):
    """The manifest TEXT with the absolute items of its Class-Path left out, or None if it has none."""
    lines = text.replace("\r\n", "\n").split("\n")
    out, changed, i = [], False, 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.lower().startswith("class-path:"):
            out.append(line)
            continue
        value = line[len("class-path:"):]
        while i < len(lines) and lines[i].startswith(" "):  # continuation lines
            value += lines[i][1:]
            i += 1
        items = value.split()
        kept = [item for item in items if not item.startswith("/")]
        if len(kept) == len(items):
            out.append("Class-Path: " + " ".join(items))
            continue
        changed = True
        if kept:
            out.append("Class-Path: " + " ".join(kept))
    if not changed:
        return None
    # Manifest lines hold at most 72 bytes (these are ASCII); longer ones go on in lines that
    # start with a space.
    wrapped = []
    for line in out:
        while len(line) > 72:
            wrapped.append(line[:72])
            line = " " + line[72:]
        wrapped.append(line)
    return "\r\n".join(wrapped)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: app_jar.py SOURCE DEST")
    source, dest = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(source) as jar:
        try:
            text = jar.read(MANIFEST).decode("utf-8")
        except KeyError:
            text = ""
        manifest = without_absolute_entries(text)
        if manifest is None:
            shutil.copyfile(source, dest)
            return
        with zipfile.ZipFile(dest, "w") as copy:
            for entry in jar.infolist():
                data = manifest.encode("utf-8") if entry.filename == MANIFEST else jar.read(entry)
                copy.writestr(entry, data, compress_type=entry.compress_type)


if __name__ == "__main__":
    main()
