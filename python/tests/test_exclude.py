"""--exclude and the warning about bad channels: one noisy channel (FT7) of an EDF+ fixture."""
import subprocess

import numpy as np
import pytest

import veskan
from conftest import RECORDINGS, run_program

NOISY = RECORDINGS / "events_plus.edf"


@pytest.fixture
def montage(tmp_path):
    path = tmp_path / "plus.loc"
    path.write_text(veskan.make_montage("standard_1020", NOISY))
    return path


def test_noisy_channel_is_named_with_its_cure(program, montage, tmp_path):
    done = run_program(program, "--batch", f"--values={tmp_path / 'v.npy'}", NOISY, NOISY, "all", montage)
    assert "channel FT7's variance is 62 times the median channel's (a bad electrode?); " \
           "leave it out with --exclude=FT7" in done.stderr


def test_excluded_channel_takes_no_part(program, batch_values, montage):
    values = batch_values(NOISY, NOISY, montage, "--exclude=ft7")
    m = veskan.read_montage(montage)
    data = veskan.read_recording(NOISY, channels=m).data
    used = m.used.copy()
    used[m.labels.index("FT7")] = False
    np.testing.assert_array_equal(values, veskan.correlation(data, data, used=used).T)


def test_make_montage_writes_excluded_channels(program, tmp_path):
    out = tmp_path / "m.loc"
    done = run_program(program, "--make-montage=standard_1020", f"--channels={NOISY}", "--exclude=FT7",
                       f"--output={out}")
    assert "FT7: left out by --exclude; the channel is excluded" in done.stderr
    m = veskan.read_montage(out)
    assert not m.used[m.labels.index("FT7")] and m.used.sum() == 4


@pytest.mark.parametrize("arguments, status, words", [
    (["--batch", "--exclude=FT9", "FILE", "FILE", "all", "MONTAGE"], 1,
     "veskan: --exclude: " + str(NOISY) + " has no channel FT9 (its channels: Fp1, FT7, C3, C4, O1)"),
    (["--batch", "--exclude=Fp1,FT7,C3,C4,O1", "FILE", "FILE", "all", "MONTAGE"], 1,
     "it leaves no channel of the montage in use"),
    (["--batch", "--exclude=FT7,", "FILE", "FILE", "all", "MONTAGE"], 2, "--exclude needs channel labels"),
    (["--make-montage=standard_1020", "--channels=FILE", "--exclude=FT9"], 1,
     "--exclude=FT9: there is no channel FT9 to leave out"),
])
def test_exclude_refuses(program, montage, tmp_path, arguments, status, words):
    out = tmp_path / "v.npy"
    arguments = [a.replace("FILE", str(NOISY)).replace("MONTAGE", str(montage)) for a in arguments]
    if "--batch" in arguments:
        arguments.insert(1, f"--values={out}")
    done = subprocess.run([program, *arguments], capture_output=True, text=True)
    assert done.returncode == status and words in done.stderr, done.stderr
    assert not out.exists()
