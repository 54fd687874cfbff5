"""Shared fixtures; the media module is imported from where the build put it."""
import sys
from pathlib import Path

import pytest

from bundle_runs import NATIVE_PACKAGES, copy_bundle

sys.path.insert(0, str(NATIVE_PACKAGES))


@pytest.fixture
def bundle_with(tmp_path):
    """Makes a bundle copy whose main.py is the given script."""
    def make(script: str, name: str = "bundle") -> Path:
        return copy_bundle(tmp_path / name, script)
    return make
