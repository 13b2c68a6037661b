"""Copies the Nequatra shared library into the package at install time.

The library is taken from NEQUATRA_LIBRARY (the path of libnequatra.so), or from a build of this
repository (build-native/src). Without one, the package still installs and loads the library
from NEQUATRA_LIBRARY or the system's library path when imported.
"""
import glob
import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py


def find_library():
    given = os.environ.get("NEQUATRA_LIBRARY")
    if given and os.path.isfile(given):
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    for pattern in ("../build-native/src/libnequatra.so.*.*.*", "../build*/src/libnequatra.so.*.*.*"):
        found = sorted(glob.glob(os.path.join(here, pattern)))
        if found:
            return found[0]
    return None


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = find_library()
        if library:
            target = os.path.join(self.build_lib, "nequatra", "libnequatra.so")
            shutil.copyfile(library, target)


setup(cmdclass={"build_py": BuildWithLibrary})
