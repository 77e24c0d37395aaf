"""What the module's tests share: the program they compare against, and the data."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("VESKAN_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
OFFSETS = SOURCE / "batch" / "tests" / "data"
RECORDINGS = SOURCE / "recordings" / "tests" / "data"


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("VESKAN")
    if not path:
        pytest.skip("VESKAN (the program to compare with) is not set; ctest sets it")
    return path


def run_program(program, *arguments, cwd=None):
    done = subprocess.run([program, *map(str, arguments)], capture_output=True, text=True, cwd=cwd)
    assert done.returncode == 0, done.stderr
    return done


@pytest.fixture
def batch_values(program, tmp_path):
    """The matrix of `veskan --batch --values` for two files and a montage."""
    def values(file1, file2, montage, *options):
        out = tmp_path / "values.npy"
        # --frames2=all: each file gives all its frames, not only those both have.
        run_program(program, "--batch", f"--values={out}", "--frames2=all", *options, file1, file2, "all", montage)
        return np.load(out)
    return values
