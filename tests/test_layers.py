"""The layers of src/: a file includes only headers of its own layer or of
the layers below it. (That the byte core has nothing of the interpreter, its
library's build shows: it has neither its headers nor its library.)"""

from __future__ import print_function

import os
import re
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
LAYERS = ["bytes", "interpreter", "bodies", "frame"]  # lowest first
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def includes():
    # A layer's subfolders (the interpreter layer's one for each edition)
    # belong to it.
    for layer in LAYERS:
        top = os.path.join(SOURCE, layer)
        for folder, _, names in sorted(os.walk(top)):
            for name in sorted(names):
                with open(os.path.join(folder, name)) as f:
                    for header in INCLUDE.findall(f.read()):
                        yield layer, os.path.relpath(os.path.join(folder, name), top), header


class LayerTest(unittest.TestCase):

    def test_no_file_includes_a_layer_above_its_own(self):
        wrong = []
        for layer, name, header in includes():
            top = header.split("/")[0]
            if top in LAYERS and LAYERS.index(top) > LAYERS.index(layer):
                wrong.append("%s/%s includes %s" % (layer, name, header))
        self.assertEqual(wrong, [])


    def test_frame_and_bodies_ask_capabilities_not_versions(self):
        # What differs between interpreters is named once, in
        # interpreter/capabilities.hpp, or lives in its per-version files.
        version_test = re.compile(r"^\s*#\s*(?:if|elif)\b.*\bPY_.*$", re.M)
        wrong = []
        for layer in ("frame", "bodies"):
            top = os.path.join(SOURCE, layer)
            for name in sorted(os.listdir(top)):
                with open(os.path.join(top, name)) as f:
                    wrong += ["%s/%s: %s" % (layer, name, line.strip())
                              for line in version_test.findall(f.read())]
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
