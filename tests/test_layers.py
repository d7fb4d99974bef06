"""The layers of src/: a file includes only headers of its own layer or of
the layers below it, and a layer's objects use no symbol that only a layer
above it defines. (That the byte core has nothing of the interpreter, its
library's build shows: it has neither its headers nor its library. That an
upward call fails to link, the build's layers/ shows.)"""

from __future__ import print_function

import io
import os
import re
import subprocess
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
LAYERS = ["bytes", "interpreter", "bodies", "frame"]  # lowest first
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def layer_files(layer):
    """Every file of `layer`, its subfolders' included (the interpreter
    layer's one for each edition), as a path within the layer."""
    top = os.path.join(SOURCE, layer)
    for folder, _, names in sorted(os.walk(top)):
        for name in sorted(names):
            yield os.path.relpath(os.path.join(folder, name), top)


def includes():
    for layer in LAYERS:
        for name in layer_files(layer):
            with open(os.path.join(SOURCE, layer, name)) as f:
                for header in INCLUDE.findall(f.read()):
                    yield layer, name, header


def symbols(path, *options):
    """The external symbols of the object `path` that nm lists with
    `options`."""
    output = subprocess.check_output(["nm", "--no-sort", "--extern-only"] + list(options) + [path])
    return set(line.split()[-1] for line in output.decode("ascii").splitlines() if line.strip())


def objects_by_layer(target_dirs):
    """The objects that the targets compiled (CMakeFiles/<target>.dir),
    by the layer of their source, as {layer: [path, ...]}."""
    found = dict((layer, []) for layer in LAYERS)
    for target_dir in target_dirs:
        for folder, _, names in sorted(os.walk(target_dir)):
            parts = os.path.relpath(folder, target_dir).split(os.sep)
            if len(parts) < 2 or parts[0] != "src" or parts[1] not in LAYERS:
                continue
            found[parts[1]] += [os.path.join(folder, name) for name in sorted(names)
                                if name.endswith(".o")]
    return found


def upward_uses(objects):
    """For {layer: [object, ...]}, what each layer's objects use that only a
    layer above defines: ["object uses symbol (layer)", ...]."""
    defined = dict((layer, set()) for layer in LAYERS)
    for layer in LAYERS:
        for path in objects[layer]:
            defined[layer] |= symbols(path, "--defined-only")
    wrong = []
    for index, layer in enumerate(LAYERS):
        here_or_below = set().union(*[defined[lower] for lower in LAYERS[:index + 1]])
        for path in objects[layer]:
            for symbol in sorted(symbols(path, "--undefined-only") - here_or_below):
                owners = [higher for higher in LAYERS[index + 1:] if symbol in defined[higher]]
                if owners:
                    wrong.append("%s uses %s (%s)" % (os.path.basename(path), symbol, owners[0]))
    return wrong


class LayerTest(unittest.TestCase):

    def test_no_file_includes_a_layer_above_its_own(self):
        wrong = []
        for layer, name, header in includes():
            top = header.split("/")[0]
            if top in LAYERS and LAYERS.index(top) > LAYERS.index(layer):
                wrong.append("%s/%s includes %s" % (layer, name, header))
        self.assertEqual(wrong, [])


    def test_no_object_uses_a_layer_above_its_own(self):
        # What the includes cannot show: a declaration written by hand, or
        # one in a header that a lower layer may include and a higher layer
        # implements. Each edition's layers, and the modules built whole
        # (without fast paths, for the debug interpreter), with the byte core.
        build = os.environ.get("TALLYSPAN_BUILD_DIR")
        if not build:
            self.skipTest("TALLYSPAN_BUILD_DIR: no build tree to read")
        targets = os.path.join(build, "CMakeFiles")
        groups = []
        for edition in ("tallyspan", "tallyspan3"):
            groups += [(edition + " layers", [edition + "_" + layer for layer in LAYERS[1:]]),
                       (edition + "_generic_module", [edition + "_generic_module"]),
                       (edition + "_debug_module", [edition + "_debug_module"])]
        checked, wrong = 0, []
        for label, group in groups:
            dirs = [os.path.join(targets, name + ".dir") for name in group]
            if not all(os.path.isdir(d) for d in dirs):
                continue
            objects = objects_by_layer(dirs + [os.path.join(targets, "tallyspan_bytes.dir")])
            self.assertTrue(all(objects[layer] for layer in LAYERS), label)
            wrong += ["%s: %s" % (label, use) for use in upward_uses(objects)]
            checked += 1
        self.assertGreater(checked, 0, "no layers' objects in %s" % targets)
        self.assertEqual(wrong, [])

    def test_frame_and_bodies_ask_capabilities_not_versions(self):
        # What differs between interpreters is named once, in
        # interpreter/capabilities.hpp, or lives in its per-version files:
        # neither a conditional on one of the interpreter's macros nor a
        # version number in the code, in any of these layers' folders.
        version_test = re.compile(
            r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\bPy_\w+.*$"
            r"|^.*\bPY_(?:VERSION_HEX|MAJOR_VERSION|MINOR_VERSION|MICRO_VERSION|RELEASE_\w+)\b.*$",
            re.M | re.I)
        wrong = []
        for layer in ("frame", "bodies"):
            for name in layer_files(layer):
                with open(os.path.join(SOURCE, layer, name)) as f:
                    wrong += ["%s/%s: %s" % (layer, name, line.strip())
                              for line in version_test.findall(f.read())]
        self.assertEqual(wrong, [])


class LineWidthTest(unittest.TestCase):

    def test_the_sources_stay_within_100_columns(self):
        # As .clang-format has it, and the Python side alike.
        top = os.path.dirname(SOURCE)
        wide = []
        for place in ("src", "python"):
            for folder, _, names in sorted(os.walk(os.path.join(top, place))):
                for name in sorted(names):
                    path = os.path.join(folder, name)
                    with io.open(path, encoding="utf-8") as f:
                        wide += ["%s:%d" % (os.path.relpath(path, top), number)
                                 for number, line in enumerate(f, 1)
                                 if len(line.rstrip("\n")) > 100]
        self.assertEqual(wide, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
