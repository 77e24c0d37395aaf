#!/usr/bin/python3
"""Writes tiny_raw.fif with MNE-Python: two EEG channels of ten samples, the
smallest FIF file of a recording, for the message that names its format."""
import os
import sys

import mne
import numpy as np

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
info = mne.create_info(["Fz", "Cz"], 250.0, "eeg")
raw = mne.io.RawArray(np.zeros((2, 10)), info, verbose=False)
raw.save(os.path.join(out, "tiny_raw.fif"), overwrite=True, verbose=False)
